// DER helpers of the RSA family over the library's private OpenSSL context.
#include "rsa/rsa_der.h"

#include <climits>

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/x509.h>

#include "crypto/openssl_context.h"
#include "text/byte_text.h"

namespace qv::rsa {
namespace {

// Converts between DER or Base64 text and OpenSSL key, certificate and DigestInfo objects. The key
// decoders pass their raw result through KeepRsa, which takes ownership at once and frees a key of
// another type, so callers get an RSA key or null. In the other direction, keys in their
// type-specific form go through EncodeKey, which wipes its buffer, while the remaining objects go
// through DerToBase64. Failures come back as null or an empty string, and OpenSSL's error queue is
// left for the caller to clear.
PkeyPtr KeepRsa(EVP_PKEY* key) {
  PkeyPtr owned(key);
  if (!owned || !IsRsaKey(owned.get())) return nullptr;
  return owned;
}

// The d2i functions take their length as a long. Where long has 32 bits, this turns away inputs
// above 2147483647 bytes that the cast would change.
bool FitsLong(const std::string& der) { return !der.empty() && der.size() <= LONG_MAX; }

// Encodes key with OpenSSL's encoder for the given selection and structure and returns the
// Base64 of the DER; the DER buffer is wiped before it is freed.
std::string EncodeKey(const EVP_PKEY* key, int selection, const char* structure) {
  if (key == nullptr) return "";
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(key, selection, "DER", structure, nullptr);
  if (ctx == nullptr) return "";
  unsigned char* der = nullptr;
  size_t n = 0;
  std::string text;
  // OpenSSL can return a context that holds no encoder for the requested structure, so a non-null
  // context alone doesn't prove that the key can be encoded.
  if (OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &der, &n) == 1) {
    text = Base64Encode(der, n);
  }
  OSSL_ENCODER_CTX_free(ctx);
  OPENSSL_clear_free(der, n);
  return text;
}

template <typename T>
std::string DerToBase64(const T* object, int (*encode)(const T*, unsigned char**)) {
  if (object == nullptr) return "";
  unsigned char* der = nullptr;
  // Given a null der, the i2d function allocates the buffer itself and returns its length; it then
  // has to be released with OPENSSL_free. The buffer isn't wiped, so private keys belong in
  // EncodeKey.
  int n = encode(object, &der);
  if (n <= 0) return "";
  std::string text = Base64Encode(der, static_cast<size_t>(n));
  OPENSSL_free(der);
  return text;
}

}  // namespace

// Compares the key type by name, so a key restricted to RSA-PSS doesn't count as RSA.
bool IsRsaKey(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "RSA") == 1; }

PkeyPtr DecodeRsaPublicKeyInfo(const std::string& der) {
  if (!FitsLong(der)) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return KeepRsa(d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(der.size()),
                               crypto::LibraryContext(), nullptr));
}

PkeyPtr DecodeRsaPkcs1PublicKey(const std::string& der) {
  if (der.empty()) return nullptr;
  EVP_PKEY* key = nullptr;
  // The decoder context keeps the address of key and fills it while decoding. A PKCS#1 public key
  // carries no algorithm identifier, which is why the type "RSA" is named here.
  OSSL_DECODER_CTX* ctx =
      OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY,
                                    crypto::LibraryContext(), nullptr);
  if (ctx == nullptr) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  size_t n = der.size();
  if (OSSL_DECODER_from_data(ctx, &p, &n) != 1) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  // Releases only the decoder; a decoded key stays with this function until KeepRsa takes it over.
  OSSL_DECODER_CTX_free(ctx);
  return KeepRsa(key);
}

PkeyPtr DecodeRsaPkcs1PrivateKey(const std::string& der) {
  if (!FitsLong(der)) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return KeepRsa(d2i_PrivateKey_ex(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()),
                                   crypto::LibraryContext(), nullptr));
}

PkeyPtr DecodeRsaAnyPrivateKey(const std::string& der) {
  if (!FitsLong(der)) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  // The key type is detected from the bytes, so an EC key, say, decodes here and is then freed by
  // KeepRsa.
  return KeepRsa(d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(der.size()),
                                       crypto::LibraryContext(), nullptr));
}

X509Ptr CertFromDer(const unsigned char* der, size_t n) {
  if (der == nullptr || n == 0 || n > LONG_MAX) return nullptr;
  // The certificate is made in the library's context so that its key is decoded there too.
  // d2i_X509 fills the object it is given and frees it when the bytes are no certificate.
  X509* target = X509_new_ex(crypto::LibraryContext(), nullptr);
  if (target == nullptr) return nullptr;
  const unsigned char* p = der;
  // On success d2i_X509 returns the same object as target, so the X509Ptr is its only owner. The
  // d2i call moves p forward, not the caller's pointer.
  return X509Ptr(d2i_X509(&target, &p, static_cast<long>(n)));
}

X509Ptr CertFromBase64(const std::string& text) {
  std::string der = Base64Decode(text.data(), text.size());
  return CertFromDer(reinterpret_cast<const unsigned char*>(der.data()), der.size());
}

std::string X509SigToBase64(const X509_SIG* sig) { return DerToBase64(sig, i2d_X509_SIG); }

std::string PublicKeyInfoToBase64(const EVP_PKEY* key) { return DerToBase64(key, i2d_PUBKEY); }

std::string CertToBase64(const X509* cert) { return DerToBase64(cert, i2d_X509); }

std::string RsaPrivateKeyToBase64(const EVP_PKEY* key) {
  if (!IsRsaKey(key)) return "";
  // The key pair selection writes the public and private parts together; for RSA, "type-specific"
  // means the PKCS#1 form.
  return EncodeKey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "type-specific");
}

std::string RsaPublicKeyToBase64(const EVP_PKEY* key) {
  if (!IsRsaKey(key)) return "";
  // Also works on a full key pair, from which only modulus and public exponent are written.
  return EncodeKey(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY, "type-specific");
}

}  // namespace qv::rsa
