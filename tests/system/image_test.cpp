// Tests of images: PNG, JPEG, GIF and BMP bytes converted to BMP files and to fitted bitmaps.
#include "qvutils/image.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "qvutils/byte_text.h"
#include "support/temp_dir.h"

namespace {

// One pixel in the order the decoder delivers it. BMP data stores blue first, so the builders and
// checks for that format swap the order.
struct Rgba {
  uint8_t r, g, b, a;
};

void Collect(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::vector<uint8_t> Solid(int w, int h, Rgba c) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
  return pixels;
}

std::string Png(int w, int h, const std::vector<uint8_t>& rgba, int channels = 4) {
  std::vector<uint8_t> packed;
  for (size_t i = 0; i < rgba.size(); i += 4) packed.insert(packed.end(), rgba.begin() + i, rgba.begin() + i + channels);
  std::string out;
  stbi_write_png_to_func(Collect, &out, w, h, channels, packed.data(), w * channels);
  return out;
}
// An RGB PNG whose pixels of one colour are transparent (a tRNS chunk before the image data).
std::string PngWithColourKey(int w, int h, const std::vector<uint8_t>& rgba, Rgba key) {
  std::string png = Png(w, h, rgba, 3);
  std::string chunk = std::string("tRNS") + std::string{0, char(key.r), 0, char(key.g), 0, char(key.b)};
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  std::string framed = std::string{0, 0, 0, 6} + chunk;
  for (int shift = 24; shift >= 0; shift -= 8) framed.push_back(char((crc >> shift) & 0xFF));
  png.insert(png.find("IDAT") - 4, framed);
  return png;
}
// A 5 x 3 JPEG of the colour {200, 40, 90}, made once with stb_image_write at quality 95.
std::string Jpeg() { return qvtest::ReadFile(std::string(QV_TEST_SOURCE_DIR) + "/system/data/solid_200_40_90.jpg"); }
std::string Bmp(int w, int h, Rgba c) {
  std::string out;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {c.r, c.g, c.b});
  stbi_write_bmp_to_func(Collect, &out, w, h, 3, rgb.data());
  return out;
}
// A GIF of one colour: a four-entry palette and LZW codes of three bits (a clear code before
// every pixel keeps the code width fixed).
std::string Gif(int w, int h, Rgba c) {
  std::string g = "GIF89a";
  auto le16 = [&](int v) { g.push_back(char(v & 0xFF)), g.push_back(char(v >> 8)); };
  le16(w), le16(h);
  g += std::string("\x81\x00\x00", 3);  // global table of 4 colours
  g += {char(c.r), char(c.g), char(c.b), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  g += ",";
  le16(0), le16(0), le16(w), le16(h);
  g.push_back('\0');
  g.push_back('\x02');  // minimum code size
  std::string data;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t code) {
    bits |= code << count;
    count += 3;
    while (count >= 8) data.push_back(char(bits & 0xFF)), bits >>= 8, count -= 8;
  };
  for (int i = 0; i < w * h; ++i) put(4), put(0);
  put(5);
  if (count) data.push_back(char(bits & 0xFF));
  for (size_t at = 0; at < data.size(); at += 255) {
    std::string block = data.substr(at, 255);
    g.push_back(char(block.size()));
    g += block;
  }
  g.push_back('\0');
  g += ";";
  return g;
}

