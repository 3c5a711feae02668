// Tests of the certificate information exports on certificates issued by the openssl command.
#include "rsa/cert_info.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "QVUtils.h"
#include "rsa/openssl_material.h"

namespace {

using qvtest::CertificateFactory;
using qvtest::OpenSslMaterial;

// Issues certificates with known names, dates and extensions and checks what the certificate
// functions read from them. Before each fixture test, SetUp makes a new RSA key, an authority
// called "root" and a leaf, which is handed over as Base64 of its DER form; tests that need other
// contents issue more certificates through the same factory. Two pieces of process state matter:
// the time zone, set before dates are read as text, and the last error, preset before a lookup so
// that a change to it can be seen. The text conversion is also tested directly on raw bytes.
constexpr int64_t kStart = 1740816000;     // 2025-03-01 08:00:00 UTC (UTCTime)
// X.509 writes dates through 2049 as UTCTime and later ones as GeneralizedTime, so the default
// start and end cover both encodings.
constexpr int64_t kEnd = 2682374400;       // 2055-01-01 00:00:00 UTC (GeneralizedTime)

class CertInfoTest : public ::testing::Test {
 protected:
  // The order matters: the certificate request needs key.pem, and signing needs the authority's
  // key and certificate. The leaf has an RSA key while the authority has an EC key, which is why
  // the signature algorithm is an ECDSA one.
  void SetUp() override {
    m_.MakeRsaKey();
    ca_.MakeAuthority("root", "/C=CN/O=Test CA Org/OU=CA Unit/ST=Beijing/CN=Test Root/L=Haidian"
                              "/emailAddress=ca@example.com/GN=Issuer");
    ca_.Issue("root", "key.pem",
              "/CN=Alice/O=Example Org/C=CN/OU=Dev/ST=Shanghai/L=Pudong/emailAddress=a@example.com"
              "/telephoneNumber=12345/GN=Al",
              "keyUsage = digitalSignature, nonRepudiation\n"
              "1.2.156.10260.4.1.1 = DER:49442D353400746169",  // "ID-54", a zero, "tai"
              "leaf");
    leaf_ = m_.Base64("leaf.der");
  }
  OpenSslMaterial m_;
  // Must stay declared after m_: it keeps a reference to m_, and its constructor already writes
  // the configuration files into that folder.
  CertificateFactory ca_{m_};
  std::string leaf_;
};

TEST_F(CertInfoTest, PropertiesByType) {
  setenv("TZ", "CST-8", 1);  // local time eight hours ahead of UTC, without a zone database
  // Makes the C library take up the new TZ value; without it a conversion may go on using the old
  // zone.
  tzset();
  struct Case {
    long type;
    std::string text;
  };
  // Types 4 to 9, 16 and 32 read the issuer, 19 to 26 and 33 the subject. Apart from the country,
  // the two names hold different values, so reading the wrong one shows. Type 38 is the key usage
  // as a decimal number: digitalSignature 128 + nonRepudiation 64 = 192. Type 34 is the bare RSA
  // key, type 4099 the same key inside its SubjectPublicKeyInfo.
  const std::vector<Case> cases = {
      {1, "3"},
      {2, "01AB"},
      {3, "1.2.840.10045.4.3.2"},  // ecdsa-with-SHA256 of the EC authority
      {4, "CN"}, {5, "Test CA Org"}, {6, "CA Unit"}, {7, "Beijing"}, {8, "Test Root"},
      {9, "Haidian"}, {16, "ca@example.com"}, {32, "Issuer"},
      {17, "2025-03-01 16:00:00"},
      {18, "2055-01-01 08:00:00"},
      {19, "CN"}, {20, "Example Org"}, {21, "Dev"}, {22, "Shanghai"}, {23, "Alice"},
      {24, "Pudong"}, {25, "a@example.com"}, {26, "12345"}, {33, "Al"},
      {34, m_.Base64("key_pub_pkcs1.der")},
      {38, "192"},
      {54, "ID-54"},
      {4097, "C=CN, O=Test CA Org, OU=CA Unit, ST=Beijing, CN=Test Root, L=Haidian, "
             "emailAddress=ca@example.com, GN=Issuer"},
      {4098, "CN=Alice, O=Example Org, C=CN, OU=Dev, ST=Shanghai, L=Pudong, "
             "emailAddress=a@example.com, telephoneNumber=12345, GN=Al"},
      {4099, m_.Base64("key_pub_spki.der")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(KDX_GetCertInfo(leaf_, c.type), c.text);
  }
}

TEST_F(CertInfoTest, LastErrorOfEachKindOfType) {
  // Types read without a lookup leave the last error alone.
  for (long type : {1L, 2L, 3L, 17L, 18L, 34L, 38L, 4097L, 4098L, 4099L}) {
    SCOPED_TRACE(type);
    // A value none of these lookups would set, so finding it afterwards proves that the call did
    // not write the last error.
    KDX_SetLastError(12345L);
    EXPECT_FALSE(KDX_GetCertInfo(leaf_, type).empty());
    EXPECT_EQ(KDX_GetLastError(), 12345);
  }
  // Attribute and extension lookups set 0 when found, 25012 when not.
  KDX_SetLastError(12345L);
  EXPECT_EQ(KDX_GetCertInfo(leaf_, 23), "Alice");
  EXPECT_EQ(KDX_GetLastError(), 0);
  // Preset again, because the 0 left by the previous lookup would otherwise satisfy the check
  // below by itself.
  KDX_SetLastError(12345L);
  EXPECT_EQ(KDX_GetCertInfo(leaf_, 54), "ID-54");
  EXPECT_EQ(KDX_GetLastError(), 0);

  // This subject has a common name only, so the organization (20), the telephone number (26) and
  // the extension behind type 54 are all absent.
  ca_.Issue("root", "key.pem", "/CN=Bare", "basicConstraints = CA:FALSE", "bare");
  const std::string bare = m_.Base64("bare.der");
  for (long type : {20L, 26L, 54L}) {
    SCOPED_TRACE(type);
    KDX_SetLastError(0L);
    EXPECT_EQ(KDX_GetCertInfo(bare, type), "");
    EXPECT_EQ(KDX_GetLastError(), 25012);
  }
  EXPECT_EQ(KDX_GetCertInfo(bare, 38), "0");  // no keyUsage extension

  // Mostly direct neighbours of the supported types, such as 56 and 58 around 57 or 4096 and 4100
  // around 4097 to 4099, so that a range that is one too wide is caught. An unknown type gives the
  // same code as a missing attribute.
  for (long type : {0L, 10L, 15L, 27L, 31L, 35L, 37L, 39L, 53L, 55L, 56L, 58L, 4096L, 4100L, -1L}) {
    SCOPED_TRACE(type);
    KDX_SetLastError(0L);
    EXPECT_EQ(KDX_GetCertInfo(leaf_, type), "");
    EXPECT_EQ(KDX_GetLastError(), 25012);
  }
  // The last input is well-formed DER, but of a public key, so decoding alone is not enough to be
  // accepted. Type 1 leaves the last error alone on a good certificate, hence 20010 comes from the
  // failed parse.
  for (const std::string& notACertificate : {std::string(""), std::string("bm90IGEgY2VydA=="),
                                             m_.Base64("key_pub_spki.der")}) {
    KDX_SetLastError(0L);
    EXPECT_EQ(KDX_GetCertInfo(notACertificate, 1), "");
    EXPECT_EQ(KDX_GetLastError(), 20010);
  }
}

TEST_F(CertInfoTest, KeyUsageBitsOfBothBytes) {
  ca_.Issue("root", "key.pem", "/CN=K", "keyUsage = keyAgreement, decipherOnly", "ku");
  // The first byte of the bit string is the low byte of the number and the second is the high
  // byte: keyAgreement 8 + decipherOnly 128 * 256 = 32776. The second certificate stays within one
  // byte: keyCertSign 4 + cRLSign 2 = 6.
  EXPECT_EQ(KDX_GetCertInfo(m_.Base64("ku.der"), 38), "32776");
  ca_.Issue("root", "key.pem", "/CN=K", "keyUsage = keyCertSign, cRLSign", "ku2");
  EXPECT_EQ(KDX_GetCertInfo(m_.Base64("ku2.der"), 38), "6");
}

// "string_mask = default" in the factory's configuration leaves UTF8String out, so openssl stores
// these names as BMPString. The dump is checked first, because names stored as UTF-8 would pass
// the later comparisons without any conversion.
TEST_F(CertInfoTest, BmpStringNamesBecomeUtf8) {
  ca_.MakeAuthority("bmp_ca", "/CN=测试根证书");
  ca_.Issue("bmp_ca", "key.pem", "/CN=张三/O=Example", "basicConstraints = CA:FALSE", "bmp");
  // The names really are BMPStrings.
  std::string dump = qvtest::RunCommand("openssl asn1parse -inform DER -in '" + m_.Path("bmp.der") + "'");
  EXPECT_NE(dump.find("BMPSTRING"), std::string::npos) << dump;
  const std::string cert = m_.Base64("bmp.der");
  EXPECT_EQ(KDX_GetCertInfo(cert, 8), "测试根证书");
  EXPECT_EQ(KDX_GetCertInfo(cert, 23), "张三");
  EXPECT_EQ(KDX_GetCertInfo(cert, 4098), "CN=张三, O=Example");
}

TEST(CertInfoText, BmpBytesToUtf8) {
  struct Case {
    std::string utf16be;
    std::string utf8;
  };
  // The lengths are given because the inputs contain zero bytes, and "A" is a separate literal so
  // that it is not taken as another hex digit of the escape before it. The pair D840 DC00 gives
  // 0x10000 + (0x40 << 10) + 0 = 0x20000. A broken unit becomes one U+FFFD, and reading goes on
  // with the next unit, so the "A" after it survives.
  const std::vector<Case> cases = {
      {std::string("\x00" "A\x4e\x2d", 4), "A\xe4\xb8\xad"},
      {std::string("\xd8\x40\xdc\x00", 4), "\xf0\xa0\x80\x80"},       // surrogate pair: U+20000
      {std::string("\xdc\x00\x00" "A", 4), "\xef\xbf\xbd" "A"},        // lone low surrogate
      {std::string("\xd8\x40\x00" "A", 4), "\xef\xbf\xbd" "A"},        // high without low
      {std::string("\xd8\x40", 2), "\xef\xbf\xbd"},                    // high at the end
      {std::string("\x00" "A\x00", 3), "A\xef\xbf\xbd"},               // odd last byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvtest::Hex(c.utf16be));
    EXPECT_EQ(qv::rsa::BmpStringToUtf8(reinterpret_cast<const unsigned char*>(c.utf16be.data()),
                                       c.utf16be.size()),
              c.utf8);
  }
}

// Type 57 picks one code from a subject attribute and several extensions, and the issuer's name
// decides the order. Every source holds a different text, so the result tells which one was used.
// The "oca1" authority also has "xqca" in its name, yet it must follow the OCA1 order.
TEST_F(CertInfoTest, IdentityCodeByIssuer) {
  ca_.MakeAuthority("xqca", "/CN=XQCA Root");
  ca_.MakeAuthority("oca1", "/CN=xqca oca1");
  ca_.MakeAuthority("other", "/CN=Other CA");
  const std::string attr = "/CN=Holder/aliasedObjectName=ATTR-ID";
  const std::string ext3 = "1.2.156.10260.4.1.3 = DER:4558542D33";  // "EXT-3"
  const std::string ext4 = "1.2.156.10260.4.1.4 = DER:4558542D34";
  const std::string ext5 = "1.2.156.112573.5 = DER:4558542D350000";  // "EXT-5" and zeros
  struct Case {
    const char* authority;
    std::string subject;
    std::string extensions;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"xqca", attr, ext3, "ATTR-ID"},     // XQCA: the attribute wins
      {"xqca", "/CN=Holder", ext4, "EXT-4"},
      {"oca1", attr, ext3, "EXT-3"},       // OCA1 (any case): extensions first
      {"oca1", attr, "basicConstraints = CA:FALSE", "ATTR-ID"},
      {"other", attr, "basicConstraints = CA:FALSE", ""},  // others never use the attribute
      {"other", "/CN=Holder", ext5, "EXT-5"},
      {"other", "/CN=Holder", ext5 + "\n" + ext4, "EXT-4"},  // 4.1.4 comes before 112573.5
      {"other", "/CN=Holder", ext3 + "\n" + ext4, "EXT-3"},
      // The attribute is cut to 255 bytes.
      {"xqca", "/CN=Holder/aliasedObjectName=" + std::string(300, 'L'), ext3, std::string(255, 'L')},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.authority) + " " + c.subject + " " + c.extensions);
    // Separate names keep the files of every row; the first row's certificate, id0, is read again
    // after the loop.
    const std::string out = "id" + std::to_string(n++);
    ca_.Issue(c.authority, "key.pem", c.subject, c.extensions, out);
    EXPECT_EQ(KDX_GetCertInfo(m_.Base64(out + ".der"), 57), c.code);
  }
  // An attribute OpenSSL has no name for shows as its dotted identifier.
  EXPECT_EQ(KDX_GetCertInfo(m_.Base64("id0.der"), 4098), "CN=Holder, 2.5.4.1=ATTR-ID");
}

