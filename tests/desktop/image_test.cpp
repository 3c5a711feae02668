// Tests of images: PNG, JPEG, GIF and BMP bytes converted to BMP files and to fitted bitmaps, and
// damaged or hostile files refused.
#include "qvutils/image.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "desktop/image_decode.h"
#include "qvutils/byte_text.h"
#include "support/temp_dir.h"

namespace {

// The member order is the byte order of decoded pixels. The BMP helpers swap it to blue, green,
// red when they write.
struct Rgba {
  uint8_t r, g, b, a;
};

// Pixels are packed without row padding, so pixel (x, y) starts at byte (y * w + x) * 4; Png
// relies on that layout.
std::vector<uint8_t> Solid(int w, int h, Rgba c) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
  return pixels;
}

void CollectPng(png_structp png, png_bytep data, size_t size) {
  // The io pointer is the string that PngOf registers with png_set_write_fn, and libpng calls this
  // several times for one image, hence append.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}

// A PNG of raw rows as libpng writes them: any colour type, depth and interlace; the palette
// and tRNS entries go in as given.
struct PngSpec {
  int width, height, colourType, depth;
  bool interlaced;
  // Rows hold samples as PNG stores them: below 8 bits several pixels share a byte, highest bits
  // first, so 0b00011000 at depth 2 is the indices 0, 1, 2 and a spare 0. At depth 16 the high
  // byte comes first.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette = {};
  std::vector<uint8_t> transparency = {};
};
std::string PngOf(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // On an error libpng's default handler jumps back to this point, and the write struct is freed
  // here as on the normal path. ADD_FAILURE is used because the fatal macros return void, which a
  // function returning a string cannot do.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng refused the test image";
    return "";
  }
  png_set_write_fn(png, &out, CollectPng, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes the chunks that
  // precede the image data.
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.transparency.empty()) {
    // The last argument, a single transparent colour, is null, so only per-entry palette alpha can
    // be given this way. PngWithColourKey builds the other form by hand.
    png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const auto& row : spec.rows) rows.push_back(const_cast<png_bytep>(row.data()));
  // Makes all seven passes itself for an interlaced image, so the spec lists whole rows from top
  // to bottom in either case.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit RGB (channels 3) or RGBA (channels 4) PNG of RGBA pixels.
std::string Png(int w, int h, const std::vector<uint8_t>& rgba, int channels = 4) {
  PngSpec spec{w, h, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, 8, false, {}};
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &rgba[static_cast<size_t>(y) * w * 4];
    spec.rows.emplace_back();
    // Copies the first `channels` bytes of each four-byte pixel, so with 3 the alpha byte is
    // dropped.
    for (int x = 0; x < w; ++x) spec.rows.back().insert(spec.rows.back().end(), row + x * 4, row + x * 4 + channels);
  }
  return PngOf(spec);
}