uint32_t Le32(const std::string& b, size_t at) {
  // Each char is made unsigned first; otherwise a byte of 0x80 or more could be sign-extended and
  // spoil the higher bytes.
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

// Every input must end as an uncompressed top-down BMP with a 54-byte header, at 32 bits when the
// picture has alpha and at 24 bits otherwise. Only the JPEG needs a tolerance, as its compression
// is lossy.
TEST(Image, EveryFormatBecomesABmpFileOfItsSizeAndColour) {
  qvtest::TempDir dir;
  const Rgba colour = {200, 40, 90, 255};
  struct Case {
    const char* why;
    std::string bytes;
    int bits;
    int tolerance;
  };
  const Case cases[] = {
      {"PNG", Png(5, 3, Solid(5, 3, colour), 3), 24, 0},
      {"PNG with alpha", Png(5, 3, Solid(5, 3, {200, 40, 90, 128})), 32, 0},
      {"JPEG", Jpeg(), 24, 8},
      {"GIF", Gif(5, 3, colour), 24, 0},
      {"BMP", Bmp(5, 3, colour), 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string path = dir / "out.png";  // the extension does not matter
    std::string bytes = c.bytes;
    ASSERT_TRUE(SavePNGToBMP(std::wstring(path.begin(), path.end()), bytes.data(), static_cast<int>(bytes.size())));
    std::string bmp = qvtest::ReadFile(path);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 18), 5u);
    // The negative height marks the rows as stored from the top, so the loop below can use y
    // directly as the row number.
    EXPECT_EQ(static_cast<int32_t>(Le32(bmp, 22)), -3);
    // These four bytes hold the plane count in the low half and the bits per pixel in the high
    // half.
    EXPECT_EQ(Le32(bmp, 26) >> 16, static_cast<uint32_t>(c.bits));
    // Five pixels take 20 bytes at 32 bits. At 24 bits they take 15, padded to 16, which makes the
    // file 54 + 48 = 102 bytes long.
    size_t row = c.bits == 32 ? 20 : 16;
    ASSERT_EQ(bmp.size(), 54 + 3 * row);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        size_t at = 54 + y * row + x * (c.bits / 8);
        EXPECT_TRUE(Near(uint8_t(bmp[at]), colour.b, c.tolerance) && Near(uint8_t(bmp[at + 1]), colour.g, c.tolerance) &&
                    Near(uint8_t(bmp[at + 2]), colour.r, c.tolerance))
            << x << "," << y;
        // The alpha is stored unchanged and the colour is not multiplied by it, since the exact
        // comparison above also holds for the half-transparent PNG.
        if (c.bits == 32) {
          EXPECT_EQ(uint8_t(bmp[at + 3]), 128);
        }
      }
    }
  }
}

TEST(Image, ColourKeyedTransparencyKeepsItsAlpha) {
  qvtest::TempDir dir;
  std::vector<uint8_t> pixels = Solid(2, 1, {10, 20, 30, 255});
  pixels[4] = 200, pixels[5] = 40, pixels[6] = 90;  // the second pixel keeps its colour
  std::string png = PngWithColourKey(2, 1, pixels, {10, 20, 30, 255});
  std::string path = dir / "keyed.bmp";
  ASSERT_TRUE(SavePNGToBMP(std::wstring(path.begin(), path.end()), png.data(), static_cast<int>(png.size())));
  std::string bmp = qvtest::ReadFile(path);
  ASSERT_EQ(bmp.size(), 54u + 8u);
  EXPECT_EQ(Le32(bmp, 26) >> 16, 32u);
  // The keyed pixel keeps its colour and only its alpha becomes 0; the other one gets 255. Both
  // are stored blue first.
  EXPECT_EQ(bmp.substr(54, 8), (std::string{30, 20, 10, 0, 90, 40, char(200), char(255)}));

  // The same picture drawn as a bitmap shows white where the key matched. The caller owns the
  // result and releases it with DeleteObject.
  auto* bitmap = static_cast<QVBitmap*>(KDX_GenBmp(KDX_Base64Encode(png), 2, 1, 0));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bitmap->bits), 3), std::string(3, char(255)));
  DeleteObject(bitmap);
}

