// JSON Web Tokens (RFC 7519): decoding of the payload, without any verification.
#pragma once

#include <string>

#include "qvutils/export.h"

// Decodes token (header.payload.signature, each part Base64url: '-' and '_', padding left out or
// exact '=' padding, nothing else) and sets payload to the payload's bytes as the token carries
// them. The header and the payload must each be one JSON object with nothing after it. Returns 1
// on success; 0 otherwise, with payload unchanged and one debug log line.
// This function only decodes: the signature is not checked and no claim (issuer, audience,
// expiry) is evaluated. Callers must verify the token elsewhere before trusting its payload.
QVUTILS_API int KDX_JWTDecode(std::string token, std::string& payload);
