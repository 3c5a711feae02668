// RSA exports: signature checks, PKCS#1 v1.5 encryption and decryption, DigestInfo building.
#include "qvutils/rsa.h"

#include "rsa/rsa.h"

#include <climits>
#include <string>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "crypto/openssl_context.h"
#include "qvutils/logging.h"
#include "qvutils/string_util.h"
#include "rsa/cert_info.h"
#include "rsa/rsa_der.h"
#include "runtime/deployment_keys.h"
#include "text/byte_text.h"

namespace qv::rsa {
namespace {

constexpr long kOk = 0;
constexpr long kInvalidParameter = 10001;
constexpr long kBadCertificate = 20010;
constexpr long kDigestFailed = 23002;
constexpr long kSignatureMismatch = 23003;
constexpr long kPrivateDecryptFailed = 25021;
constexpr long kPublicKeyFailed = 25022;
constexpr long kVerifiedWithSha1 = 25024;

// A check accepts either the signature OID or the bare digest OID for SHA-256. SHA-1 needs no
// digest OID there, because a name that is not one of the two SHA-256 forms selects SHA-1.
// Building a DigestInfo accepts the two signature OIDs only.
constexpr const char kSha256WithRsa[] = "1.2.840.113549.1.1.11";
constexpr const char kSha1WithRsa[] = "1.2.840.113549.1.1.5";
constexpr const char kSha256[] = "2.16.840.1.101.3.4.2.1";

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string DecodeBase64(const std::string& text) { return Base64Decode(text.data(), text.size()); }

// Wipes a string that held key material or plain text before it is released.
struct WipeOnExit {
  // Held by reference, so declare the guard after its string: destructors run in reverse order,
  // and the wipe must come while the string still exists. It clears the bytes the string holds at
  // scope end, on early returns and exceptions too.
  std::string& s;
  ~WipeOnExit() {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
  }
};

// A context on key in the library's OpenSSL context, started by init (EVP_PKEY_encrypt_init,
// EVP_PKEY_verify_init ...) and set to PKCS#1 v1.5 padding; null when any step fails.
PkeyCtxPtr Pkcs1Context(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(crypto::LibraryContext(), key, nullptr));
  // The order matters: OpenSSL refuses to set a padding on a context for which no operation has
  // been started.
  if (!ctx || init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return nullptr;
  }
  return ctx;
}

// The modulus length in bytes, which is also the length of one RSA block: 256 for a 2048-bit key.
// An error value from OpenSSL becomes 0 here, since a negative int cast to size_t would be a huge
// length.
size_t KeySize(const EVP_PKEY* key) {
  int n = EVP_PKEY_get_size(key);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void LogOpenSslError() {
  // Takes the oldest entry of the queue, usually the root cause, and drops the rest after logging.
  // With an empty queue the code is 0 and the line is still written.
  unsigned long err = ERR_get_error();
  char text[1024] = {0};
  ERR_error_string_n(err, text, sizeof(text));
  QV_WriteLog(QV_LOG_INFO, "<%s [%d] - %s> <\"ulErr:%d, szErrMsg:%s\">", "rsa\\rsa", 726,
              "verify_rsa_signdata", static_cast<int>(err), text);
  ERR_clear_error();
}

// Decrypts one PKCS#1 v1.5 block with a private key. Implicit rejection (OpenSSL 3.2 and later)
// is switched off, so a wrong key or damaged block fails instead of giving random bytes.
bool PrivateDecrypt(EVP_PKEY* key, const std::string& block, std::string* plain) {
  PkeyCtxPtr ctx = Pkcs1Context(key, EVP_PKEY_decrypt_init);
  if (!ctx) return false;
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
  unsigned int implicitRejection = 0;
  // The parameter array stores the address of implicitRejection, not its value, so the variable
  // has to live until the parameters are set.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicitRejection),
      OSSL_PARAM_construct_end()};
  if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1) return false;
#endif
  std::string out(KeySize(key) + 1, '\0');
  WipeOnExit wipe{out};
  // Goes in as the room in the buffer and comes back as the length of the plain text, which is
  // shorter than the block because the padding is gone. Only that many bytes are copied out.
  size_t n = out.size();
  if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &n, Bytes(block),
                       block.size()) != 1) {
    return false;
  }
  plain->assign(out.data(), n);
  return true;
}

