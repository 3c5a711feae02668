// Tests of the RSA exports against keys, certificates and signatures made by the openssl command.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "rsa/openssl_material.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

using qvtest::OpenSslMaterial;

// Checks the RSA exports against the openssl command in both directions: what one side encrypts or
// signs, the other must read. RsaTest makes a fresh 2048-bit key for each test, and
// RsaSignatureTest adds a certificate and two signatures on top of it. The tests of the log and of
// the default key use no fixture; they run beside a library copy with a private profile, as they
// depend on files outside the call. Failing calls leave their output as it was, except restoring
// with a public key, which keeps the blocks read before the failure.
class RsaTest : public ::testing::Test {
 protected:
  void SetUp() override { m_.MakeRsaKey(); }
  OpenSslMaterial m_;
};

TEST_F(RsaTest, EncryptWithEitherPublicFormDecryptsWithEitherPrivateForm) {
  const std::string data = "plain \x00\xff bytes";
  for (const char* pub : {"key_pub_spki.der", "key_pub_pkcs1.der"}) {
    SCOPED_TRACE(pub);
    std::string encrypted;
    ASSERT_EQ(KDX_RSAPubKeyEncrypt(m_.Base64(pub), data, encrypted), 0);
    std::string block = KDX_Base64Decode(encrypted);
    // One block is as long as the modulus: 2048 / 8 = 256 bytes.
    EXPECT_EQ(block.size(), 256u);
    for (const char* priv : {"key_pkcs1.der", "key_pkcs8.der"}) {
      SCOPED_TRACE(priv);
      // A successful call replaces the old text instead of appending to it.
      std::string plain = "old";
      EXPECT_EQ(KDX_RSAPriKeyDecrypt(m_.Base64(priv), encrypted, plain, false), 0);
      EXPECT_EQ(plain, data);
    }
    // The openssl command reads the block back too.
    m_.Put("block.bin", block);
    // The command's default padding is PKCS#1 v1.5, so this also pins the padding; a round trip
    // through the library alone would not.
    m_.Run("openssl pkeyutl -decrypt -inkey key.pem -in block.bin -out back.bin");
    EXPECT_EQ(m_.Bytes("back.bin"), data);
  }
}

TEST_F(RsaTest, EncryptTakesAtMostKeySizeMinusElevenBytes) {
  std::string encrypted = "unchanged";
  // PKCS#1 v1.5 padding takes at least 11 bytes of the block, so a 256-byte key holds up to 256 -
  // 11 = 245 bytes of data.
  EXPECT_EQ(KDX_RSAPubKeyEncrypt(m_.Base64("key_pub_spki.der"), std::string(245, 'a'), encrypted), 0);
  std::string plain;
  EXPECT_EQ(KDX_RSAPriKeyDecrypt(m_.Base64("key_pkcs1.der"), encrypted, plain, false), 0);
  EXPECT_EQ(plain, std::string(245, 'a'));
  encrypted = "unchanged";
  // One byte more is refused as a whole: the data is not split over two blocks, and the output is
  // not touched.
  EXPECT_EQ(KDX_RSAPubKeyEncrypt(m_.Base64("key_pub_spki.der"), std::string(246, 'a'), encrypted),
            25022);
  EXPECT_EQ(encrypted, "unchanged");
}

TEST_F(RsaTest, KeysThatAreNotAcceptedGive10001) {
  m_.Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -outform DER -out ec.der");
  m_.Run("openssl pkey -in ec.der -inform DER -pubout -outform DER -out ec_pub.der");
  m_.Run("openssl pkey -in key.pem -pubout -out pub.pem");
  const std::string pem = m_.Bytes("key.pem");
  struct Case {
    const char* reason;
    std::string key;
  };
  // A private key is refused even though the public part could be computed from it, and PEM text
  // is refused even though it holds a good key: only Base64 of DER is taken.
  const std::vector<Case> publicCases = {
      {"empty", ""},
      {"not Base64", "!!!!"},
      {"PEM text", m_.Bytes("pub.pem")},
      {"bytes that are no key", KDX_Base64Encode(std::string("\x30\x03\x02\x01\x01", 5))},
      {"private key given", m_.Base64("key_pkcs1.der")},
      {"EC key", m_.Base64("ec_pub.der")},
  };
  for (const Case& c : publicCases) {
    SCOPED_TRACE(c.reason);
    std::string out = "unchanged";
    EXPECT_EQ(KDX_RSAPubKeyEncrypt(c.key, "x", out), 10001);
    EXPECT_EQ(out, "unchanged");
    // With a good key, empty data restores to nothing and gives 0, so the 10001 here can only come
    // from the key.
    EXPECT_EQ(KDX_RSAPubKeyDecrypt(c.key, "", out), 10001);
  }
  // Restoring takes the SubjectPublicKeyInfo form only.
  std::string out;
  EXPECT_EQ(KDX_RSAPubKeyDecrypt(m_.Base64("key_pub_pkcs1.der"), "", out), 10001);

  std::string encrypted;
  // A real block for the matching key, so that each failure below is due to the key text and not
  // to the data.
  ASSERT_EQ(KDX_RSAPubKeyEncrypt(m_.Base64("key_pub_spki.der"), "x", encrypted), 0);
  const std::vector<Case> privateCases = {
      {"empty without the deployment key", ""},
      {"not Base64", "%%%%"},
      {"PEM text", pem},
      {"public key given", m_.Base64("key_pub_spki.der")},
      {"EC key", m_.Base64("ec.der")},
  };
  for (const Case& c : privateCases) {
    SCOPED_TRACE(c.reason);
    std::string plain = "unchanged";
    // The last argument is false, so an empty key text is an error here instead of a request for
    // the default key.
    EXPECT_EQ(KDX_RSAPriKeyDecrypt(c.key, encrypted, plain, false), 10001);
    EXPECT_EQ(plain, "unchanged");
  }
}

