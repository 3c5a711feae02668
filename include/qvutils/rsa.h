// RSA: signature checks against a certificate's key, PKCS#1 v1.5 encryption and decryption,
// restoring data processed with a private key, and DER DigestInfo building.
#pragma once

#include <string>

#include "qvutils/export.h"

// Keys, certificates and cipher texts are Base64 text (standard alphabet, '=' padding) of their
// DER encoding; plain data, digests and signatures are raw bytes. Every function returns a result
// code and never throws or sets the last error; output arguments are written only on success,
// except where a function says otherwise.
//   0      success
//   10001  no usable key could be decoded, or the algorithm text is not accepted
//   20010  the certificate cannot be decoded or holds no RSA public key
//   23002  digesting the data failed
//   23003  the signature does not verify
//   25021  private-key decryption failed
//   25022  public-key encryption, or restoring a block with the public key, failed
//   25024  the signature verified with SHA-1 only (see KDX_VerifyRSASignData)

// Checks an RSASSA-PKCS1-v1_5 signature over data with the public key of certificate.
// algorithm names the digest by object identifier: "1.2.840.113549.1.1.11" and
// "2.16.840.1.101.3.4.2.1" mean SHA-256, every other text SHA-1. An empty algorithm takes the
// certificate's own signature algorithm; when that check fails, the signature is tried once more
// with SHA-1, and 25024 means it verified that way. 25024 is therefore "verified with SHA-1":
// callers that do not accept SHA-1 signatures must treat it as a failure.
QVUTILS_API long KDX_VerifyRSASignData(const std::string& certificate, const std::string& data,
                                       const std::string& signature, const std::string& algorithm);

// Encrypts data as one RSAES-PKCS1-v1_5 block (at most the key size minus 11 bytes) with
// publicKey, a SubjectPublicKeyInfo or a PKCS#1 RSAPublicKey; encrypted gets the Base64 block.
QVUTILS_API long KDX_RSAPubKeyEncrypt(const std::string& publicKey, const std::string& data,
                                      std::string& encrypted);

// Restores data that was processed with the private key (PKCS#1 block type 1): data is Base64
// of one or more key-sized blocks (the last may be shorter), publicKey a SubjectPublicKeyInfo
// only. plain is emptied first and receives the restored bytes of the blocks in order; when a
// block fails (25022) it keeps what the blocks before it gave.
QVUTILS_API long KDX_RSAPubKeyDecrypt(const std::string& publicKey, const std::string& data,
                                      std::string& plain);

// Decrypts one RSAES-PKCS1-v1_5 block (Base64 in data) with privateKey, a PKCS#1 RSAPrivateKey
// or any private-key DER such as PKCS#8. An empty privateKey with useBuiltInKey true uses the
// deployment's default key (keys/default_private_key.der beside the library; 10001 when it is
// absent). A non-empty privateKey that decodes to no bytes is 10001, never the default key.
// A wrong key or damaged data fails with 25021.
QVUTILS_API long KDX_RSAPriKeyDecrypt(const std::string& privateKey, const std::string& data,
                                      std::string& plain, bool useBuiltInKey);

// Builds the DER DigestInfo of digest (its bytes as they are) for the algorithm named by
// "1.2.840.113549.1.1.11" (SHA-256) or "1.2.840.113549.1.1.5" (SHA-1), compared without regard
// to ASCII case; digestInfo gets it as Base64. Any other text gives 10001.
QVUTILS_API long KDX_GenX509SIGDataB64(const std::string& digest, const std::string& algorithm,
                                       std::string& digestInfo);