// Restores one block that was processed with the private key (block type 1 padding).
bool PublicRestore(EVP_PKEY* key, const unsigned char* block, size_t n, std::string* out) {
  PkeyCtxPtr ctx = Pkcs1Context(key, EVP_PKEY_verify_recover_init);
  if (!ctx) return false;
  std::string buffer(KeySize(key) + 1, '\0');
  size_t used = buffer.size();
  if (EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(&buffer[0]), &used,
                              block, n) != 1) {
    return false;
  }
  // Appends rather than assigns, so the caller can join the blocks of a longer message by calling
  // this in order.
  out->append(buffer.data(), used);
  return true;
}

}  // namespace

long verify_rsa_signdata(EVP_PKEY* key, int digestNid, const std::string& data,
                         const std::string& signature) {
  const EVP_MD* md = crypto::FetchDigest(digestNid == NID_sha256 ? "SHA256" : "SHA1");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLen = 0;
  // Hashing is a step of its own so that its failure gives 23002; whatever goes wrong after it, a
  // context that can't be set up included, gives 23003.
  if (md == nullptr || EVP_Digest(data.data(), data.size(), digest, &digestLen, md, nullptr) != 1) {
    LogOpenSslError();
    return kDigestFailed;
  }
  PkeyCtxPtr ctx = Pkcs1Context(key, EVP_PKEY_verify_init);
  // Naming the digest makes OpenSSL compare the whole DigestInfo, algorithm included, and not just
  // the hash bytes. EVP_PKEY_verify can also return a negative value on an error, hence the
  // comparison with 1.
  bool ok = ctx && EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1 &&
            EVP_PKEY_verify(ctx.get(), Bytes(signature), signature.size(), digest, digestLen) == 1;
  if (ok) return kOk;
  LogOpenSslError();
  return kSignatureMismatch;
}

}  // namespace qv::rsa

using namespace qv::rsa;

long KDX_VerifyRSASignData(const std::string& certificate, const std::string& data,
                           const std::string& signature, const std::string& algorithm) {
  try {
    ERR_clear_error();
    X509Ptr cert = CertFromBase64(certificate);
    // The key is borrowed from the certificate and must not be freed; cert has to stay alive for
    // as long as key is used.
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    if (!IsRsaKey(key)) {
      ERR_clear_error();
      return kBadCertificate;
    }
    const std::string name = algorithm.empty() ? SignatureAlgorithmOid(cert.get()) : algorithm;
    // A certificate signed with SHA-384, for example, also ends up at SHA-1 here, and then no
    // repeat follows.
    const int nid = (name == kSha256WithRsa || name == kSha256) ? NID_sha256 : NID_sha1;
    long result = verify_rsa_signdata(key, nid, data, signature);
    // Stored signatures made with SHA-1 under a certificate that names another digest still
    // verify, with a code of their own. A repeat with SHA-1 after SHA-1 could only fail again.
    if (algorithm.empty() && result == kSignatureMismatch && nid != NID_sha1) {
      long repeat = verify_rsa_signdata(key, NID_sha1, data, signature);
      // With an empty algorithm and a SHA-256 certificate, 23003 followed by 0 gives 25024, while
      // 23003 followed by 23003 stays 23003. A caller that names the algorithm gets the first
      // result unchanged.
      result = repeat == kOk ? kVerifiedWithSha1 : repeat;
    }
    return result;
  } catch (...) {
    return kSignatureMismatch;
  }
}

long KDX_RSAPubKeyEncrypt(const std::string& publicKey, const std::string& data,
                          std::string& encrypted) {
  try {
    ERR_clear_error();
    const std::string der = DecodeBase64(publicKey);
    PkeyPtr key = DecodeRsaPublicKeyInfo(der);
    // The key may come in either public form. The first decoder leaves errors behind when it meets
    // the second form, so the queue is cleared once both have had their turn.
    if (!key) key = DecodeRsaPkcs1PublicKey(der);
    ERR_clear_error();
    if (!key) return kInvalidParameter;
    PkeyCtxPtr ctx = Pkcs1Context(key.get(), EVP_PKEY_encrypt_init);
    std::string block(KeySize(key.get()) + 1, '\0');
    size_t n = block.size();
    if (!ctx || EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&block[0]), &n,
                                 Bytes(data), data.size()) != 1) {
      ERR_clear_error();
      return kPublicKeyFailed;
    }
    encrypted = qv::Base64Encode(Bytes(block), n);
    return kOk;
  } catch (...) {
    return kPublicKeyFailed;
  }
}

