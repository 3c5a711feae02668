// PKCS#12 parsing through the library's private OpenSSL context.
#include "qvutils/pkcs12.h"

#include <climits>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "crypto/openssl_context.h"
#include "platform/file_io.h"
#include "qvutils/code_page.h"
#include "rsa/openssl_ptr.h"
#include "rsa/rsa_der.h"

namespace qv::rsa {
namespace {

constexpr long kInvalidParameter = 10001;
constexpr size_t kMaxPkcs12Bytes = 64 * 1024 * 1024;

// Makes the library's context the default of this thread while it lives, so that OpenSSL
// functions without a context argument (PKCS12_parse) find the legacy algorithms there and the
// host's own default context stays as it was.
class DefaultContextScope {
 public:
  DefaultContextScope() : previous_(OSSL_LIB_CTX_set0_default(crypto::LibraryContext())) {}
  ~DefaultContextScope() {
    if (previous_ != nullptr) OSSL_LIB_CTX_set0_default(previous_);
  }
  DefaultContextScope(const DefaultContextScope&) = delete;
  DefaultContextScope& operator=(const DefaultContextScope&) = delete;
  bool active() const { return previous_ != nullptr; }

 private:
  OSSL_LIB_CTX* previous_;
};

struct Parsed {
  PkeyPtr key;
  X509Ptr cert;
};

bool Parse(const std::string& der, const std::string& password, Parsed* out) {
  if (der.empty() || der.size() > LONG_MAX) return false;
  DefaultContextScope scope;
  if (!scope.active()) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
  if (!p12) return false;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const int ok = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &chain);
  sk_X509_pop_free(chain, X509_free);
  out->key.reset(key);
  out->cert.reset(cert);
  return ok == 1;
}

}  // namespace
}  // namespace qv::rsa

using namespace qv::rsa;

long KDX_PKCS12Parse(const std::string& path, const std::string& password,
                     std::string& certificate, std::string& publicKey, std::string& privateKey) {
  try {
    ERR_clear_error();
    std::string der;
    if (path.empty() ||
        qv::platform::ReadWholeFile(KDX_MultiByteToUtf8(path), &der, kMaxPkcs12Bytes) != 0) {
      return kInvalidParameter;
    }
    Parsed parsed;
    const bool ok = Parse(der, password, &parsed);
    // The store may hold its key unencrypted; its bytes are no longer needed.
    OPENSSL_cleanse(&der[0], der.size());
    ERR_clear_error();
    if (!ok) return kInvalidParameter;
    long result = kInvalidParameter;
    if (IsRsaKey(parsed.key.get())) {
      std::string priv = RsaPrivateKeyToBase64(parsed.key.get());
      std::string pub = RsaPublicKeyToBase64(parsed.key.get());
      if (!priv.empty() && !pub.empty()) {
        privateKey.swap(priv);
        publicKey.swap(pub);
        result = 0;
      }
      if (!priv.empty()) OPENSSL_cleanse(&priv[0], priv.size());
    }
    if (parsed.cert) {
      std::string text = CertToBase64(parsed.cert.get());
      if (!text.empty()) certificate.swap(text);
    }
    ERR_clear_error();
    return result;
  } catch (...) {
    return kInvalidParameter;
  }
}
