// Fuzz harness: URL form encoding round trip, decoding of arbitrary text and path encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "network/url_coding.h"
#include "qvutils/url_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (KDX_UrlDecode(KDX_UrlEncode(text)) != text) std::abort();
  // Decoding never grows the text.
  if (KDX_UrlDecode(text).size() > text.size()) std::abort();
  std::string path = KDX_UrlEncodePath(text);
  size_t head = qv::UrlHeadEnd(text);
  if (head != std::string::npos && head > text.size()) std::abort();
  if (path.size() < text.size()) std::abort();
  return 0;
}
