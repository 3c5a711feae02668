// The library's BMP reader: Windows information headers (40 bytes and later), palettes of 1, 4
// and 8 bits, 16, 24 and 32-bit pixels with or without bit fields, rows either way up. RLE and
// embedded JPEG or PNG are refused.
#include <cstdint>

#include "desktop/image_decode.h"

namespace qv::image_detail {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

uint32_t Le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One channel's bit field: where it sits in the pixel and how many bits it has.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// False for a mask whose bits are not contiguous.
bool MakeField(uint32_t mask, Field& field) {
  field = Field{};
  if (mask == 0) return true;
  field.mask = mask;
  field.shift = __builtin_ctz(mask);
  const uint32_t run = mask >> field.shift;
  if ((run & (run + 1)) != 0) return false;
  field.bits = __builtin_popcount(mask);
  return true;
}

// The field's value scaled to 8 bits; 0 for a channel without a mask.
uint8_t Channel(uint32_t pixel, const Field& field) {
  if (field.bits == 0) return 0;
  const uint32_t value = (pixel & field.mask) >> field.shift;
  if (field.bits >= 8) return static_cast<uint8_t>(value >> (field.bits - 8));
  const uint32_t top = (1u << field.bits) - 1;
  return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, positive
  bool topDown = false;
  int bits = 0;
  bool masked = false;        // 16 and 32-bit pixels read through the fields
  Field fields[4];            // red, green, blue, alpha
  const uint8_t* palette = nullptr;
  uint32_t paletteSize = 0;
  const uint8_t* pixels = nullptr;
  size_t stride = 0;
};

// Reads and checks the headers, the fields and the palette, and that every row lies in the data.
bool ReadLayout(const uint8_t* data, size_t size, BmpLayout& bmp) {
  if (size < kFileHeaderSize + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixelOffset = Le32(data + 10);
  const uint8_t* info = data + kFileHeaderSize;
  const uint32_t infoSize = Le32(info);
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) return false;
  if (infoSize > size - kFileHeaderSize) return false;
  const auto width = static_cast<int32_t>(Le32(info + 4));
  const auto height = static_cast<int32_t>(Le32(info + 8));
  const uint32_t planes = Le16(info + 12), bits = Le16(info + 14), compression = Le32(info + 16);
  const uint32_t coloursUsed = Le32(info + 32);
  if (planes != 1 || height == 0 || height == INT32_MIN) return false;
  bmp.topDown = height < 0;
  bmp.width = width;
  bmp.height = bmp.topDown ? -height : height;
  if (!WithinLimits(bmp.width, bmp.height)) return false;
  bmp.bits = static_cast<int>(bits);

  size_t after = kFileHeaderSize + infoSize;  // where the palette, or the masks of a 40-byte header, start
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == kBitFields || compression == kAlphaBitFields) {
    if (bits != 16 && bits != 32) return false;
    // A longer header holds the masks itself: three in 52 bytes, four from 56 on.
    size_t count = compression == kAlphaBitFields ? 4 : 3;
    if (infoSize > 40) count = infoSize >= 56 ? 4 : 3;
    const uint8_t* at = info + 40;
    if (infoSize == 40) {
      if (count * 4 > size - after) return false;
      at = data + after;
      after += count * 4;
    }
    for (size_t i = 0; i < count; ++i) masks[i] = Le32(at + 4 * i);
    bmp.masked = true;
  } else if (compression != kRgb) {
    return false;  // run-length or embedded JPEG or PNG
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    bmp.masked = true;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000u;
    bmp.masked = true;
  } else if (bits == 1 || bits == 4 || bits == 8) {
    const uint32_t most = 1u << bits;
    bmp.paletteSize = coloursUsed == 0 ? most : coloursUsed;
    if (bmp.paletteSize > most || bmp.paletteSize * 4 > size - after) return false;
    bmp.palette = data + after;
  } else if (bits != 24) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (!MakeField(masks[i], bmp.fields[i])) return false;
  }

  bmp.stride = static_cast<size_t>((static_cast<uint64_t>(bmp.width) * bits + 31) / 32 * 4);
  // Every row whole; the last one may lack its padding.
  const uint64_t lastRow = (static_cast<uint64_t>(bmp.width) * bits + 7) / 8;
  const uint64_t needed = static_cast<uint64_t>(bmp.stride) * static_cast<uint64_t>(bmp.height - 1) + lastRow;
  if (pixelOffset > size || needed > size - pixelOffset) return false;
  bmp.pixels = data + pixelOffset;
  return true;
}

// One row of the file into RGBA; false for a palette index past the palette.
bool ReadRow(const BmpLayout& bmp, const uint8_t* in, uint8_t* out) {
  for (int32_t x = 0; x < bmp.width; ++x, out += 4) {
    if (bmp.palette) {
      const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bmp.bits);
      const uint32_t index = (in[bit / 8] >> (8 - bmp.bits - bit % 8)) & ((1u << bmp.bits) - 1);
      if (index >= bmp.paletteSize) return false;
      const uint8_t* entry = bmp.palette + 4 * index;
      out[0] = entry[2], out[1] = entry[1], out[2] = entry[0], out[3] = 0xFF;
    } else if (bmp.masked) {
      const uint32_t pixel = bmp.bits == 16 ? Le16(in + 2 * x) : Le32(in + 4 * x);
      for (int c = 0; c < 3; ++c) out[c] = Channel(pixel, bmp.fields[c]);
      out[3] = bmp.fields[3].mask ? Channel(pixel, bmp.fields[3]) : 0xFF;
    } else {
      const uint8_t* p = in + 3 * static_cast<size_t>(x);
      out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 0xFF;
    }
  }
  return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage& image) {
  BmpLayout bmp;
  if (!ReadLayout(data, size, bmp)) return false;
  StartImage(image, bmp.width, bmp.height);
  const size_t rowBytes = static_cast<size_t>(bmp.width) * 4;
  for (int32_t y = 0; y < bmp.height; ++y) {
    const int32_t stored = bmp.topDown ? y : bmp.height - 1 - y;
    if (!ReadRow(bmp, bmp.pixels + static_cast<size_t>(stored) * bmp.stride, &image.rgba[y * rowBytes])) return false;
  }
  // An alpha channel that is zero everywhere is taken as unused, as most writers leave it.
  bool anyAlpha = false;
  if (bmp.fields[3].mask) {
    for (size_t at = 3; at < image.rgba.size() && !anyAlpha; at += 4) anyAlpha = image.rgba[at] != 0;
    if (!anyAlpha) {
      for (size_t at = 3; at < image.rgba.size(); at += 4) image.rgba[at] = 0xFF;
    }
  }
  image.hasAlpha = anyAlpha;
  return true;
}

}  // namespace qv::image_detail
