// DER helpers of the RSA family: key decoding, certificates from Base64, objects to Base64 DER.
#pragma once

#include <cstddef>
#include <string>

#include <openssl/types.h>

#include "rsa/openssl_ptr.h"

namespace qv::rsa {

// Key decoders over DER bytes; every key comes from the library's private OpenSSL context.
// Each gives null unless the bytes hold a key of that form whose type is RSA.
PkeyPtr DecodeRsaPublicKeyInfo(const std::string& der);   // SubjectPublicKeyInfo
PkeyPtr DecodeRsaPkcs1PublicKey(const std::string& der);  // PKCS#1 RSAPublicKey
PkeyPtr DecodeRsaPkcs1PrivateKey(const std::string& der); // PKCS#1 RSAPrivateKey
PkeyPtr DecodeRsaAnyPrivateKey(const std::string& der);   // any form OpenSSL recognises (PKCS#8 ...)

// A DER certificate, parsed in the library's context; null for bytes that are no certificate.
X509Ptr CertFromDer(const unsigned char* der, size_t n);
// Base64-decodes text and parses a DER certificate; null when the text decodes to no bytes or
// the bytes are no certificate.
X509Ptr CertFromBase64(const std::string& text);

// Base64 of the DER encoding of an object; "" for a null object or a failed encoding. DER
// buffers that hold private-key material are wiped before they are freed.
std::string X509SigToBase64(const X509_SIG* sig);            // DigestInfo
std::string PublicKeyInfoToBase64(const EVP_PKEY* key);      // SubjectPublicKeyInfo
std::string CertToBase64(const X509* cert);
std::string RsaPrivateKeyToBase64(const EVP_PKEY* key);      // PKCS#1 RSAPrivateKey
std::string RsaPublicKeyToBase64(const EVP_PKEY* key);       // PKCS#1 RSAPublicKey

// Whether key is an RSA key.
bool IsRsaKey(const EVP_PKEY* key);

}  // namespace qv::rsa
