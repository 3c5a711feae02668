// The library's private OpenSSL library context and the algorithms fetched from it.
#pragma once

#include <openssl/types.h>

namespace qv::crypto {

// The library's own OSSL_LIB_CTX with the default and legacy providers loaded. Created on first
// use (safe from any thread) and kept for the life of the process; the host's global context is
// never touched. Null only when the context cannot be created at all.
OSSL_LIB_CTX* LibraryContext();

// Algorithms by OpenSSL name ("SHA256", "SM3", "HMAC", "AES-128-CBC", "DES-ECB" ...), fetched
// from LibraryContext() on the first request for each name and kept for the life of the process.
// Safe from any thread. Null when the providers do not offer the algorithm. The caller must not
// free the result. (EVP_MAC_CTX_new takes a non-const EVP_MAC, hence its non-const result.)
const EVP_MD* FetchDigest(const char* name);
EVP_MAC* FetchMac(const char* name);
const EVP_CIPHER* FetchCipher(const char* name);

}  // namespace qv::crypto