TEST_F(RsaTest, PrivateDecryptOfOpenSslBlocksAndWrongKeys) {
  // The opposite direction of the first test: here the command encrypts and the library decrypts.
  m_.Put("msg.bin", "secret value");
  m_.Run("openssl pkeyutl -encrypt -pubin -inkey key_pub_spki.der -keyform DER -in msg.bin "
         "-out enc.bin");
  std::string plain;
  ASSERT_EQ(KDX_RSAPriKeyDecrypt(m_.Base64("key_pkcs8.der"), m_.Base64("enc.bin"), plain, false), 0);
  EXPECT_EQ(plain, "secret value");

  // Another key, a damaged block and a block of the wrong size all fail without output.
  m_.MakeRsaKey("other");
  std::string damaged = m_.Bytes("enc.bin");
  damaged[100] ^= 0x01;
  // These keys are all readable, so the code is 25021 for a failed decryption, not 10001 for a bad
  // key. The third block is 257 bytes long, the fourth has none.
  for (const auto& [key, block] : std::vector<std::pair<std::string, std::string>>{
           {m_.Base64("other_pkcs1.der"), m_.Base64("enc.bin")},
           {m_.Base64("key_pkcs1.der"), KDX_Base64Encode(damaged)},
           {m_.Base64("key_pkcs1.der"), KDX_Base64Encode(m_.Bytes("enc.bin") + "x")},
           {m_.Base64("key_pkcs1.der"), ""}}) {
    plain = "unchanged";
    EXPECT_EQ(KDX_RSAPriKeyDecrypt(key, block, plain, false), 25021);
    EXPECT_EQ(plain, "unchanged");
  }
}

TEST_F(RsaTest, PublicRestoreJoinsBlocksAndKeepsWhatCameBeforeAFailure) {
  m_.Put("one.txt", "first text");
  m_.Put("two.txt", "second, longer text");
  // Without a digest option, pkeyutl pads the text itself and applies the private key, so the
  // public key gives back the text and not a hash.
  m_.Run("openssl pkeyutl -sign -inkey key.pem -in one.txt -out one.bin");
  m_.Run("openssl pkeyutl -sign -inkey key.pem -in two.txt -out two.bin");
  const std::string pub = m_.Base64("key_pub_spki.der");
  std::string one = m_.Bytes("one.bin"), two = m_.Bytes("two.bin");
  // The joined data is cut at multiples of 256, so the rest of the test relies on this size.
  ASSERT_EQ(one.size(), 256u);

  std::string plain = "old";
  EXPECT_EQ(KDX_RSAPubKeyDecrypt(pub, KDX_Base64Encode(one + two), plain), 0);
  EXPECT_EQ(plain, "first textsecond, longer text");

  // Damages the second block only. The first is restored and stays in the output, which replaces
  // the longer text of the call before.
  two[5] ^= 0x40;
  EXPECT_EQ(KDX_RSAPubKeyDecrypt(pub, KDX_Base64Encode(one + two), plain), 25022);
  EXPECT_EQ(plain, "first text");

  // A short last block cannot be restored; empty data restores to nothing.
  EXPECT_EQ(KDX_RSAPubKeyDecrypt(pub, KDX_Base64Encode(one + "abc"), plain), 25022);
  EXPECT_EQ(plain, "first text");
  EXPECT_EQ(KDX_RSAPubKeyDecrypt(pub, "", plain), 0);
  EXPECT_EQ(plain, "");
}

