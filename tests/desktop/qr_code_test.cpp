// Tests of QR codes: the BMP layout, and the symbol checked against zbarimg and qrencode's own output.
#include "qvutils/qr_code.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "qvutils/byte_text.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

uint32_t Le32(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The picture's modules as qrencode's ASCII form: "##" dark, "  " light, a line per module row.
std::string ModulesAsAscii(const std::string& bmp) {
  int32_t width = static_cast<int32_t>(Le32(bmp, 18));
  size_t row = static_cast<size_t>(width) * 3;
  std::string ascii;
  for (int32_t my = 0; my < width / 8; ++my) {
    for (int32_t mx = 0; mx < width / 8; ++mx) {
      size_t at = 54 + static_cast<size_t>(my * 8 + 4) * row + static_cast<size_t>(mx * 8 + 4) * 3;
      ascii += bmp[at] == '\0' ? "##" : "  ";
    }
    ascii += "\n";
  }
  return ascii;
}

TEST(QrCode, ShortTextGivesAVersionOneSymbolInTheExactBmpLayout) {
  std::string out;
  ASSERT_EQ(KDX_Qrencode("hello", out), 1);
  EXPECT_EQ(out.size(), 135496u);
  std::string bmp = KDX_Base64Decode(out);
  ASSERT_EQ(bmp.size(), 101622u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 184u);
  EXPECT_EQ(static_cast<int32_t>(Le32(bmp, 22)), -184);
  EXPECT_EQ(Le32(bmp, 26), 1u | (24u << 16));  // planes, bits per pixel
  for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(Le32(bmp, at), 0u) << at;

  const size_t row = 552;
  auto pixel = [&](int x, int y) { return bmp.substr(54 + y * row + x * 3, 3); };
  for (int i = 0; i < 184; ++i) {
    for (int edge = 0; edge < 8; ++edge) {
      ASSERT_EQ(pixel(i, edge), "\xFF\xFF\xFF") << "top border " << i;
      ASSERT_EQ(pixel(edge, i), "\xFF\xFF\xFF") << "left border " << i;
      ASSERT_EQ(pixel(183 - edge, i), "\xFF\xFF\xFF") << "right border " << i;
      ASSERT_EQ(pixel(i, 183 - edge), "\xFF\xFF\xFF") << "bottom border " << i;
    }
  }
  // Finder patterns: 56-pixel dark squares 8 pixels in from three corners (outer ring corners).
  for (auto [x, y] : {std::pair{8, 8}, {8 + 55, 8 + 55}, {184 - 9, 8}, {184 - 9 - 55, 8 + 55}, {8, 184 - 9}}) {
    EXPECT_EQ(pixel(x, y), std::string(3, '\0')) << x << "," << y;
  }
}

TEST(QrCode, SymbolMatchesQrencodeAndDecodesBackWithZbar) {
  qvtest::TempDir dir;
  struct Case {
    const char* why;
    std::string text;
  };
  const Case cases[] = {
      {"mixed case link", "https://example.test/Sign?id=AbC123&x=1"},
      {"digits only", "0123456789012345"},
      {"UTF-8 bytes", "\xE4\xB8\xAD\xE6\x96\x87 text"},
      {"long text needs a bigger version", std::string(300, 'q') + "END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string out;
    ASSERT_EQ(KDX_Qrencode(c.text, out), 1);
    std::string bmp = KDX_Base64Decode(out);
    std::string input = dir / "text.txt";
    qvtest::WriteFile(input, c.text);
    int status = -1;
    std::string expected = qvtest::RunCommand("qrencode -l H -m 1 -t ASCII -r " + input, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ModulesAsAscii(bmp), expected);

    std::string picture = dir / "code.bmp";
    qvtest::WriteFile(picture, bmp);
    std::string decoded = qvtest::RunCommand("zbarimg --quiet --raw -Sbinary " + picture + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(decoded, c.text);
  }

  std::string upper, lower;
  ASSERT_EQ(KDX_Qrencode("ABCDEF", upper), 1);
  ASSERT_EQ(KDX_Qrencode("abcdef", lower), 1);
  EXPECT_NE(upper, lower);
}

TEST(QrCode, TextTooLongForAnySymbolGivesZeroLeavesOutAloneAndLogsAtDebugLevel) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  std::string out = "unchanged";
  EXPECT_EQ(KDX_Qrencode(std::string(1300, 'x'), out), 0);
  EXPECT_EQ(out, "unchanged");
  ASSERT_EQ(KDX_Qrencode("fits", out), 1);

  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  size_t at = log.find("[debug] <qrencode\\qvqrencode [");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find("] - Qrencode> <\"QRcode_encodeString NULL returned\">", at), std::string::npos) << log;
  EXPECT_EQ(log.find("qvqrencode", log.find('\n', at)), std::string::npos) << "only the failure is logged";
}

}  // namespace
