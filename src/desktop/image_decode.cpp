// Images: the choice of decoder and the size limits, the BMP file form, fitting and drawing.
#include "desktop/image_decode.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>

#include "desktop/bmp_writer.h"

namespace qv {
namespace image_detail {

// Decodes images into RGBA pixels, writes them as BMP files and draws them scaled on a white
// canvas. DecodeImage chooses a decoder by the leading bytes and accepts its result only if the
// edges, the pixel count and the buffer size agree. ImageToBmpFile and DrawOnWhite index the
// pixels on the strength of that check. For a canvas, FitPicture first works out the placement
// that DrawOnWhite then fills.
bool WithinLimits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageEdge && height <= kMaxImageEdge &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxImagePixels;
}

// Starts with transparent black pixels. It checks nothing itself, and a negative edge would turn
// into a huge size_t, so width and height must be known to be within limits.
void StartImage(DecodedImage& image, int32_t width, int32_t height) {
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

}  // namespace image_detail

namespace {

enum class ImageFormat { kUnknown, kPng, kJpeg, kGif, kBmp };

ImageFormat Sniff(const uint8_t* data, size_t size) {
  // The length is tested first, so memcmp does not read past the end of a short input.
  auto starts = [&](const char* magic, size_t length) { return size >= length && std::memcmp(data, magic, length) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::kPng;
  if (starts("\xFF\xD8\xFF", 3)) return ImageFormat::kJpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFormat::kGif;
  if (starts("BM", 2)) return ImageFormat::kBmp;
  return ImageFormat::kUnknown;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t size, DecodedImage& image) {
  if (!data || size == 0) return false;
  // Decoding goes into a local image, so the caller's image stays unchanged on failure.
  DecodedImage decoded;
  bool ok = false;
  switch (Sniff(data, size)) {
    case ImageFormat::kPng: ok = image_detail::DecodePng(data, size, decoded); break;
    case ImageFormat::kJpeg: ok = image_detail::DecodeJpeg(data, size, decoded); break;
    case ImageFormat::kGif: ok = image_detail::DecodeGif(data, size, decoded); break;
    case ImageFormat::kBmp: ok = image_detail::DecodeBmp(data, size, decoded); break;
    case ImageFormat::kUnknown: break;
  }
  // Applied to the result of every decoder, because later code reads width * height * 4 bytes
  // without looking at the buffer's size.
  if (!ok || !image_detail::WithinLimits(decoded.width, decoded.height) ||
      decoded.rgba.size() != static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height) * 4) {
    return false;
  }
  image = std::move(decoded);
  return true;
}

std::string ImageToBmpFile(const DecodedImage& image) {
  const int bits = image.hasAlpha ? 32 : 24;
  const size_t row = BmpRowBytes(image.width, bits);
  const size_t size = row * static_cast<size_t>(image.height);
  std::string file = BmpHeaders(image.width, image.height, bits, static_cast<uint32_t>(size));
  file.resize(kBmpHeaderSize + size, '\0');
  const size_t bytes = static_cast<size_t>(bits / 8);
  for (int32_t y = 0; y < image.height; ++y) {
    // Rows start at multiples of row, not of the pixel bytes. At 24 bits a row of 3 pixels fills 9
    // bytes and leaves the 3 padding bytes at the zero set by resize.
    char* out = &file[kBmpHeaderSize + static_cast<size_t>(y) * row];
    const uint8_t* in = &image.rgba[static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4];
    for (int32_t x = 0; x < image.width; ++x, in += 4, out += bytes) {
      // The decoded order is red, green, blue, while BMP stores blue first.
      out[0] = static_cast<char>(in[2]);
      out[1] = static_cast<char>(in[1]);
      out[2] = static_cast<char>(in[0]);
      if (bytes == 4) out[3] = static_cast<char>(in[3]);
    }
  }
  return file;
}

Placement FitPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t canvasWidth, int32_t canvasHeight) {
  Placement at;
  at.width = canvasWidth;
  at.height = canvasHeight;
  float rx = static_cast<float>(pictureWidth) / static_cast<float>(canvasWidth);
  float ry = static_cast<float>(pictureHeight) / static_cast<float>(canvasHeight);
  // The axis with the larger ratio fills the canvas and the other shrinks with it. A 200 by 100
  // picture on 100 by 100 has ratios 2 and 1, so it is drawn 100 by 50 at y 25. A very flat
  // picture can round to height 0, for which DrawOnWhite returns the plain white canvas.
  if (rx > ry) {
    at.height = static_cast<int32_t>(static_cast<float>(pictureHeight) / rx + 0.5f);
  } else {
    at.width = static_cast<int32_t>(static_cast<float>(pictureWidth) / ry + 0.5f);
  }
  at.x = (canvasWidth - at.width) / 2;
  at.y = (canvasHeight - at.height) / 2;
  return at;
}

std::vector<uint8_t> DrawOnWhite(const DecodedImage& image, int32_t width, int32_t height, const Placement& at) {
  if (width <= 0 || height <= 0 || width > kMaxImageEdge || height > kMaxImageEdge) return {};
  std::vector<uint8_t> canvas(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xFF);
  if (at.width <= 0 || at.height <= 0 || image.width <= 0 || image.height <= 0) return canvas;
  const float sx = static_cast<float>(image.width) / static_cast<float>(at.width);
  const float sy = static_cast<float>(image.height) / static_cast<float>(at.height);
  auto texel = [&](int32_t x, int32_t y, int c) {
    return static_cast<float>(image.rgba[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + x) * 4 + c]);
  };
  // The loops cover only the part of the placement that lies on the canvas, so a placement may
  // reach past its edges.
  for (int32_t dy = std::max(0, at.y); dy < std::min(height, at.y + at.height); ++dy) {
    // Maps the centre of a drawn row to a source row. At sy 2 row 0 gives 0.5 * 2 - 0.5 = 0.5,
    // halfway between source rows 0 and 1. When enlarging, the first rows would fall below 0 and
    // the last ones past the end, hence the clamp.
    float fy = std::clamp((static_cast<float>(dy - at.y) + 0.5f) * sy - 0.5f, 0.0f, float(image.height - 1));
    int32_t y0 = static_cast<int32_t>(fy);
    // On the last source row both neighbours are the same row, which keeps texel inside the
    // buffer.
    int32_t y1 = std::min(y0 + 1, image.height - 1);
    float wy = fy - static_cast<float>(y0);
    for (int32_t dx = std::max(0, at.x); dx < std::min(width, at.x + at.width); ++dx) {
      float fx = std::clamp((static_cast<float>(dx - at.x) + 0.5f) * sx - 0.5f, 0.0f, float(image.width - 1));
      int32_t x0 = static_cast<int32_t>(fx);
      int32_t x1 = std::min(x0 + 1, image.width - 1);
      float wx = fx - static_cast<float>(x0);
      float rgba[4];
      for (int c = 0; c < 4; ++c) {
        // Blends the four nearest pixels, first along x in both rows and then along y.
        float top = texel(x0, y0, c) * (1 - wx) + texel(x1, y0, c) * wx;
        float bottom = texel(x0, y1, c) * (1 - wx) + texel(x1, y1, c) * wx;
        rgba[c] = top * (1 - wy) + bottom * wy;
      }
      float alpha = rgba[3] / 255.0f;
      uint8_t* out = &canvas[(static_cast<size_t>(dy) * static_cast<size_t>(width) + dx) * 4];
      for (int c = 0; c < 3; ++c) {
        // Lays the colour over white by its alpha: value 100 with alpha 51 gives 100 * 0.2 + 255 *
        // 0.8 = 224.
        float value = rgba[c] * alpha + 255.0f * (1 - alpha);
        // Index 2 - c stores blue, green, red. The canvas is opaque after the blend, so its fourth
        // byte is always 0xFF.
        out[2 - c] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
      }
      out[3] = 0xFF;
    }
  }
  return canvas;
}

}  // namespace qv