class RsaSignatureTest : public RsaTest {
 protected:
  void SetUp() override {
    // Has to run first: the commands below sign with key.pem.
    RsaTest::SetUp();
    m_.Put("data.bin", data_);
    // The -sha256 option sets the algorithm named in the certificate, which is what an empty
    // algorithm text falls back on.
    m_.Run("openssl req -x509 -new -key key.pem -subj /CN=signer -days 2 -sha256 -outform DER "
           "-out cert.der");
    m_.Run("openssl dgst -sha1 -sign key.pem -out sig_sha1.bin data.bin");
    m_.Run("openssl dgst -sha256 -sign key.pem -out sig_sha256.bin data.bin");
    cert_ = m_.Base64("cert.der");
  }
  const std::string data_ = "document bytes \x01\x02";
  std::string cert_;
};

TEST_F(RsaSignatureTest, DigestChoiceAndSha1Fallback) {
  const std::string sha1 = m_.Bytes("sig_sha1.bin"), sha256 = m_.Bytes("sig_sha256.bin");
  struct Case {
    const char* algorithm;
    const std::string& signature;
    long expected;
  };
  // With no algorithm given, the SHA-1 signature under a SHA-256 certificate gets a code of its
  // own, 25024. When the caller names SHA-256, the same signature is a plain mismatch, 23003.
  // Callers must therefore not treat 25024 and 23003 alike.
  const std::vector<Case> cases = {
      {"", sha256, 0},  // the certificate's own algorithm names SHA-256
      {"", sha1, 25024},
      {"2.16.840.1.101.3.4.2.1", sha256, 0},
      {"1.2.840.113549.1.1.11", sha256, 0},
      {"1.2.840.113549.1.1.11", sha1, 23003},
      {"1.2.840.113549.1.1.5", sha1, 0},
      {"1.2.156.10197.1.401", sha1, 0},  // every other text means SHA-1
      {"1.2.156.10197.1.401", sha256, 23003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("algorithm '") + c.algorithm + "'");
    EXPECT_EQ(KDX_VerifyRSASignData(cert_, data_, c.signature, c.algorithm), c.expected);
  }
  // A certificate that names SHA-1 itself: a failed SHA-1 check is simply a mismatch.
  m_.Run("openssl req -x509 -new -key key.pem -subj /CN=old -days 2 -sha1 -outform DER "
         "-out cert_sha1.der");
  // SHA-1 is the certificate's own choice here, so a match gives 0 and not 25024.
  EXPECT_EQ(KDX_VerifyRSASignData(m_.Base64("cert_sha1.der"), data_, sha1, ""), 0);
  EXPECT_EQ(KDX_VerifyRSASignData(m_.Base64("cert_sha1.der"), data_, sha256, ""), 23003);
}

TEST_F(RsaSignatureTest, CertificatesWithoutAnRsaKeyGive20010) {
  m_.Run("openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
         "-keyout ec.pem -subj /CN=ec -days 2 -outform DER -out ec_cert.der");
  const std::string sig = m_.Bytes("sig_sha256.bin");
  // An EC certificate is readable but has no RSA key, and it gets the same code as input that is
  // no certificate at all.
  for (const std::string& cert : {m_.Base64("ec_cert.der"), std::string(""), std::string("@@"),
                                  m_.Base64("key_pub_spki.der")}) {
    EXPECT_EQ(KDX_VerifyRSASignData(cert, data_, sig, ""), 20010);
  }
}

TEST(RsaSignatureLog, MismatchLogsOneLine) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // Written before the first call into the library, so that the log settings are in place when the
  // mismatch is logged.
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=0\nfrushlevel=0\n");
  OpenSslMaterial m;
  m.MakeRsaKey();
  m.Put("data.bin", "abc");
  m.Run("openssl req -x509 -new -key key.pem -subj /CN=s -days 2 -outform DER -out cert.der");
  m.Run("openssl dgst -sha256 -sign key.pem -out sig.bin data.bin");
  // The signature covers "abc"; "abd" differs in one byte, enough for a mismatch while certificate
  // and signature are well formed.
  EXPECT_EQ(KDX_VerifyRSASignData(m.Base64("cert.der"), "abd", m.Bytes("sig.bin"),
                                  "2.16.840.1.101.3.4.2.1"),
            23003);
  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  size_t at = log.find("<rsa\\rsa [726] - verify_rsa_signdata> <\"ulErr:");
  // ASSERT, because the position is used for the next two searches.
  ASSERT_NE(at, std::string::npos) << log;
  // The function name ends 36 characters into the match, so a search from 40 skips this line's own
  // name and finds only a second entry.
  EXPECT_EQ(log.find("verify_rsa_signdata", at + 40), std::string::npos) << log;
  // The level stands before the match, so the search goes back to the start of the line. On the
  // first line rfind gives npos, and adding 1 wraps it to 0.
  EXPECT_NE(log.find("[info]", log.rfind('\n', at) + 1), std::string::npos);
}