// The big-endian 32-bit number written at `at`.
void PutBe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}
// The PNG with its IHDR size changed and the chunk's CRC made right again.
std::string WithPngSize(std::string png, uint32_t width, uint32_t height) {
  // After the 8-byte signature come the chunk length at 8, the type "IHDR" at 12, the width at 16,
  // the height at 20 and the CRC at 29. The CRC covers type and data, 4 + 13 = 17 bytes from
  // offset 12. Were it left stale, a decoder could refuse the file for its checksum and the size
  // limits would go untested.
  PutBe32(png, 16, width);
  PutBe32(png, 20, height);
  PutBe32(png, 29, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
  return png;
}

// An RGB PNG whose pixels of one colour are transparent (a tRNS chunk before the image data).
std::string PngWithColourKey(int w, int h, const std::vector<uint8_t>& rgba, Rgba key) {
  std::string png = Png(w, h, rgba, 3);
  // For an RGB image tRNS holds three 16-bit big-endian samples, so at 8 bits each one is a zero
  // byte and the value: six bytes, the length put in front below. The braced strings keep their
  // zero bytes, which a C string literal would cut at.
  std::string chunk = std::string("tRNS") + std::string{0, char(key.r), 0, char(key.g), 0, char(key.b)};
  // The CRC takes in the chunk's type and data but not its length, so it is computed before the
  // length is added.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  std::string framed = std::string{0, 0, 0, 6} + chunk;
  for (int shift = 24; shift >= 0; shift -= 8) framed.push_back(char((crc >> shift) & 0xFF));
  // find gives the position of the type name; the chunk itself begins four bytes earlier with its
  // length, and the new chunk has to go in front of that.
  png.insert(png.find("IDAT") - 4, framed);
  return png;
}

// A 5 x 3 JPEG of the colour {200, 40, 90} at quality 95, kept as a file.
std::string Jpeg() { return qvtest::ReadFile(std::string(QV_TEST_SOURCE_DIR) + "/desktop/data/solid_200_40_90.jpg"); }

// A JPEG of one sample value per component, from libjpeg (CMYK gets Adobe's marker).
std::string JpegOf(int w, int h, J_COLOR_SPACE space, std::vector<uint8_t> samples) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The standard error manager ends the process when libjpeg reports an error, so there is no
  // failure path to handle here.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one and enlarges it as needed. Destroying the
  // compressor does not release it, so it is freed after the copy into out.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = static_cast<int>(samples.size());
  info.in_color_space = space;
  // The defaults are derived from in_color_space, so that has to be set first. They also reset the
  // quality, so jpeg_set_quality has to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), samples.begin(), samples.end());
  // The same row is written for each line; jpeg_write_scanlines advances next_scanline, which ends
  // the loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Writes the low `bytes` bytes, lowest first. Signed values are cast by the caller and come out in
// two's complement: a height of -3 becomes FD FF FF FF.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A BMP put together field by field, so that a test can state any header it likes. Rows are
// given in file order, unpadded; the builder pads them.
struct BmpSpec {
  // A negative height marks rows stored from the top down; with a positive one the first row given
  // is the bottom of the picture.
  int32_t width, height;
  int bits;
  std::vector<std::vector<uint8_t>> rows;
  uint32_t compression = 0;
  std::vector<uint32_t> masks = {};  // after a 40-byte header, or inside a longer one
  std::vector<Rgba> palette = {};
  uint32_t infoSize = 40;
  uint32_t coloursUsed = 0;
};
std::string BmpOf(const BmpSpec& spec) {
  std::string info;
  PutLe(info, spec.infoSize, 4);
  PutLe(info, static_cast<uint32_t>(spec.width), 4);
  PutLe(info, static_cast<uint32_t>(spec.height), 4);
  PutLe(info, 1, 2);
  PutLe(info, static_cast<uint32_t>(spec.bits), 2);
  PutLe(info, spec.compression, 4);
  for (int i = 0; i < 3; ++i) PutLe(info, 0, 4);  // image size, resolutions
  PutLe(info, spec.coloursUsed, 4);
  PutLe(info, 0, 4);
  for (uint32_t mask : spec.masks) PutLe(info, mask, 4);
  // Fills a long header up to its stated size and never shortens. Three masks after a 40-byte
  // header make info 52 bytes while its size field still says 40; with infoSize 124 the masks lie
  // inside the header and zeros fill the rest.
  info.resize(std::max<size_t>(info.size(), spec.infoSize), '\0');
  for (const Rgba& c : spec.palette) info += {char(c.b), char(c.g), char(c.r), 0};
  std::string pixels;
  for (const auto& row : spec.rows) {
    pixels.append(row.begin(), row.end());
    // Rounding the whole buffer pads just the newest row, because the rows before it already ended
    // on a multiple of four: 15 bytes become 16.
    pixels.resize((pixels.size() + 3) / 4 * 4, '\0');
  }
  std::string out = "BM";
  // The file header is 14 bytes: "BM", the file size, four reserved bytes and the offset of the
  // pixels, which follow the info header, masks and palette.
  PutLe(out, static_cast<uint32_t>(14 + info.size() + pixels.size()), 4);
  PutLe(out, 0, 4);
  PutLe(out, static_cast<uint32_t>(14 + info.size()), 4);
  return out + info + pixels;
}
// A bottom-up 24-bit BMP of one colour.
std::string Bmp(int w, int h, Rgba c) {
  std::vector<uint8_t> row;
  for (int x = 0; x < w; ++x) row.insert(row.end(), {c.b, c.g, c.r});
  return BmpOf({w, h, 24, std::vector<std::vector<uint8_t>>(static_cast<size_t>(h), row)});
}

// A GIF with a palette of 2 or 4 colours and LZW codes of three bits (a clear code before every
// pixel keeps the code width fixed). Indices are given in the order they are stored.
struct GifSpec {
  int screenWidth, screenHeight;
  int left, top, width, height;
  std::vector<Rgba> palette;
  std::vector<uint8_t> indices;
  // Any negative value leaves out the graphic control block, so the file names no transparent
  // colour.
  int transparent = -1;
  bool interlaced = false;
};
std::string GifOf(const GifSpec& spec) {
  std::string g = "GIF89a";
  auto le16 = [&](int v) { g.push_back(char(v & 0xFF)), g.push_back(char((v >> 8) & 0xFF)); };
  le16(spec.screenWidth), le16(spec.screenHeight);
  // The top bit announces a global palette, and the low three bits n stand for 2^(n+1) entries: 0
  // for two colours, 1 for four. A palette of another size would not match the flag.
  g.push_back(char(0x80 | (spec.palette.size() == 4 ? 1 : 0)));
  g += std::string("\x00\x00", 2);
  for (const Rgba& c : spec.palette) g += {char(c.r), char(c.g), char(c.b)};
  if (spec.transparent >= 0) g += {'!', char(0xF9), 4, 1, 0, 0, char(spec.transparent), 0};
  g += ",";
  le16(spec.left), le16(spec.top), le16(spec.width), le16(spec.height);
  g.push_back(spec.interlaced ? '\x40' : '\0');
  g.push_back('\x02');  // minimum code size
  std::string data;
  uint32_t bits = 0;
  int count = 0;
  // Packs three-bit codes from the lowest bit up. One pixel of index 1 gives the codes 4, 1, 5,
  // that is 4 + (1 << 3) + (5 << 6) = 0x14C, stored as 4C 01.
  auto put = [&](uint32_t code) {
    bits |= code << count;
    count += 3;
    while (count >= 8) data.push_back(char(bits & 0xFF)), bits >>= 8, count -= 8;
  };
  // With a minimum code size of 2, code 4 clears the table and 5 ends the data. Clearing before
  // each pixel keeps the table from growing, so three bits stay enough; indices have to be below
  // 4.
  for (uint8_t index : spec.indices) put(4), put(index);
  put(5);
  if (count) data.push_back(char(bits & 0xFF));
  // Image data is cut into blocks of at most 255 bytes, each led by its length; the zero byte
  // after the loop ends the series.
  for (size_t at = 0; at < data.size(); at += 255) {
    std::string block = data.substr(at, 255);
    g.push_back(char(block.size()));
    g += block;
  }
  g.push_back('\0');
  g += ";";
  return g;
}
// A GIF of one colour.
std::string Gif(int w, int h, Rgba c) {
  return GifOf({w, h, 0, 0, w, h, {c, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
                std::vector<uint8_t>(static_cast<size_t>(w * h), 0)});
}

uint32_t Le32(const std::string& b, size_t at) {
  // Each byte goes through uint8_t because plain char may be signed: FF would otherwise widen to
  // -1 and spoil the higher bytes.
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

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
    // The table is const, and a copy provides the writable pointer that is passed to SavePNGToBMP.
    std::string bytes = c.bytes;
    ASSERT_TRUE(SavePNGToBMP(std::wstring(path.begin(), path.end()), bytes.data(), static_cast<int>(bytes.size())));
    std::string bmp = qvtest::ReadFile(path);
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 18), 5u);
    // The negative height says that rows are stored from the top down, which is why y needs no
    // flipping in the loop below.
    EXPECT_EQ(static_cast<int32_t>(Le32(bmp, 22)), -3);
    // The 32 bits at offset 26 hold the plane count in the low half and the bits per pixel in the
    // high half.
    EXPECT_EQ(Le32(bmp, 26) >> 16, static_cast<uint32_t>(c.bits));
    // Rows are padded to four bytes: 5 * 3 = 15 becomes 16, and 5 * 4 = 20 needs none. With 14 +
    // 40 header bytes the files are 102 and 114 bytes long.
    size_t row = c.bits == 32 ? 20 : 16;
    ASSERT_EQ(bmp.size(), 54 + 3 * row);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        size_t at = 54 + y * row + x * (c.bits / 8);
        EXPECT_TRUE(Near(uint8_t(bmp[at]), colour.b, c.tolerance) && Near(uint8_t(bmp[at + 1]), colour.g, c.tolerance) &&
                    Near(uint8_t(bmp[at + 2]), colour.r, c.tolerance))
            << x << "," << y;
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
  // Bytes 4 to 6 are the red, green and blue of the second pixel, which thereby differs from the
  // key colour and stays opaque.
  pixels[4] = 200, pixels[5] = 40, pixels[6] = 90;  // the second pixel keeps its colour
  std::string png = PngWithColourKey(2, 1, pixels, {10, 20, 30, 255});
  std::string path = dir / "keyed.bmp";
  ASSERT_TRUE(SavePNGToBMP(std::wstring(path.begin(), path.end()), png.data(), static_cast<int>(png.size())));
  std::string bmp = qvtest::ReadFile(path);
  ASSERT_EQ(bmp.size(), 54u + 8u);
  EXPECT_EQ(Le32(bmp, 26) >> 16, 32u);
  // Stored blue first: the keyed pixel has alpha 0 but keeps its colour 30, 20, 10, and the other
  // one is opaque.
  EXPECT_EQ(bmp.substr(54, 8), (std::string{30, 20, 10, 0, 90, 40, char(200), char(255)}));

  auto* bitmap = static_cast<QVBitmap*>(KDX_GenBmp(KDX_Base64Encode(png), 2, 1, 0));
  ASSERT_NE(bitmap, nullptr);
  // The bitmap shows the same keyed pixel as white, since transparent parts are laid over a white
  // ground.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bitmap->bits), 3), std::string(3, char(255)));
  DeleteObject(bitmap);
}

