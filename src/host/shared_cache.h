// Shared-memory cache internals: the block's text layout and a writer/reader over a named block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"

namespace qv {

constexpr size_t kCacheBlockSize = 256;
constexpr size_t kCacheMaxUnits = kCacheBlockSize / 2 - 1;  // 127 units and the NUL

// The block's bytes for text: UTF-16LE units (characters beyond the BMP as surrogate pairs),
// a NUL unit and zeros to the end. False when the text needs more than 127 units.
[[nodiscard]] bool EncodeCacheBlock(const std::wstring& text, uint8_t (&block)[kCacheBlockSize]);

// The text at the start of size bytes of UTF-16LE, up to the first NUL unit or the last whole
// unit; unpaired surrogates become U+FFFD.
std::wstring DecodeCacheBlock(const uint8_t* block, size_t size);

// A cache over one named block. The writer's descriptor (with its shared lock, which marks the
// block as alive) is kept until the object goes away; reading never makes a block.
class CacheBlock {
 public:
  explicit CacheBlock(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] bool Write(const std::string& text);
  [[nodiscard]] bool Read(std::string& text);

 private:
  [[nodiscard]] bool OpenWriter();
  std::string name_;
  std::mutex mutex_;
  platform::UniqueFd writer_;
};

// The block name of the current user: "/CacheFileMappingName.<uid>".
std::string UserCacheBlockName();

}  // namespace qv
