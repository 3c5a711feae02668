// SavePNGToBMP, KDX_GenBmp and DeleteObject over the image internals.
#include "qvutils/image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "desktop/image_decode.h"
#include "platform/file_io.h"
#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"

// Turns encoded images into bitmaps, either as a BMP file or as pixels in memory. Both ways go
// through DecodeImage, which picks the decoder by content, so SavePNGToBMP is not limited to PNG.
// A bitmap from KDX_GenBmp belongs to the caller until it is given to DeleteObject.
bool SavePNGToBMP(std::wstring path, char* data, int size) {
  try {
    if (!data || size <= 0 || path.empty()) return false;
    qv::DecodedImage image;
    if (!qv::DecodeImage(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size), image)) return false;
    return qv::platform::ReplaceFileAtomically(KDX_WideCharToUtf8(path), qv::ImageToBmpFile(image), 0600) == 0;
  } catch (...) {
    return false;
  }
}

void* KDX_GenBmp(const std::string& imageBase64, int width, int height, int size) {
  try {
    int w = width, h = height;
    // A positive size caps each edge by itself: 300 by 80 with size 100 becomes 100 by 80.
    if (size > 0) {
      w = std::min(width, size);
      h = std::min(height, size);
    }
    if (w < 1 || h < 1 || w > qv::kMaxImageEdge || h > qv::kMaxImageEdge) return nullptr;
    std::string bytes = KDX_Base64Decode(imageBase64);
    qv::DecodedImage image;
    if (!qv::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image)) return nullptr;
    std::vector<uint8_t> canvas = qv::DrawOnWhite(image, w, h, qv::FitPicture(image.width, image.height, w, h));
    if (canvas.empty()) return nullptr;
    auto* bitmap = new QVBitmap{w, h, w * 4, nullptr};
    // A null result instead of an exception leaves the chance to free the structure already
    // allocated.
    bitmap->bits = new (std::nothrow) unsigned char[canvas.size()];
    if (!bitmap->bits) {
      delete bitmap;
      return nullptr;
    }
    std::memcpy(bitmap->bits, canvas.data(), canvas.size());
    return bitmap;
  } catch (...) {
    return nullptr;
  }
}

int DeleteObject(void* bitmap) {
  // The cast is unchecked, so only pointers from KDX_GenBmp may come here, and each only once.
  auto* owned = static_cast<QVBitmap*>(bitmap);
  if (!owned) return 0;
  delete[] owned->bits;
  delete owned;
  return 1;
}
