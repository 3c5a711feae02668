// Tests of PKCS#12 parsing on key stores made by the openssl command (modern, legacy RC2, empty
// password, non-RSA keys).
#include <openssl/provider.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "rsa/openssl_material.h"

namespace {

using qvtest::CertificateFactory;
using qvtest::OpenSslMaterial;

// Exports key stores with the openssl command, opens them with KDX_PKCS12Parse and compares the
// certificate, public key and private key it returns. SetUp builds a chain of root, intermediate
// and leaf, and Export packs the leaf and its key together with the two upper certificates, so
// parsing has to pick the right one of three. Failures in these tests give 10001, but that code
// does not always mean untouched outputs: a store with a non-RSA key still delivers its
// certificate.
class Pkcs12Test : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.MakeRsaKey();
    ca_.MakeAuthority("root", "/CN=Root CA");
    // The intermediate key is made directly, because MakeAuthority would also sign a certificate
    // with itself, and this one has to be signed by the root.
    m_.Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out inter.key");
    ca_.Issue("root", "inter.key", "/CN=Intermediate CA", "basicConstraints = critical, CA:TRUE",
              "inter");
    ca_.Issue("inter", "key.pem", "/CN=Holder", "keyUsage = digitalSignature", "leaf");
    m_.Run("cat inter.pem root.pem > chain.pem");
  }
  // Exports leaf and key (plus the two chain certificates) into name with the given options.
  void Export(const std::string& name, const std::string& options,
              const std::string& key = "key.pem", const std::string& cert = "leaf.pem") {
    m_.Run("openssl pkcs12 -export -in " + cert + " -inkey " + key +
           " -certfile chain.pem -out " + name + " " + options);
  }
  OpenSslMaterial m_;
  CertificateFactory ca_{m_};
};

TEST_F(Pkcs12Test, ModernLegacyAndEmptyPasswordStoresOpen) {
  Export("modern.p12", "-passout pass:secret");
  Export("legacy.p12", "-legacy -passout pass:secret");
  Export("nopass.p12", "-passout pass:");
  // The legacy file really uses RC2.
  std::string info = qvtest::RunCommand("openssl pkcs12 -legacy -info -noout -passin pass:secret -in '" +
                                        m_.Path("legacy.p12") + "' 2>&1");
  // Without this check, a change of the command's legacy defaults would leave RC2 untested while
  // the test still passed.
  EXPECT_NE(info.find("RC2"), std::string::npos) << info;

  struct Case {
    const char* file;
    const char* password;
  };
  for (const Case& c : std::vector<Case>{{"modern.p12", "secret"}, {"legacy.p12", "secret"},
                                         {"nopass.p12", ""}}) {
    SCOPED_TRACE(c.file);
    std::string cert, pub, priv;
    // ASSERT, because the outputs mean nothing after a failed parse.
    ASSERT_EQ(KDX_PKCS12Parse(m_.Path(c.file), c.password, cert, pub, priv), 0);
    EXPECT_EQ(cert, m_.Base64("leaf.der"));
    EXPECT_EQ(pub, m_.Base64("key_pub_pkcs1.der"));
    EXPECT_EQ(priv, m_.Base64("key_pkcs1.der"));
  }
  // The legacy algorithms came from the library's own context: the host's has none of them.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
}

TEST_F(Pkcs12Test, FailuresLeaveTheOutputsAlone) {
  Export("modern.p12", "-passout pass:secret");
  m_.Put("garbage.p12", "not a key store");
  m_.Put("empty.p12", "");
  struct Case {
    std::string path;
    const char* password;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {m_.Path("modern.p12"), "wrong", "wrong password"},
      {m_.Path("modern.p12"), "", "empty password for a protected file"},
      {m_.Path("missing.p12"), "secret", "missing file"},
      {m_.Path("garbage.p12"), "secret", "not PKCS#12"},
      {m_.Path("empty.p12"), "secret", "empty file"},
      {m_.Path(""), "secret", "a folder"},
      {"", "secret", "empty path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Non-empty start values reveal both overwriting and clearing.
    std::string cert = "c", pub = "p", priv = "k";
    EXPECT_EQ(KDX_PKCS12Parse(c.path, c.password, cert, pub, priv), 10001);
    EXPECT_EQ(cert + pub + priv, "cpk");
  }
}

TEST_F(Pkcs12Test, NonRsaKeyGivesTheCertificateOnly) {
  m_.Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key");
  ca_.Issue("root", "ec.key", "/CN=EC Holder", "keyUsage = digitalSignature", "ec_leaf");
  Export("ec.p12", "-passout pass:pw", "ec.key", "ec_leaf.pem");
  // The certificate starts empty and is filled despite the error code, while the two key outputs
  // keep their old values.
  std::string cert, pub = "p", priv = "k";
  EXPECT_EQ(KDX_PKCS12Parse(m_.Path("ec.p12"), "pw", cert, pub, priv), 10001);
  EXPECT_EQ(cert, m_.Base64("ec_leaf.der"));
  EXPECT_EQ(pub, "p");
  EXPECT_EQ(priv, "k");
}

TEST_F(Pkcs12Test, OverlappingCallsFromThreads) {
  Export("legacy.p12", "-legacy -passout pass:secret");
  const std::string path = m_.Path("legacy.p12");
  // Sized before the threads start, so each thread writes its own element without a lock and no
  // element moves. The -1 would show a thread that never stored a result.
  std::vector<long> results(4, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      // Stops at the first 10001, so that a later successful round cannot hide it.
      for (int round = 0; round < 3 && results[i] != 10001; ++round) {
        std::string cert, pub, priv;
        results[i] = KDX_PKCS12Parse(path, "secret", cert, pub, priv);
      }
    });
  }
  // Joining comes first: the results may be read only when no thread writes them any more.
  for (auto& t : threads) t.join();
  for (long r : results) EXPECT_EQ(r, 0);
}

}  // namespace
