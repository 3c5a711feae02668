// Test material made with the openssl command: keys, certificates, signatures, key stores.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/temp_dir.h"

namespace qvtest {

// A folder where openssl commands run; files made there are read back as bytes or Base64.
class OpenSslMaterial {
 public:
  // Runs "cd <folder> && <command>" and fails the test when it does not exit with 0.
  void Run(const std::string& command) const {
    int status = -1;
    std::string out = RunCommand("cd '" + dir_.path() + "' && " + command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string Bytes(const std::string& name) const { return ReadFile(dir_ / name); }
  std::string Base64(const std::string& name) const { return KDX_Base64Encode(Bytes(name)); }
  void Put(const std::string& name, const std::string& bytes) const { WriteFile(dir_ / name, bytes); }

  // A 2048-bit RSA key in every form: key.pem, key_pkcs1.der (RSAPrivateKey),
  // key_pkcs8.der (PrivateKeyInfo), pub_spki.der (SubjectPublicKeyInfo), pub_pkcs1.der
  // (RSAPublicKey).
  void MakeRsaKey(const std::string& stem = "key", int bits = 2048) const {
    const std::string s = stem;
    Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
        " -out " + s + ".pem");
    Run("openssl rsa -in " + s + ".pem -traditional -outform DER -out " + s + "_pkcs1.der");
    Run("openssl pkey -in " + s + ".pem -outform DER -out " + s + "_pkcs8.der");
    Run("openssl pkey -in " + s + ".pem -pubout -outform DER -out " + s + "_pub_spki.der");
    Run("openssl rsa -in " + s + ".pem -RSAPublicKey_out -outform DER -out " + s +
        "_pub_pkcs1.der");
  }

 private:
  TempDir dir_;
};

}  // namespace qvtest
