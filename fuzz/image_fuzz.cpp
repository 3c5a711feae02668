// Fuzz harness: the image decoders through KDX_GenBmp and the BMP form of SavePNGToBMP's path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/image_decode.h"
#include "qvutils/byte_text.h"
#include "qvutils/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  void* bitmap = KDX_GenBmp(KDX_Base64Encode(bytes), 48, 32, 0);
  (void)DeleteObject(bitmap);
  qv::DecodedImage image;
  if (qv::DecodeImage(data, size, image)) {
    if (image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) std::abort();
    std::string file = qv::ImageToBmpFile(image);
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') std::abort();
  }
  return 0;
}
