// JSON Web Token decoding internals: strict Base64url and the three-part split.
#pragma once

#include <string>

namespace qv::jwt {

// Strict Base64url (RFC 4648 section 5): the alphabet A-Z a-z 0-9 '-' '_'; either no padding or
// exactly the '=' padding that completes the last group of four. Refuses '+', '/', blanks,
// line breaks, misplaced or excess '=', and lengths of 1 modulo 4. *out is set only on success.
[[nodiscard]] bool Base64UrlDecode(const std::string& text, std::string* out);

// True when text is exactly one JSON object as RFC 8259 writes it: no comment, no NUL, no raw
// byte below 0x20 inside a string, nothing but white space around it.
[[nodiscard]] bool IsSingleJsonObject(const std::string& text);

// Splits token into its three parts and decodes them; the header and payload must be JSON
// objects. *payload is set only on success.
[[nodiscard]] bool DecodeToken(const std::string& token, std::string* payload);

}  // namespace qv::jwt
