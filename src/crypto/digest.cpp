// Digests and HMAC over the library's OpenSSL context: one-shot, streaming and whole-file.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "crypto/digest.h"
#include "crypto/openssl_context.h"
#include "qvutils/code_page.h"
#include "qvutils/digest.h"

namespace qv {
namespace {

// Computes MD5, SHA1, SHA256 and SM3 digests of memory, files and streams, and HMACs with all of
// these but SM3. Info decides which algorithms exist, DigestAlgorithm adds OpenSSL's fetched
// object, and failures come back as an empty string or 0. Both file calls convert their path to
// UTF-8 and share DigestFile, which feeds one running digest block by block. CKDX_Digest offers
// the same in steps: DigestInit, then DigestUpdate as often as needed, then DigestFinal, after
// which only DigestInit starts it again.
constexpr size_t kFileBlockSize = 4096;
struct AlgorithmInfo {
  const char* name;  // OpenSSL's name, null for no algorithm
  unsigned int length;
};

// Other values, including integers cast to the enum, fall to the null name, and IsKnown rests on
// that.
AlgorithmInfo Info(QVHashAlg alg) {
  switch (alg) {
    case QV_HASH_MD5:
      return {"MD5", 16};
    case QV_HASH_SHA1:
      return {"SHA1", 20};
    case QV_HASH_SHA256:
      return {"SHA256", 32};
    case QV_HASH_SM3:
      return {"SM3", 32};
    default:
      return {nullptr, 0};
  }
}

bool IsKnown(QVHashAlg alg) { return Info(alg).name != nullptr; }

// The fetched digest of a known algorithm; null for other values or when it is not available.
const EVP_MD* DigestAlgorithm(QVHashAlg alg) {
  // Filled once on first use and indexed by the enum's own value, so the entries must stay in the
  // enum's order. IsKnown keeps other values from indexing past the end.
  static const std::array<const EVP_MD*, 5> table = {
      nullptr, crypto::FetchDigest("MD5"), crypto::FetchDigest("SHA1"),
      crypto::FetchDigest("SHA256"), crypto::FetchDigest("SM3")};
  return IsKnown(alg) ? table[static_cast<size_t>(alg)] : nullptr;
}

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

struct MacContextFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

std::string Bytes(const unsigned char* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

std::string DigestFile(const std::string& utf8Path, QVHashAlg alg, FileChunkReader reader) {
  const EVP_MD* md = DigestAlgorithm(alg);
  if (md == nullptr) return std::string();
  MdContext ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) return std::string();
  int error = reader(utf8Path.c_str(), kFileBlockSize, [&ctx](const unsigned char* data, size_t size) {
    return EVP_DigestUpdate(ctx.get(), data, size) == 1;
  });
  if (error != 0) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return std::string();
  return Bytes(out, length);
}

}  // namespace qv

std::string KDX_Digest(const std::string& data, QVHashAlg alg) {
  return KDX_Digest(data.data(), data.size(), alg);
}

std::string KDX_Digest(const void* data, size_t len, QVHashAlg alg) {
  const EVP_MD* md = qv::DigestAlgorithm(alg);
  if (md == nullptr || (data == nullptr && len != 0)) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  // With len 0 a null pointer is allowed and replaced, so that the empty message gets its proper
  // digest (16 bytes for MD5) instead of the empty string that marks an error.
  if (EVP_Digest(data != nullptr ? data : "", len, out, &length, md, nullptr) != 1) {
    return std::string();
  }
  return qv::Bytes(out, length);
}

std::string KDX_DigestFile(const char* path, QVHashAlg alg) {
  if (path == nullptr) return std::string();
  return qv::DigestFile(KDX_MultiByteToUtf8(path), alg);
}

std::string KDX_DigestFileW(const wchar_t* path, QVHashAlg alg) {
  if (path == nullptr) return std::string();
  return qv::DigestFile(KDX_WideCharToUtf8(path), alg);
}

unsigned int KDX_GetDigestLength(QVHashAlg alg) { return qv::Info(alg).length; }

QVHashAlg KDX_GetHashAlgByName(const char* name) {
  static constexpr struct {
    const char* text;
    QVHashAlg alg;
  } kNames[] = {
      {"MD5", QV_HASH_MD5},
      {"SHA1", QV_HASH_SHA1},
      {"1.2.840.113549.1.1.5", QV_HASH_SHA1},
      {"SHA256", QV_HASH_SHA256},
      {"1.2.840.113549.1.1.11", QV_HASH_SHA256},
      {"2.16.840.1.101.3.4.2.1", QV_HASH_SHA256},
      {"SM3", QV_HASH_SM3},
      {"1.2.156.10197.1.401", QV_HASH_SM3},
      {"1.2.156.197.401", QV_HASH_SM3},
  };
  if (name == nullptr) return QV_HASH_NONE;
  // Matches are exact and case-sensitive: "sha256" finds nothing. Signature identifiers resolve to
  // the hash they use, so 1.2.840.113549.1.1.11, RSA with SHA-256, gives QV_HASH_SHA256.
  for (const auto& entry : kNames) {
    if (std::strcmp(name, entry.text) == 0) return entry.alg;
  }
  return QV_HASH_NONE;
}

std::string KDX_HMac(const std::string& key, const std::string& data, QVHashAlg alg) {
  // SM3 is refused here although the digest functions accept it.
  if (alg == QV_HASH_SM3 || !qv::IsKnown(alg)) return std::string();
  EVP_MAC* hmac = qv::crypto::FetchMac("HMAC");
  if (hmac == nullptr) return std::string();
  qv::MacContext ctx(EVP_MAC_CTX_new(hmac));
  if (!ctx) return std::string();
  // OpenSSL reads the list up to the end marker. A size of 0 makes it measure the name itself,
  // which must therefore be NUL-terminated.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(qv::Info(alg).name), 0),
      OSSL_PARAM_construct_end(),
  };
  // key.data() is never null, so an empty key is a key of length 0 rather than "no key".
  if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                   params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return std::string();
  }
  unsigned char out[EVP_MAX_MD_SIZE] = {};
  size_t length = 0;
  if (EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1) return std::string();
  return qv::Bytes(out, length);
}

