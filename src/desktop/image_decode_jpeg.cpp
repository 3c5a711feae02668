// JPEG decoding with libjpeg-turbo: errors jump back instead of exiting, truncated data fails.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "desktop/image_decode.h"

namespace qv::image_detail {
namespace {

// Progressive files can hold any number of scans, each a pass over the whole picture.
constexpr int kMaxJpegScans = 500;

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that the library's pointer to it is a pointer to this
  std::jmp_buf exit;
};

[[noreturn]] void FailJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->exit, 1); }

// Warnings are not printed; running out of data (the source then feeds an end marker) fails.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) FailJpeg(info);
}

void LimitScans(j_common_ptr info) {
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    FailJpeg(info);
  }
}

// Inverted CMYK (what Adobe writes, flagged by its APP14 marker) or plain CMYK to RGB.
void CmykToRgb(DecodedImage& image, bool inverted) {
  for (size_t at = 0; at < image.rgba.size(); at += 4) {
    uint8_t* p = &image.rgba[at];
    const unsigned k = inverted ? p[3] : 255u - p[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? p[c] : 255u - p[c];
      p[c] = static_cast<uint8_t>((ink * k + 127) / 255);
    }
    p[3] = 0xFF;
  }
}

// Everything between setjmp and a jump lives in the caller's frame or in the image.
bool ReadJpeg(jpeg_decompress_struct& info, const uint8_t* data, size_t size, DecodedImage& image) {
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  if (!WithinLimits(info.image_width, info.image_height)) return false;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!jpeg_start_decompress(&info)) return false;
  if (info.output_width != info.image_width || info.output_height != info.image_height ||
      info.output_components != 4) {
    return false;
  }
  StartImage(image, static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height));
  const size_t rowBytes = static_cast<size_t>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &image.rgba[info.output_scanline * rowBytes];
    if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
  }
  if (cmyk) CmykToRgb(image, info.saw_Adobe_marker);
  image.hasAlpha = false;
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& image) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = FailJpeg;
  errors.manager.emit_message = OnJpegMessage;
  jpeg_progress_mgr progress;
  std::memset(&progress, 0, sizeof progress);
  progress.progress_monitor = LimitScans;
  if (setjmp(errors.exit)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  const bool ok = ReadJpeg(info, data, size, image);
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace qv::image_detail
