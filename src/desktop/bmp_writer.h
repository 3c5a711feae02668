// The library's BMP writer: headers of uncompressed, top-down Windows bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

constexpr size_t kBmpHeaderSize = 54;

// Bytes of one pixel row of a bitmap of width pixels at bitsPerPixel (24 or 32), padded to a
// multiple of 4; 0 when the row would not fit a 32-bit size.
size_t BmpRowBytes(int32_t width, int bitsPerPixel);

// The 14-byte file header and the 40-byte information header of an uncompressed bitmap whose
// pixel rows (pixelBytes in all, rows padded as BmpRowBytes says) run from the top down (the
// height is stored negative). Numbers are little-endian; resolutions and colour counts are 0.
std::string BmpHeaders(int32_t width, int32_t height, int bitsPerPixel, uint32_t pixelBytes);

}  // namespace qv
