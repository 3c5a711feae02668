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

namespace qvtest {

// Certificates issued with "openssl ca", which keeps the subject as given and sets exact
// validity dates and serial numbers. Subjects may name the attribute 2.5.4.1 as
// aliasedObjectName.
class CertificateFactory {
 public:
  explicit CertificateFactory(const OpenSslMaterial& m) : m_(m) {
    m_.Put("ca.cnf",
           "oid_section = oids\n[oids]\naliasedObjectName = 2.5.4.1\n"
           "[ca]\ndefault_ca = ca_section\n"
           "[ca_section]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial.txt\n"
           "default_md = sha256\npolicy = policy_any\nunique_subject = no\n"
           "[policy_any]\ncommonName = optional\n"
           "[req]\ndistinguished_name = dn\nstring_mask = default\n[dn]\n");
    m_.Put("index.txt", "");
    m_.Put("serial.txt", "01\n");
  }

  // A self-signed EC certificate authority: <stem>.key and <stem>.pem.
  void MakeAuthority(const std::string& stem, const std::string& subject) const {
    m_.Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + stem + ".key");
    m_.Run("openssl req -x509 -new -utf8 -config ca.cnf -key " + stem + ".key -subj '" + subject +
           "' -days 3650 -addext basicConstraints=critical,CA:TRUE -out " + stem + ".pem");
  }

  // Issues <out>.der (and <out>.pem) for the key <keyPem> with subject, signed by authority.
  // extensions: lines of an extension section; dates as "openssl ca" takes them.
  void Issue(const std::string& authority, const std::string& keyPem, const std::string& subject,
             const std::string& extensions, const std::string& out,
             const std::string& start = "250301080000Z", const std::string& end = "20550101000000Z",
             const std::string& serialHex = "01AB") const {
    m_.Put("serial.txt", serialHex + "\n");
    m_.Put("index.txt", "");  // each certificate on its own: serial numbers may repeat
    m_.Put(out + ".ext", "[ext]\n" + extensions + "\n");
    m_.Run("openssl req -new -utf8 -config ca.cnf -key " + keyPem + " -subj '" + subject +
           "' -out " + out + ".csr");
    m_.Run("openssl ca -batch -config ca.cnf -preserveDN -notext -cert " + authority +
           ".pem -keyfile " + authority + ".key -in " + out + ".csr -out " + out +
           ".pem -startdate " + start + " -enddate " + end + " -extfile " + out +
           ".ext -extensions ext");
    m_.Run("openssl x509 -in " + out + ".pem -outform DER -out " + out + ".der");
  }

 private:
  const OpenSslMaterial& m_;
};

}  // namespace qvtest