// Each refusal must also leave no output behind, so the path is checked after every case.
TEST(Image, BytesThatNoDecoderTakesWriteNothing) {
  qvtest::TempDir dir;
  std::string path = dir / "out.bmp";
  std::wstring wide(path.begin(), path.end());
  std::string png = Png(4, 4, Solid(4, 4, {1, 2, 3, 255}));
  struct Case {
    const char* why;
    std::string bytes;
    int size;
  };
  std::string huge_header = png;
  huge_header[16] = 0x7F;  // width 2^31-ish in the IHDR chunk
  const Case cases[] = {
      {"text", "not an image at all", 19},
      {"cut PNG", png.substr(0, 40), 40},
      {"size below the data", png, 0},
      {"negative size", png, -5},
      {"oversized dimensions", huge_header, static_cast<int>(huge_header.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = c.bytes;
    EXPECT_FALSE(SavePNGToBMP(wide, bytes.data(), c.size));
    EXPECT_FALSE(qvtest::PathExists(path));
  }
  EXPECT_FALSE(SavePNGToBMP(wide, nullptr, 10));
  // An existing file is replaced by a good image and kept by a bad one.
  qvtest::WriteFile(path, "old");
  std::string garbage = "garbage";
  // The old contents must survive a failed conversion. Opening the output for writing before the
  // image has been decoded would break this.
  EXPECT_FALSE(SavePNGToBMP(wide, garbage.data(), 7));
  EXPECT_EQ(qvtest::ReadFile(path), "old");
  EXPECT_TRUE(SavePNGToBMP(wide, png.data(), static_cast<int>(png.size())));
  EXPECT_EQ(qvtest::ReadFile(path).substr(0, 2), "BM");
}

// The pixel of a bitmap as {b, g, r}.
std::string Pixel(const QVBitmap* bitmap, int x, int y) {
  // Rows run from the top, stride bytes apart, with four bytes per pixel. The fourth byte is left
  // out here and compared separately.
  const unsigned char* p = bitmap->bits + y * bitmap->stride + x * 4;
  return std::string{char(p[0]), char(p[1]), char(p[2])};
}

// The picture keeps its proportions and touches at least one pair of edges. For 200 x 100 in a 100
// x 100 box the scale is 0.5, giving 100 x 50 with (100 - 50) / 2 = 25 white rows above. A size of
// 80 first reduces the box to 80 x 80, and a size of zero or less sets no cap.
TEST(Image, GenBmpFitsThePictureCentredOnWhite) {
  const std::string red = {0, 0, char(255)}, white(3, char(255));
  struct Case {
    const char* why;
    int pw, ph, width, height, size;
    int expectW, expectH;
    // The rectangle that the picture covers; its right and lower edges are exclusive, and
    // everything outside must be white.
    int drawnX, drawnY, drawnW, drawnH;
  };
  const Case cases[] = {
      {"wide picture, no cap", 200, 100, 100, 100, 0, 100, 100, 0, 25, 100, 50},
      {"size caps both edges", 200, 100, 100, 100, 80, 80, 80, 0, 20, 80, 40},
      {"small picture is enlarged", 50, 50, 100, 200, 0, 100, 200, 0, 50, 100, 100},
      {"tall picture", 30, 90, 90, 90, -1, 90, 90, 30, 0, 30, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string png = Png(c.pw, c.ph, Solid(c.pw, c.ph, {255, 0, 0, 255}));
    auto* bitmap = static_cast<QVBitmap*>(KDX_GenBmp(KDX_Base64Encode(png), c.width, c.height, c.size));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, c.expectW);
    EXPECT_EQ(bitmap->height, c.expectH);
    EXPECT_EQ(bitmap->stride, c.expectW * 4);
    for (int y = 0; y < bitmap->height; ++y) {
      for (int x = 0; x < bitmap->width; ++x) {
        bool inside = x >= c.drawnX && x < c.drawnX + c.drawnW && y >= c.drawnY && y < c.drawnY + c.drawnH;
        // An exact comparison, so scaling must not blend the picture with the white around it,
        // even at the border.
        ASSERT_EQ(Pixel(bitmap, x, y), inside ? red : white) << x << "," << y;
        ASSERT_EQ(bitmap->bits[y * bitmap->stride + x * 4 + 3], 255);
      }
    }
    DeleteObject(bitmap);
  }
  DeleteObject(nullptr);
}

TEST(Image, GenBmpShowsTransparencyAsWhiteAndRefusesBadInput) {
  std::vector<uint8_t> half = Solid(4, 4, {0, 0, 255, 255});
  // Only the alpha of the first eight pixels changes and their blue stays, so a conversion that
  // ignored alpha would show blue instead of white.
  for (int i = 0; i < 8; ++i) half[i * 4 + 3] = 0;  // top two rows transparent
  auto* bitmap = static_cast<QVBitmap*>(KDX_GenBmp(KDX_Base64Encode(Png(4, 4, half)), 4, 4, 0));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Pixel(bitmap, 1, 0), std::string(3, char(255)));
  EXPECT_EQ(Pixel(bitmap, 1, 3), (std::string{char(255), 0, 0}));
  DeleteObject(bitmap);

  // The picture itself is valid, so the refusals that use it come from the requested size. The
  // last one would need 40,000,000,000 bytes at four per pixel.
  std::string png = KDX_Base64Encode(Png(4, 4, Solid(4, 4, {1, 2, 3, 255})));
  EXPECT_EQ(KDX_GenBmp("this is not base64 of an image", 10, 10, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp("", 10, 10, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp(png, 0, 10, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp(png, 10, -3, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp(png, 100000, 100000, 0), nullptr);
}

}  // namespace