TEST(Image, BytesThatNoDecoderTakesWriteNothing) {
  qvtest::TempDir dir;
  std::string path = dir / "out.bmp";
  std::wstring wide(path.begin(), path.end());
  std::string png = Png(4, 4, Solid(4, 4, {1, 2, 3, 255}));
  struct Case {
    const char* why;
    std::string bytes;
    // Passed separately from the bytes, so that zero and negative sizes can be tried with an
    // otherwise good PNG.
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
    // The cases share one path, so a file left behind by any refused input would be noticed here.
    EXPECT_FALSE(qvtest::PathExists(path));
  }
  EXPECT_FALSE(SavePNGToBMP(wide, nullptr, 10));
  // An existing file is replaced by a good image and kept by a bad one.
  qvtest::WriteFile(path, "old");
  std::string garbage = "garbage";
  EXPECT_FALSE(SavePNGToBMP(wide, garbage.data(), 7));
  EXPECT_EQ(qvtest::ReadFile(path), "old");
  EXPECT_TRUE(SavePNGToBMP(wide, png.data(), static_cast<int>(png.size())));
  EXPECT_EQ(qvtest::ReadFile(path).substr(0, 2), "BM");
}

// The pixel of a bitmap as {b, g, r}.
std::string Pixel(const QVBitmap* bitmap, int x, int y) {
  // Rows go from the top down, stride bytes apart, with four bytes per pixel and blue first.
  const unsigned char* p = bitmap->bits + y * bitmap->stride + x * 4;
  return std::string{char(p[0]), char(p[1]), char(p[2])};
}

