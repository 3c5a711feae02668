// PNG decoding with libpng: any colour type and depth expanded to 8-bit RGBA, interlace included.
#include <png.h>

#include <cstring>

#include "desktop/image_decode.h"

namespace qv::image_detail {
namespace {

struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "truncated");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

// libpng's errors end the decode through the jump buffer; nothing is printed.
[[noreturn]] void FailPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

// The part between setjmp and the jump: only plain locals, and the image owned by the caller.
bool ReadPng(png_structp png, png_infop info, PngSource& source, DecodedImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, ReadFromMemory);
  png_set_user_limits(png, kMaxImageEdge, kMaxImageEdge);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 256);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!WithinLimits(width, height)) return false;
  const int colourType = png_get_color_type(png, info);
  const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where no alpha channel came out
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (png_get_rowbytes(png, info) != rowBytes || png_get_channels(png, info) != 4 ||
      png_get_bit_depth(png, info) != 8) {
    return false;
  }
  StartImage(image, static_cast<int32_t>(width), static_cast<int32_t>(height));
  image.hasAlpha = alpha;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &image.rgba[y * rowBytes], nullptr);
  }
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, DecodedImage& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource source{data, size, 0};
  const bool ok = ReadPng(png, info, source, image);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace qv::image_detail