// An unknown algorithm leaves ctx null, which the other methods answer with 0.
CKDX_Digest::CKDX_Digest(QVHashAlg alg) : alg(alg), ctx(qv::IsKnown(alg) ? EVP_MD_CTX_new() : nullptr) {}

CKDX_Digest::~CKDX_Digest() {
  EVP_MD_CTX_free(ctx);
  ctx = nullptr;
}

// Also restarts a digest in progress, dropping what was fed so far.
int CKDX_Digest::DigestInit() {
  if (ctx == nullptr) return 0;
  const EVP_MD* md = qv::DigestAlgorithm(alg);
  if (md == nullptr) return 0;
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) {
    // Leaves no digest set, so that DigestUpdate and DigestFinal refuse after a failed start.
    EVP_MD_CTX_reset(ctx);
    return 0;
  }
  return 1;
}

// Zero bytes count as a refusal here, unlike in KDX_Digest; the digest of an empty message comes
// from DigestInit followed directly by DigestFinal.
int CKDX_Digest::DigestUpdate(const void* data, size_t len) {
  // A context without a started digest has nothing to feed (before DigestInit, after DigestFinal).
  if (ctx == nullptr || data == nullptr || len == 0 || EVP_MD_CTX_get0_md(ctx) == nullptr) return 0;
  return EVP_DigestUpdate(ctx, data, len) == 1 ? 1 : 0;
}

// out must have room for the whole digest, as given by KDX_GetDigestLength (32 bytes for SHA256).
int CKDX_Digest::DigestFinal(unsigned char* out, unsigned int* outLen) {
  if (ctx == nullptr || out == nullptr || outLen == nullptr || EVP_MD_CTX_get0_md(ctx) == nullptr) {
    return 0;
  }
  unsigned int length = 0;
  int ok = EVP_DigestFinal_ex(ctx, out, &length);
  // The message ends even when finishing failed; outLen is written only on success.
  EVP_MD_CTX_reset(ctx);
  if (ok != 1) return 0;
  *outLen = length;
  return 1;
}
