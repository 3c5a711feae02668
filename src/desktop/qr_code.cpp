// KDX_Qrencode: a libqrencode symbol drawn into the library's BMP layout, in Base64.
#include "qvutils/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <new>

#include "desktop/bmp_writer.h"
#include "qvutils/byte_text.h"
#include "qvutils/logging.h"

namespace {

constexpr int kModulePixels = 8;

struct SymbolDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

int KDX_Qrencode(std::string text, std::string& out) {
  try {
    std::unique_ptr<QRcode, SymbolDeleter> symbol(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (!symbol) {
      QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"QRcode_encodeString NULL returned\">", "qrencode\\qvqrencode",
                  __LINE__, "Qrencode");
      return 0;
    }
    const int modules = symbol->width;
    const int side = modules + 2;  // one light module of border on each side
    const int32_t pixels = side * kModulePixels;
    const size_t row = qv::BmpRowBytes(pixels, 24);
    const size_t size = row * static_cast<size_t>(pixels);
    std::string file;
    try {
      file.reserve(qv::kBmpHeaderSize + size);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    file = qv::BmpHeaders(pixels, pixels, 24, static_cast<uint32_t>(size));
    file.append(size, '\xFF');
    char* bits = &file[qv::kBmpHeaderSize];
    for (int y = 0; y < modules; ++y) {
      for (int x = 0; x < modules; ++x) {
        if (!(symbol->data[y * modules + x] & 1)) continue;
        for (int line = 0; line < kModulePixels; ++line) {
          size_t start = static_cast<size_t>(kModulePixels * (y + 1) + line) * row + 3u * kModulePixels * (x + 1);
          std::fill(bits + start, bits + start + 3 * kModulePixels, '\0');
        }
      }
    }
    out = KDX_Base64Encode(file);
    return 1;
  } catch (...) {
    return 0;
  }
}
