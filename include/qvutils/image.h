// Images: received image bytes as a BMP file or as a bitmap scaled onto a white canvas.
#pragma once

#include <cstdint>
#include <string>

#include "qvutils/export.h"

// The bitmap of KDX_GenBmp: rows top-down, stride bytes apart, 4 bytes a pixel in the order
// blue, green, red, alpha. Release it with DeleteObject.
struct QVBitmap {
  int32_t width;
  int32_t height;
  int32_t stride;
  unsigned char* bits;
};

// Decoders: PNG, JPEG, GIF (first frame) and BMP. Images wider or taller than 16384 pixels, or
// of more than 64 Mi pixels, are refused.

// Decodes the size bytes at data and writes them to path as an uncompressed BMP file (32 bits a
// pixel when the image has an alpha channel, else 24), whatever the path's extension; an
// existing file is replaced as a whole. False, with nothing written, when the bytes do not
// decode or the file cannot be written.
QVUTILS_API bool SavePNGToBMP(std::wstring path, char* data, int size);

// A new QVBitmap (as void*) of width x height pixels, both capped by size when size > 0, with
// the Base64 image scaled to fit (proportions kept) and centred on white; transparent parts
// come out white. Null when a dimension is below 1 or the image does not decode.
QVUTILS_API void* KDX_GenBmp(const std::string& imageBase64, int width, int height, int size);

// Releases a QVBitmap of KDX_GenBmp: nonzero when a bitmap was released, 0 for null.
QVUTILS_EXTERN_C QVUTILS_API int DeleteObject(void* bitmap);