TEST(RsaDigestInfo, BuildsRfc8017DigestInfo) {
  const std::string digest32(32, '\xab');
  struct Case {
    const char* algorithm;
    std::string digest;
    const char* prefixHex;
  };
  // The lengths inside the prefix follow the digest. For 32 bytes the outer length is 0x31 = 49,
  // which is 17 more prefix bytes plus 32; for the 3 bytes of "abc" it is 0x10 = 16, which is 13
  // plus 3.
  const std::vector<Case> cases = {
      {"1.2.840.113549.1.1.11", digest32, "3031300d060960864801650304020105000420"},
      {"1.2.840.113549.1.1.5", std::string(20, '\x01'), "3021300906052b0e03021a05000414"},
      // The digest bytes are taken as they are, whatever their number.
      {"1.2.840.113549.1.1.5", "abc", "3010300906052b0e03021a05000403"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    std::string info;
    ASSERT_EQ(KDX_GenX509SIGDataB64(c.digest, c.algorithm, info), 0);
    EXPECT_EQ(KDX_CharToHex(KDX_Base64Decode(info)), c.prefixHex + KDX_CharToHex(c.digest));
  }
  std::string info;
  ASSERT_EQ(KDX_GenX509SIGDataB64(digest32, "1.2.840.113549.1.1.11", info), 0);
  // 19 prefix bytes plus 32 digest bytes.
  EXPECT_EQ(KDX_Base64Decode(info).size(), 51u);
  // Letter case is ignored (the identifiers hold no letters, so case changes nothing);
  // other texts are refused.
  for (const char* bad : {"2.16.840.1.101.3.4.2.1", "", "sha256", "1.2.840.113549.1.1.11 "}) {
    SCOPED_TRACE(bad);
    std::string out = "unchanged";
    EXPECT_EQ(KDX_GenX509SIGDataB64(digest32, bad, out), 10001);
    EXPECT_EQ(out, "unchanged");
  }
}

// The deployment's default key beside a library copy.
TEST(RsaDefaultKey, UsedOnlyForAnEmptyKeyText) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  OpenSslMaterial m;
  m.MakeRsaKey();
  // The folder and the name are joined without a separator, so LibraryCopyDir() has to end with
  // one.
  const std::string keyFile = qvtest::LibraryCopyDir() + "keys/default_private_key.der";
  std::filesystem::create_directories(qvtest::LibraryCopyDir() + "keys");
  // The file holds the raw DER bytes, unlike the key argument, which is Base64 text.
  qvtest::WriteFile(keyFile, m.Bytes("key_pkcs1.der"));
  // Leaves the private key accessible to its owner only, whatever the umask was when the file was
  // created.
  ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);

  std::string encrypted;
  ASSERT_EQ(KDX_RSAPubKeyEncrypt(m.Base64("key_pub_spki.der"), "configuration key", encrypted), 0);
  std::string plain;
  // Both conditions are needed for the default key: an empty key text and true as the last
  // argument.
  EXPECT_EQ(KDX_RSAPriKeyDecrypt("", encrypted, plain, true), 0);
  EXPECT_EQ(plain, "configuration key");

  plain = "unchanged";
  // The key file is still present, so it is the false that makes this fail.
  EXPECT_EQ(KDX_RSAPriKeyDecrypt("", encrypted, plain, false), 10001);
  // Text that decodes to no bytes is a bad key, not a request for the default one.
  EXPECT_EQ(KDX_RSAPriKeyDecrypt("====", encrypted, plain, true), 10001);
  EXPECT_EQ(KDX_RSAPriKeyDecrypt("\n", encrypted, plain, true), 10001);
  EXPECT_EQ(plain, "unchanged");
}

TEST(RsaDefaultKey, AbsentDefaultKeyGives10001) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  OpenSslMaterial m;
  m.MakeRsaKey();
  std::string encrypted;
  ASSERT_EQ(KDX_RSAPubKeyEncrypt(m.Base64("key_pub_spki.der"), "x", encrypted), 0);
  std::string plain = "unchanged";
  // Asking for the default key is not enough by itself: this test puts no key file in place, and
  // the result is the same code as for a bad key.
  EXPECT_EQ(KDX_RSAPriKeyDecrypt("", encrypted, plain, true), 10001);
  EXPECT_EQ(plain, "unchanged");
}

}  // namespace
