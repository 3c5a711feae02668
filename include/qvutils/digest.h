// Digests (MD5, SHA-1, SHA-256, SM3) and HMAC of data and files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvutils/export.h"

// Digest algorithms. Any value other than 1 to 4 means no algorithm: every function below then
// fails (an empty result, 0).
enum QVHashAlg : int32_t {
  QV_HASH_NONE = 0,
  QV_HASH_MD5 = 1,     // 16 bytes
  QV_HASH_SHA1 = 2,    // 20 bytes
  QV_HASH_SHA256 = 3,  // 32 bytes
  QV_HASH_SM3 = 4,     // 32 bytes (GB/T 32905)
};

// Results are raw digest bytes; a failure gives "" (nothing throws, logs or sets the last error).

// Digest of the bytes of data; the empty message has a digest too.
QVUTILS_API std::string KDX_Digest(const std::string& data, QVHashAlg alg);
// Digest of len bytes at data; "" when data is null and len is not 0.
QVUTILS_API std::string KDX_Digest(const void* data, size_t len, QVHashAlg alg);

// Digest of a whole regular file, read in blocks. "" for a null path, a file that cannot be
// opened, a folder or other non-regular file, and a read error anywhere in the file.
// Narrow paths are UTF-8 or code page 936; wide paths hold one code point per wchar_t.
QVUTILS_API std::string KDX_DigestFile(const char* path, QVHashAlg alg);
QVUTILS_API std::string KDX_DigestFileW(const wchar_t* path, QVHashAlg alg);

// 16, 20, 32 and 32 bytes for 1 to 4; 0 for any other value.
QVUTILS_API unsigned int KDX_GetDigestLength(QVHashAlg alg);

// The algorithm named by "MD5", "SHA1", "SHA256", "SM3" or one of the object identifiers
// 1.2.840.113549.1.1.5 (SHA-1), 1.2.840.113549.1.1.11 and 2.16.840.1.101.3.4.2.1 (SHA-256),
// 1.2.156.10197.1.401 and 1.2.156.197.401 (SM3). Exact, case-sensitive match of the whole text;
// anything else, or a null name, gives QV_HASH_NONE.
QVUTILS_API QVHashAlg KDX_GetHashAlgByName(const char* name);

// Raw HMAC of data under key with MD5, SHA-1 or SHA-256; "" for SM3, other values and failures.
// Empty keys and empty data are valid.
QVUTILS_API std::string KDX_HMac(const std::string& key, const std::string& data, QVHashAlg alg);

struct evp_md_ctx_st;

// A running digest for data that arrives in pieces. Members return 1 for success, 0 for failure.
// Order of use: DigestInit, any number of DigestUpdate, DigestFinal; after DigestFinal a new
// digest needs another DigestInit. One object serves one caller at a time.
class QVUTILS_API CKDX_Digest {
 public:
  // An unknown algorithm gives an object whose members all fail. Not explicit, so that
  // "CKDX_Digest d = alg;" works.
  CKDX_Digest(QVHashAlg alg);
  ~CKDX_Digest();
  CKDX_Digest(const CKDX_Digest&) = delete;
  CKDX_Digest& operator=(const CKDX_Digest&) = delete;

  // Starts (or restarts) a digest, dropping any data fed so far.
  int DigestInit();
  // Feeds len bytes; 0 (and nothing fed) for a null data, len 0, or no started digest.
  int DigestUpdate(const void* data, size_t len);
  // Writes the digest, KDX_GetDigestLength(alg) bytes, to out and its length to *outLen, and
  // ends the digest. 0 for a null out or outLen, or no started digest.
  int DigestFinal(unsigned char* out, unsigned int* outLen);

 private:
  QVHashAlg alg;
  evp_md_ctx_st* ctx;
};
