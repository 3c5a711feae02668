// Zip writer: a new archive on disk, disk files added one by one (stored or deflated), the
// central directory on close. No ZIP64: sizes and offsets stay 32-bit, at most 65535 entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "zip/deflate.h"

namespace qv::zip {

// What the central directory needs of one finished entry.
struct ZipWriterEntry {
  uint16_t version_made_by = 0x0B17;
  uint16_t version_needed = 20;
  uint16_t flag = 0;
  uint16_t method = 0;
  uint32_t dos_time = 0;  // time in the low 16 bits, date in the high 16 bits
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t external_attributes = 0;
  uint32_t local_offset = 0;
  uint32_t modify_time = 0;  // Unix seconds of the central "UT" block
  std::string name;          // code page 936 bytes, at most 259
  std::string unicode_path;  // the Unicode Path block of a name that is not ASCII, else empty
};

// The 30-byte local header and its 17-byte "UT" block, and the 46-byte central header and its
// 9-byte "UT" block, of an entry (access and creation times for the local form); each followed
// by the entry's Unicode Path block, if it has one.
std::string LocalHeader(const ZipWriterEntry& entry, uint32_t access_time, uint32_t create_time);
std::string CentralHeader(const ZipWriterEntry& entry);
std::string EndRecord(uint32_t entries, uint32_t directory_size, uint32_t directory_offset);

class ZipWriter {
 public:
  // Creates or replaces the archive at path (file-system bytes), a new file with the given mode.
  // 0 or 0x00000200.
  [[nodiscard]] static uint32_t Create(const std::string& path, unsigned mode,
                                       std::unique_ptr<ZipWriter>* out);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds the regular file at source (file-system bytes) under name; a result code. A failed add
  // leaves its partial bytes but no directory entry.
  [[nodiscard]] uint32_t AddFile(const std::wstring& name, const std::string& source);
  // Writes the central directory and the end record (once) and closes the file; a result code.
  [[nodiscard]] uint32_t Close();

 private:
  ZipWriter() = default;
  static uint32_t ReadInput(void* opaque, unsigned char* dest, uint32_t max_count);
  static uint32_t WriteOutput(void* opaque, unsigned char* buffer, uint32_t* fill_count);

  platform::UniqueFd archive_;
  unsigned long long device_ = 0, inode_ = 0;
  uint64_t written_ = 0;
  bool finished_ = false;
  std::vector<ZipWriterEntry> entries_;
  uint64_t directory_size_ = 0;  // of the central headers of entries_
  DeflateCompressor* compressor_ = nullptr;
  // The entry being added.
  int source_ = -1;
  uint32_t crc_ = 0;
  uint64_t read_ = 0;
  bool read_error_ = false;
  bool write_error_ = false;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(16384);
};

}  // namespace qv::zip
