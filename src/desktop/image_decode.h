// Image internals: decoding (libpng, libjpeg-turbo, giflib and a BMP reader of our own), the
// BMP file form and scaling onto a canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

constexpr int32_t kMaxImageEdge = 16384;
constexpr uint64_t kMaxImagePixels = 64ull << 20;

// A decoded picture: width x height pixels, RGBA, rows top-down.
struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  std::vector<uint8_t> rgba;
};

// Decodes PNG, JPEG, GIF or BMP bytes; false for anything else, for damaged or truncated data
// and for images over the limits (checked from the header before any pixel is decoded). The out
// argument is set only when the call succeeds. hasAlpha: a PNG whose colour type or tRNS chunk
// carries transparency, a BMP with an alpha channel in use, a GIF with a transparent pixel.
[[nodiscard]] bool DecodeImage(const uint8_t* data, size_t size, DecodedImage& image);

// The complete BMP file of the picture: 32 bits a pixel (BGRA) with alpha, else 24 (BGR).
std::string ImageToBmpFile(const DecodedImage& image);

// Where the picture lands on a canvas: scaled to touch two opposite edges, centred.
struct Placement {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
Placement FitPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t canvasWidth, int32_t canvasHeight);

// A canvas of width x height BGRA pixels (stride width * 4), white and opaque, with the picture
// drawn (bilinear) at the placement and blended over the white by its alpha. Empty when the
// canvas is over the limits.
std::vector<uint8_t> DrawOnWhite(const DecodedImage& image, int32_t width, int32_t height, const Placement& at);

// One decoder per format, called by DecodeImage once the signature matched. Each may leave the
// image half filled when it fails.
namespace image_detail {

// True when a width x height picture is positive and within kMaxImageEdge and kMaxImagePixels.
[[nodiscard]] bool WithinLimits(int64_t width, int64_t height);
// Sets the size and a zeroed (transparent black) RGBA buffer; the size must be within the limits.
void StartImage(DecodedImage& image, int32_t width, int32_t height);

[[nodiscard]] bool DecodePng(const uint8_t* data, size_t size, DecodedImage& image);
[[nodiscard]] bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage& image);
[[nodiscard]] bool DecodeGif(const uint8_t* data, size_t size, DecodedImage& image);
[[nodiscard]] bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage& image);

}  // namespace image_detail
}  // namespace qv
