// PKCS#12 key stores (.pfx, .p12): the certificate and RSA key pair of a file.
#pragma once

#include <string>

#include "qvutils/export.h"

// Opens the PKCS#12 file at path (UTF-8 or code page 936) with password (an empty password also
// opens files made without one) and hands back Base64 DER texts: certificate (X.509), publicKey
// and privateKey (PKCS#1 RSAPublicKey and unencrypted RSAPrivateKey). Files protected with the
// old RC2 and triple-DES schemes open too. 0 when an RSA private key was read; 10001 otherwise
// (missing file, not PKCS#12, wrong password, no key or a key that is not RSA). Outputs are
// written only for what was found: certificate also when the key is missing or not RSA. Further
// certificates of the file are dropped. Nothing is logged. Safe to call from several threads.
QVUTILS_API long KDX_PKCS12Parse(const std::string& path, const std::string& password,
                                 std::string& certificate, std::string& publicKey,
                                 std::string& privateKey);
