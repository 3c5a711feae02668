// Fuzz harness: the shared-memory cache's text reader over arbitrary block contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/shared_cache.h"
#include "qvutils/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Another process may leave anything in the block; the reader only ever sees 256 bytes.
  uint8_t block[qv::kCacheBlockSize] = {};
  std::memcpy(block, data, size < sizeof block ? size : sizeof block);
  std::wstring text = qv::DecodeCacheBlock(block, sizeof block);
  if (text.size() > qv::kCacheBlockSize / 2) std::abort();
  (void)KDX_ToMultiByte(text);
  // What was read writes back to the same text.
  uint8_t again[qv::kCacheBlockSize];
  if (text.size() <= qv::kCacheMaxUnits && qv::EncodeCacheBlock(text, again) &&
      qv::DecodeCacheBlock(again, sizeof again) != text) {
    std::abort();
  }
  return 0;
}
