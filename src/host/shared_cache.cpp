// Shared-memory cache: the text layout of the block and its writer and reader.
#include "host/shared_cache.h"

#include <cerrno>
#include <cstring>

#include "platform/shared_block.h"
#include "qvutils/code_page.h"
#include "qvutils/shared_cache.h"

namespace qv {

bool EncodeCacheBlock(const std::wstring& text, uint8_t (&block)[kCacheBlockSize]) {
  uint8_t staged[kCacheBlockSize] = {};
  size_t units = 0;
  auto put = [&](uint32_t unit) {
    if (units >= kCacheMaxUnits) return false;
    staged[2 * units] = static_cast<uint8_t>(unit & 0xFF);
    staged[2 * units + 1] = static_cast<uint8_t>(unit >> 8);
    ++units;
    return true;
  };
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      if (!put(0xD800 + (c >> 10)) || !put(0xDC00 + (c & 0x3FF))) return false;
    } else if (!put(c)) {
      return false;
    }
  }
  std::memcpy(block, staged, sizeof staged);
  return true;
}

std::wstring DecodeCacheBlock(const uint8_t* block, size_t size) {
  std::wstring text;
  size_t count = size / 2;
  for (size_t i = 0; i < count; ++i) {
    uint32_t unit = block[2 * i] | (uint32_t(block[2 * i + 1]) << 8);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      uint32_t next = block[2 * i + 2] | (uint32_t(block[2 * i + 3]) << 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
        ++i;
        continue;
      }
    }
    text.push_back(unit >= 0xD800 && unit <= 0xDFFF ? L'\xFFFD' : static_cast<wchar_t>(unit));
  }
  return text;
}

bool CacheBlock::OpenWriter() {
  if (writer_.get() >= 0) return true;
  // A reader that finds a block nobody holds removes its name; a writer that opened that old
  // block in the meantime finds it unlinked once its lock is granted and opens a fresh one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    platform::UniqueFd fd;
    if (platform::OpenSharedBlock(name_, kCacheBlockSize, true, fd) != 0) return false;
    if (platform::HoldSharedLock(fd.get()) != 0) return false;
    if (platform::BlockWasUnlinked(fd.get())) continue;
    writer_ = std::move(fd);
    return true;
  }
  return false;
}

bool CacheBlock::Write(const std::string& text) {
  uint8_t block[kCacheBlockSize];
  if (!EncodeCacheBlock(KDX_ToWideChar(text), block)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!OpenWriter()) return false;
  void* view = platform::MapSharedBlock(writer_.get(), kCacheBlockSize, true);
  if (!view) {
    writer_.Close();
    return false;
  }
  std::memcpy(view, block, sizeof block);
  platform::UnmapSharedBlock(view, kCacheBlockSize);
  return true;
}

bool CacheBlock::Read(std::string& text) {
  platform::UniqueFd fd;
  int error = platform::OpenSharedBlock(name_, kCacheBlockSize, false, fd);
  if (error == ENOENT) {
    text.clear();
    return true;
  }
  if (error != 0) return false;
  switch (platform::ProbeLockHolders(fd.get())) {
    case 1:
      break;
    case 0:
      // Left behind by writers that have all ended: its text died with them.
      platform::UnlinkSharedBlock(name_);
      text.clear();
      return true;
    default:
      return false;
  }
  void* view = platform::MapSharedBlock(fd.get(), kCacheBlockSize, false);
  if (!view) return false;
  std::wstring wide = DecodeCacheBlock(static_cast<const uint8_t*>(view), kCacheBlockSize);
  platform::UnmapSharedBlock(view, kCacheBlockSize);
  text = KDX_ToMultiByte(wide);
  return true;
}

std::string UserCacheBlockName() { return platform::UserScopedName("/CacheFileMappingName"); }

}  // namespace qv

namespace {

qv::CacheBlock& UserCache() {
  static qv::CacheBlock cache(qv::UserCacheBlockName());
  return cache;
}

}  // namespace

bool KDX_OpenCacheFileMapWrite(std::string text) {
  try {
    return UserCache().Write(text);
  } catch (...) {
    return false;
  }
}

bool KDX_OpenCacheFileMapRead(std::string& text) {
  try {
    std::string read;
    if (!UserCache().Read(read)) return false;
    text.swap(read);
    return true;
  } catch (...) {
    return false;
  }
}