TEST(Image, GenBmpFitsThePictureCentredOnWhite) {
  const std::string red = {0, 0, char(255)}, white(3, char(255));
  struct Case {
    const char* why;
    int pw, ph, width, height, size;
    int expectW, expectH;
    int drawnX, drawnY, drawnW, drawnH;
  };
  // The picture keeps its proportions and fills the box in one direction. 200 x 100 in 100 x 100
  // is halved to 100 x 50 and starts at y (100 - 50) / 2 = 25. A size of 80 first reduces the box
  // to 80 x 80, giving 80 x 40 at y 20. 50 x 50 in 100 x 200 doubles to 100 x 100 at y 50. Sizes 0
  // and -1 set no cap.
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
        // The source is one solid colour, so scaling must give exact values and a sharp border.
        // ASSERT stops at the first wrong pixel instead of reporting thousands.
        ASSERT_EQ(Pixel(bitmap, x, y), inside ? red : white) << x << "," << y;
        ASSERT_EQ(bitmap->bits[y * bitmap->stride + x * 4 + 3], 255);
      }
    }
    EXPECT_NE(DeleteObject(bitmap), 0);
  }
  // A pointer of the declared type binds: the result tells whether a bitmap was released.
  int (*const deleteObject)(void*) = &DeleteObject;
  EXPECT_EQ(deleteObject(nullptr), 0);
}

