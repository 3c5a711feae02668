// RSA family internals: the signature check behind KDX_VerifyRSASignData.
#pragma once

#include <string>

#include <openssl/types.h>

namespace qv::rsa {

// Digests data with SHA-256 (digestNid NID_sha256) or SHA-1 (any other value) and checks the
// RSASSA-PKCS1-v1_5 signature with key. 0, 23002 (digest failed) or 23003 (no match); a
// failure logs OpenSSL's error once.
[[nodiscard]] long verify_rsa_signdata(EVP_PKEY* key, int digestNid, const std::string& data,
                                       const std::string& signature);

}  // namespace qv::rsa
