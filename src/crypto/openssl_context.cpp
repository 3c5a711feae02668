// The library's private OpenSSL library context: providers loaded once, algorithms fetched once.
#include "crypto/openssl_context.h"

#include <map>
#include <mutex>
#include <string>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace qv::crypto {
namespace {

OSSL_LIB_CTX* CreateContext() {
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  if (context == nullptr) return nullptr;
  // The providers stay loaded as long as the context lives, which is for good. A missing legacy
  // provider only takes away the old algorithms (single DES, RC4).
  OSSL_PROVIDER_load(context, "default");
  OSSL_PROVIDER_load(context, "legacy");
  return context;
}

// One cache per kind of algorithm. The entries, like the context, are never freed; the cache
// itself lives on the heap so that no exit-time destructor drops them while others still run.
template <typename Algorithm, Algorithm* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*)>
Algorithm* FetchCached(const char* name) {
  struct Cache {
    std::mutex mutex;
    std::map<std::string, Algorithm*> entries;
  };
  static Cache* const cache = new Cache;
  if (name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(cache->mutex);
  auto it = cache->entries.find(name);
  if (it != cache->entries.end()) return it->second;
  OSSL_LIB_CTX* context = LibraryContext();
  Algorithm* algorithm = context ? Fetch(context, name, nullptr) : nullptr;
  // A failed fetch is remembered too: the providers do not change.
  cache->entries.emplace(name, algorithm);
  return algorithm;
}

}  // namespace

OSSL_LIB_CTX* LibraryContext() {
  static OSSL_LIB_CTX* const context = CreateContext();
  return context;
}

const EVP_MD* FetchDigest(const char* name) { return FetchCached<EVP_MD, EVP_MD_fetch>(name); }

EVP_MAC* FetchMac(const char* name) { return FetchCached<EVP_MAC, EVP_MAC_fetch>(name); }

const EVP_CIPHER* FetchCipher(const char* name) {
  return FetchCached<EVP_CIPHER, EVP_CIPHER_fetch>(name);
}

}  // namespace qv::crypto