long KDX_RSAPubKeyDecrypt(const std::string& publicKey, const std::string& data,
                          std::string& plain) {
  try {
    ERR_clear_error();
    // PublicRestore appends, so old content would otherwise end up in front of the result.
    plain.clear();
    PkeyPtr key = DecodeRsaPublicKeyInfo(DecodeBase64(publicKey));
    ERR_clear_error();
    if (!key) return kInvalidParameter;
    const std::string blocks = DecodeBase64(data);
    const size_t k = KeySize(key.get());
    // A zero step would keep the loop below from ever advancing.
    if (k == 0) return kPublicKeyFailed;
    for (size_t at = 0; at < blocks.size(); at += k) {
      // The last piece may be short and is passed with its real length, so nothing is read past
      // the end. With k = 256, 600 bytes are handled as 256, 256 and 88. Data that decodes to
      // nothing skips the loop and gives 0 with an empty plain.
      const size_t n = blocks.size() - at < k ? blocks.size() - at : k;
      if (!PublicRestore(key.get(), Bytes(blocks) + at, n, &plain)) {
        ERR_clear_error();
        return kPublicKeyFailed;
      }
    }
    return kOk;
  } catch (...) {
    return kPublicKeyFailed;
  }
}

long KDX_RSAPriKeyDecrypt(const std::string& privateKey, const std::string& data,
                          std::string& plain, bool useBuiltInKey) {
  try {
    ERR_clear_error();
    std::string given = DecodeBase64(privateKey);
    WipeOnExit wipeGiven{given};
    // Only an empty key text means "the deployment's key": a text that decodes to nothing is
    // a bad key, not a request for the default one.
    const std::string* der = &given;
    if (privateKey.empty() && useBuiltInKey) {
      // Points at the deployment's own bytes without copying them; wipeGiven clears only the
      // caller's decoded key.
      der = &qv::DeploymentKeyBytes(qv::DeploymentKey::kDefaultPrivateKey);
    }
    if (der->empty()) return kInvalidParameter;
    PkeyPtr key = DecodeRsaPkcs1PrivateKey(*der);
    if (!key) key = DecodeRsaAnyPrivateKey(*der);
    ERR_clear_error();
    if (!key) return kInvalidParameter;
    std::string result;
    WipeOnExit wipeResult{result};
    if (!PrivateDecrypt(key.get(), DecodeBase64(data), &result)) {
      ERR_clear_error();
      return kPrivateDecryptFailed;
    }
    // Must stay a copy: wipeResult clears result on return, and plain is written only after the
    // decryption has succeeded.
    plain = result;
    return kOk;
  } catch (...) {
    return kPrivateDecryptFailed;
  }
}

long KDX_GenX509SIGDataB64(const std::string& digest, const std::string& algorithm,
                           std::string& digestInfo) {
  try {
    ERR_clear_error();
    int nid = NID_undef;
    if (KDX_Compare(algorithm, kSha256WithRsa, true) == 0) {
      nid = NID_sha256;
    } else if (KDX_Compare(algorithm, kSha1WithRsa, true) == 0) {
      nid = NID_sha1;
    } else {
      return kInvalidParameter;
    }
    // ASN1_OCTET_STRING_set takes an int length, so a larger size would be changed by the cast.
    if (digest.size() > INT_MAX) return kInvalidParameter;
    X509SigPtr sig(X509_SIG_new());
    if (!sig) return kInvalidParameter;
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* octets = nullptr;
    // Both pointers refer to parts inside sig and are released with it.
    X509_SIG_getm(sig.get(), &alg, &octets);
    // The digest goes in as a finished hash; nothing is hashed here. The algorithm carries an
    // explicit NULL parameter, as PKCS#1 v1.5 encodes it: a 32-byte SHA-256 digest becomes a
    // DigestInfo of 51 bytes, 19 of them prefix.
    if (X509_ALGOR_set0(alg, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) != 1 ||
        ASN1_OCTET_STRING_set(octets, Bytes(digest), static_cast<int>(digest.size())) != 1) {
      ERR_clear_error();
      return kInvalidParameter;
    }
    std::string text = X509SigToBase64(sig.get());
    if (text.empty()) return kInvalidParameter;
    digestInfo = text;
    return kOk;
  } catch (...) {
    return kInvalidParameter;
  }
}