TEST(Image, GenBmpShowsTransparencyAsWhiteAndRefusesBadInput) {
  std::vector<uint8_t> half = Solid(4, 4, {0, 0, 255, 255});
  // Eight pixels are two rows of four; index i * 4 + 3 is the alpha byte. The blue stays in the
  // transparent pixels, so ignoring alpha would show blue where white is expected.
  for (int i = 0; i < 8; ++i) half[i * 4 + 3] = 0;  // top two rows transparent
  auto* bitmap = static_cast<QVBitmap*>(KDX_GenBmp(KDX_Base64Encode(Png(4, 4, half)), 4, 4, 0));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(Pixel(bitmap, 1, 0), std::string(3, char(255)));
  EXPECT_EQ(Pixel(bitmap, 1, 3), (std::string{char(255), 0, 0}));
  DeleteObject(bitmap);

  std::string png = KDX_Base64Encode(Png(4, 4, Solid(4, 4, {1, 2, 3, 255})));
  EXPECT_EQ(KDX_GenBmp("this is not base64 of an image", 10, 10, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp("", 10, 10, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp(png, 0, 10, 0), nullptr);
  EXPECT_EQ(KDX_GenBmp(png, 10, -3, 0), nullptr);
  // At four bytes a pixel this would take 40 GB, so the size has to be refused rather than
  // attempted; the product also exceeds 32 bits.
  EXPECT_EQ(KDX_GenBmp(png, 100000, 100000, 0), nullptr);
}

// The decoded pixels as {r, g, b, a} runs, for comparing with an expected picture.
std::vector<uint8_t> Pixels(std::initializer_list<Rgba> colours) {
  std::vector<uint8_t> out;
  for (const Rgba& c : colours) out.insert(out.end(), {c.r, c.g, c.b, c.a});
  return out;
}

TEST(Image, DecodersExpandEveryStoredFormToTopDownRgba) {
  const Rgba red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255}, clear = {0, 0, 0, 0};
  const Rgba white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
  // An Adam7 picture: 9 x 9 grey ramp, every pixel distinct, so a pass put in the wrong place shows.
  PngSpec interlaced{9, 9, PNG_COLOR_TYPE_GRAY, 8, true, {}};
  std::vector<uint8_t> ramp;
  for (int y = 0; y < 9; ++y) {
    interlaced.rows.emplace_back();
    for (int x = 0; x < 9; ++x) {
      // The values run from 0 to 80 without repeating.
      const uint8_t v = static_cast<uint8_t>(y * 9 + x);
      interlaced.rows.back().push_back(v);
      ramp.insert(ramp.end(), {v, v, v, 255});
    }
  }
  std::vector<uint8_t> ladder;  // the eight rows of a 1 x 8 GIF, row y of colour y % 4
  const std::vector<Rgba> four = {red, green, blue, white};
  // An interlaced GIF stores rows 0, 4, 2, 6, 1, 3, 5, 7. With row y in colour y % 4 the stored
  // indices are 0, 0, 2, 2, 1, 3, 1, 3, which is the list in the interlaced case below.
  for (int y = 0; y < 8; ++y) ladder.insert(ladder.end(), {four[y % 4].r, four[y % 4].g, four[y % 4].b, 255});
  struct Case {
    const char* why;
    std::string bytes;
    int width, height;
    // Tells whether the decoded picture really uses transparency, not whether the format could. A
    // GIF whose transparent index no pixel has gives false, as does a 32-bit BMP whose fourth
    // bytes are all zero; that one is then read as opaque.
    bool hasAlpha;
    std::vector<uint8_t> rgba;
    // Stays 0 for the lossless formats; only the JPEG cases allow a small difference.
    int tolerance = 0;
  };
  // Some values worked out: in 5-6-5 the bytes 00 80 are 0x8000, red 16 of 31, and 16 * 255 / 31
  // rounds to 132. The 4-bit bytes 10 10 are the indices 1, 0, 1 and a spare. Adobe's CMYK is
  // inverted, 255 meaning no ink, so {255, 0, 0, 255} is full magenta and yellow, hence red. The
  // 1-bit file is cut after 54 + 8 header and palette bytes, one padded row of 4 and a single byte
  // of the last row.
  const Case cases[] = {
      {"PNG, interlaced grey", PngOf(interlaced), 9, 9, false, ramp},
      {"PNG, 16-bit grey with alpha keeps the high bytes",
       PngOf({2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {{0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0x80, 0x00}}}), 2, 1,
       true, Pixels({{0x12, 0x12, 0x12, 0xFF}, {0xAB, 0xAB, 0xAB, 0x80}})},
      {"PNG, 2-bit palette with tRNS",
       PngOf({3, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {{0b00011000}}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {255, 0}}),
       3, 1, true, Pixels({red, {0, 255, 0, 0}, blue})},
      {"PNG, palette without tRNS has no alpha",
       PngOf({2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{1, 0}}, {{255, 0, 0}, {0, 0, 255}}}), 2, 1, false,
       Pixels({blue, red})},
      {"JPEG, grey", JpegOf(4, 2, JCS_GRAYSCALE, {77}), 4, 2, false, Solid(4, 2, {77, 77, 77, 255}), 2},
      {"JPEG, Adobe CMYK", JpegOf(3, 3, JCS_CMYK, {255, 0, 0, 255}), 3, 3, false, Solid(3, 3, red), 3},
      {"GIF, transparent index and a frame smaller than the screen",
       GifOf({3, 2, 1, 1, 2, 1, {red, green, blue, white}, {2, 1}, 1}), 3, 2, true,
       Pixels({clear, clear, clear, clear, blue, clear})},
      {"GIF, a transparent index that no pixel uses", GifOf({2, 1, 0, 0, 2, 1, {red, green}, {0, 1}, 3}), 2, 1, false,
       Pixels({red, green})},
      {"GIF, interlaced rows come back in order",
       GifOf({1, 8, 0, 0, 1, 8, four, {0, 0, 2, 2, 1, 3, 1, 3}, -1, true}), 1, 8, false, ladder},
      {"BMP, 1-bit bottom-up with the last row unpadded",
       BmpOf({3, 2, 1, {{0b10100000}, {0b01000000}}, 0, {}, {black, white}}).substr(0, 62 + 4 + 1), 3, 2, false,
       Pixels({black, white, black, white, black, white})},
      {"BMP, 4-bit top-down with two colours used",
       BmpOf({3, -1, 4, {{0x10, 0x10}}, 0, {}, {green, blue}, 40, 2}), 3, 1, false, Pixels({blue, green, blue})},
      {"BMP, 8-bit", BmpOf({2, 1, 8, {{2, 0}}, 0, {}, {red, green, blue}, 40, 3}), 2, 1, false, Pixels({blue, red})},
      {"BMP, 16-bit 5-5-5", BmpOf({2, 1, 16, {{0x00, 0x7C, 0x1F, 0x00}}}), 2, 1, false, Pixels({red, blue})},
      {"BMP, 16-bit 5-6-5 bit fields",
       BmpOf({2, 1, 16, {{0xE0, 0x07, 0x00, 0x80}}, 3, {0xF800, 0x07E0, 0x001F}}), 2, 1, false,
       Pixels({green, {132, 0, 0, 255}})},
      {"BMP, bit fields without a red mask", BmpOf({1, 1, 16, {{0xFF, 0xFF}}, 3, {0, 0x07E0, 0x001F}}), 1, 1, false,
       Pixels({{0, 255, 255, 255}})},
      {"BMP, 32-bit with alpha in the fourth byte", BmpOf({1, 1, 32, {{10, 20, 30, 128}}}), 1, 1, true,
       Pixels({{30, 20, 10, 128}})},
      {"BMP, 32-bit whose fourth byte is zero everywhere is opaque", BmpOf({2, 1, 32, {{10, 20, 30, 0, 1, 2, 3, 0}}}),
       2, 1, false, Pixels({{30, 20, 10, 255}, {3, 2, 1, 255}})},
      {"BMP, 32-bit bit fields in a version 5 header",
       BmpOf({1, 1, 32, {{0x11, 0x22, 0x33, 0x44}}, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {}, 124}), 1, 1, true,
       Pixels({{0x11, 0x22, 0x33, 0x44}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::DecodedImage image;
    ASSERT_TRUE(qv::DecodeImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.hasAlpha, c.hasAlpha);
    // Fatal, because the loop below indexes both arrays by the expected length.
    ASSERT_EQ(image.rgba.size(), c.rgba.size());
    for (size_t i = 0; i < c.rgba.size(); ++i) {
      ASSERT_TRUE(Near(image.rgba[i], c.rgba[i], c.tolerance)) << "byte " << i << ": " << int(image.rgba[i]);
    }
  }
}

TEST(Image, DamagedAndHostileFilesFailCleanly) {
  const Rgba red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
  const std::string png = Png(8, 8, Solid(8, 8, {1, 2, 3, 255}));
  const std::string jpeg = Jpeg();
  const std::string gif = GifOf({4, 4, 0, 0, 4, 4, {red, blue}, std::vector<uint8_t>(16, 1)});
  const std::string bmp = Bmp(4, 4, red);
  std::string bmpTooTall = bmp;
  // Offset 22 is the lowest byte of the height, so the claim grows by one row of 12 bytes that the
  // file does not hold.
  bmpTooTall[22] = 5;  // five rows claimed, four stored
  std::string bmpHuge = bmp;
  // Little-endian again: 00 40 is 16384 and 00 10 is 4096. That is one row fewer than the PNG case
  // over the pixel limit, so here the 48 bytes of stored pixels are what fails to match the claim.
  bmpHuge[18] = 0, bmpHuge[19] = 0x40, bmpHuge[22] = 0, bmpHuge[23] = 0x10;  // 16384 x 4096, no data
  std::string sofZeroWidth = jpeg;
  // FF C0 starts the baseline frame header: marker, two length bytes, one precision byte, height
  // at +5 and width at +7.
  const size_t sof = sofZeroWidth.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  sofZeroWidth[sof + 7] = 0, sofZeroWidth[sof + 8] = 0;
  struct Case {
    const char* why;
    std::string bytes;
  };
  // Offsets used in the edits: a GIF has its screen width at 6, low byte first, so 01 41 is 16641,
  // above the 16384 edge; cutting at 19 keeps 13 header bytes and a palette of two colours. A BMP
  // has its pixel offset at 10, where F0 means 240 in a 102-byte file, and its header size at 14.
  // The mask 0x0101 has a gap between its two bits.
  const Case cases[] = {
      {"JPEG whose DHT segment counts more than 256 codes",
       qvtest::ReadFile(std::string(QV_TEST_SOURCE_DIR) + "/../fuzz/corpus/image/jpeg_dht_over_256_codes.jpg")},
      {"PNG cut inside its image data", png.substr(0, png.find("IDAT") + 10)},
      {"PNG cut after its signature", png.substr(0, 8)},
      {"PNG of width zero", WithPngSize(png, 0, 8)},
      {"PNG over the edge limit", WithPngSize(png, 16385, 1)},
      {"PNG over the pixel limit", WithPngSize(png, 16384, 4097)},
      {"PNG with a broken CRC", [&] { std::string b = png; b[29] ^= 1; return b; }()},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"JPEG cut after its header segments", jpeg.substr(0, jpeg.find("\xFF\xDA") + 2)},
      {"JPEG of width zero", sofZeroWidth},
      {"GIF cut inside its image data", gif.substr(0, gif.size() - 4)},
      {"GIF without a frame", gif.substr(0, 19) + ";"},
      {"GIF with a screen of width zero", [&] { std::string b = gif; b[6] = 0; return b; }()},
      {"GIF over the edge limit", [&] { std::string b = gif; b[6] = char(0x01), b[7] = char(0x41); return b; }()},
      {"GIF with an index past its palette", GifOf({2, 1, 0, 0, 2, 1, {red, blue}, {0, 3}})},
      {"GIF frame larger than the limits", GifOf({2, 1, 0, 0, 0xFFFF, 0xFFFF, {red, blue}, {0}})},
      {"BMP claiming more rows than its data", bmpTooTall},
      {"BMP claiming a big picture with no data", bmpHuge},
      {"BMP with pixel data past the end", [&] { std::string b = bmp; b[10] = char(0xF0); return b; }()},
      {"BMP with an index past its palette", BmpOf({2, 1, 8, {{0, 2}}, 0, {}, {red, blue}, 40, 2})},
      {"BMP with a palette larger than its depth allows", BmpOf({2, 1, 1, {{0}}, 0, {}, {red, blue, red}, 40, 3})},
      {"BMP of width zero", BmpOf({0, 1, 24, {{}}})},
      {"BMP of negative width", BmpOf({-2, 1, 24, {{1, 2, 3, 4, 5, 6}}})},
      {"BMP of height zero", BmpOf({1, 0, 24, {}})},
      {"BMP of the most negative height", BmpOf({1, INT32_MIN, 24, {{1, 2, 3}}})},
      {"BMP compressed with RLE", BmpOf({2, 1, 8, {{0, 0}}, 1, {}, {red}})},
      {"BMP with bit fields at 24 bits", BmpOf({1, 1, 24, {{1, 2, 3}}, 3, {0xFF, 0xFF00, 0xFF0000}})},
      {"BMP with a mask of scattered bits", BmpOf({1, 1, 16, {{1, 2}}, 3, {0x0101, 0x00F0, 0x000E}})},
      {"BMP with a core header", [&] { std::string b = bmp; b[14] = 12; return b; }()},
      {"BMP cut inside its header", bmp.substr(0, 30)},
      // Alpha bit fields in a 52-byte header, with the file ending right after it: four masks
      // would be read past the end.
      {"BMP whose 52-byte header ends the file", BmpOf({1, 1, 32, {}, 6, {0xFF, 0xFF00, 0xFF0000}, {}, 52})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // PngOf returns an empty string when libpng refuses a spec. Empty bytes would be refused too,
    // and the case would pass without trying the damage it names.
    ASSERT_FALSE(c.bytes.empty());
    qv::DecodedImage image;
    // A marker value: on failure DecodeImage must leave the caller's image as it was, without a
    // half-read size.
    image.width = 7;
    EXPECT_FALSE(qv::DecodeImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image));
    EXPECT_EQ(image.width, 7);  // left alone
    // The same bytes also go through the public call, which has to turn the decoder's refusal into
    // a null bitmap.
    EXPECT_EQ(KDX_GenBmp(KDX_Base64Encode(c.bytes), 10, 10, 0), nullptr);
  }
}

}  // namespace
