// The library's BMP writer: file and information headers of uncompressed top-down bitmaps.
#include "desktop/bmp_writer.h"

#include <limits>

namespace qv {
namespace {

// Builds the fixed 54 header bytes of a BMP and works out how long a stored pixel row is. Fields
// are appended one after another, so the order of the calls is the file layout, and PutLe emits
// the lowest byte first whatever the host's byte order.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

size_t BmpRowBytes(int32_t width, int bitsPerPixel) {
  if (width <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return 0;
  // Rounds up to whole groups of four in 64 bits: 3 pixels at 24 bits give 9 bytes, stored as 12.
  uint64_t bytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) / 8 + 3) / 4 * 4;
  if (bytes > std::numeric_limits<uint32_t>::max()) return 0;
  return static_cast<size_t>(bytes);
}

std::string BmpHeaders(int32_t width, int32_t height, int bitsPerPixel, uint32_t pixelBytes) {
  std::string out;
  out.reserve(kBmpHeaderSize);
  out += "BM";
  PutLe(out, pixelBytes + static_cast<uint32_t>(kBmpHeaderSize), 4);
  PutLe(out, 0, 4);  // two reserved words
  PutLe(out, static_cast<uint32_t>(kBmpHeaderSize), 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(width), 4);
  PutLe(out, static_cast<uint32_t>(-height), 4);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint32_t>(bitsPerPixel), 2);
  for (int i = 0; i < 6; ++i) PutLe(out, 0, 4);  // compression, image size, resolutions, colours
  return out;
}

}  // namespace qv