TEST_F(CertInfoTest, ValidityIsInclusiveAndFailsClosed) {
  struct Case {
    int64_t when;
    long result;
  };
  // Both ends count as valid, and one second outside either end gives 20019. The time 0 is not
  // compared as 1970, which lies before the start and would give 20019 too.
  for (const Case& c : std::vector<Case>{{kStart - 1, 20019}, {kStart, 0}, {kEnd, 0},
                                         {kEnd + 1, 20019}, {0, 0}}) {
    SCOPED_TRACE(c.when);
    EXPECT_EQ(KDX_CheckCertVaild(leaf_, c.when), c.result);
  }
  EXPECT_EQ(KDX_CheckCertVaild("", 0), 20010);
  EXPECT_EQ(KDX_CheckCertVaild("AAAA", kStart), 20010);

  // A start or end time that cannot be read, or whose month is 13: not valid at any moment,
  // and no text.
  const std::string der = m_.Bytes("leaf.der");
  // Each replacement is as long as the text it replaces, so the DER lengths still fit and the
  // certificate still parses. That is why the result is 20019 and not 20010, the code for
  // something that is no certificate.
  for (const auto& [good, bad] : std::vector<std::pair<std::string, std::string>>{
           {"250301080000Z", "25030108000AZ"}, {"20550101000000Z", "2055010100000AZ"},
           {"250301080000Z", "251301080000Z"}}) {
    SCOPED_TRACE(bad);
    std::string patched = der;
    size_t at = patched.find(good);
    ASSERT_NE(at, std::string::npos);
    patched.replace(at, good.size(), bad);
    const std::string cert = KDX_Base64Encode(patched);
    // This moment is within the unpatched validity, so only the damaged date can cause the
    // refusal.
    EXPECT_EQ(KDX_CheckCertVaild(cert, kStart + 100), 20019);
    // A 13-character date is the UTCTime start, read by type 17; the 15-character one is the end,
    // read by type 18.
    EXPECT_EQ(KDX_GetCertInfo(cert, good.size() == 13 ? 17 : 18), "");
  }
}

// A notBefore one second before the epoch (1969-12-31 23:59:59 UTC, the count -1) is a moment
// like any other: shown as local time in every zone, and a certificate that is valid from then.
// KDX_GetTimeFromASN1 gives that count itself, -1.
TEST_F(CertInfoTest, StartOneSecondBeforeTheEpochIsReadable) {
  // In a UTCTime the years 50 to 99 belong to the 1900s, so 69 means 1969. The resulting count of
  // -1 is also what C time functions return on failure, so code that takes it for an error would
  // fail here.
  ca_.Issue("root", "key.pem", "/CN=Early", "basicConstraints = CA:FALSE", "early",
            "691231235959Z", "20550101000000Z");
  const std::string cert = m_.Base64("early.der");
  struct Zone {
    const char* tz;
    const char* start;
  };
  for (const Zone& z : {Zone{"UTC0", "1969-12-31 23:59:59"}, Zone{"CST-8", "1970-01-01 07:59:59"},
                        Zone{"EST5", "1969-12-31 18:59:59"}}) {
    SCOPED_TRACE(z.tz);
    setenv("TZ", z.tz, 1);
    tzset();
    EXPECT_EQ(KDX_GetCertInfo(cert, 17), z.start);
    // The end is midnight UTC: eight hours ahead it is 08:00 the same day, five hours behind it is
    // 19:00 on the last day of 2054.
    EXPECT_EQ(KDX_GetCertInfo(cert, 18), std::string(z.tz[0] == 'C' ? "2055-01-01 08:00:00"
                                                      : z.tz[0] == 'E' ? "2054-12-31 19:00:00"
                                                                       : "2055-01-01 00:00:00"));
  }
  struct Case {
    int64_t when;
    long result;
  };
  for (const Case& c : std::vector<Case>{{-2, 20019}, {-1, 0}, {1, 0}, {0, 0}, {kEnd, 0},
                                         {kEnd + 1, 20019}}) {
    SCOPED_TRACE(c.when);
    EXPECT_EQ(KDX_CheckCertVaild(cert, c.when), c.result);
  }
  const std::string der = m_.Bytes("early.der");
  // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a pointer of its
  // own.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(x, nullptr);
  // The returned time belongs to the certificate and must be read before X509_free.
  EXPECT_EQ(KDX_GetTimeFromASN1(X509_get0_notBefore(x)), -1);
  X509_free(x);
}

}  // namespace
