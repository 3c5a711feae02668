// Zip reader over minizip's unzip functions: lists entries and extracts them, each to a temporary
// file beside its target that replaces the target only once its size and CRC-32 check out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace qv::zip {

// One entry as the reader lists it. Times are Windows FILETIME values (100 ns since 1601, UTC).
struct ZipEntryInfo {
  int32_t index;
  wchar_t name[260];
  uint32_t attributes;  // Windows bits: read-only 0x01, hidden 0x02, system 0x04, directory 0x10,
                        // archive 0x20
  uint64_t access_time;
  uint64_t creation_time;
  uint64_t modification_time;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
};

// An entry's central record and where it sits in the archive, learnt once when the archive is
// opened.
struct EntryPlace {
  uint64_t directory_position = 0;  // of its central record (minizip's file position)
  uint64_t file_number = 0;
  bool data_known = false;          // the local header could be read
  uint64_t data_start = 0;
  uint32_t local_extra_size = 0;    // the local extra field lies just before data_start
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint32_t method = 0;
  uint32_t flag = 0;
  uint32_t crc = 0;
  uint32_t version_made_by = 0;
  uint32_t dos_date = 0;            // time in the low 16 bits, date in the high 16 bits
  uint32_t external_attributes = 0;
  std::string name;                 // the stored bytes
  std::string central_extra;
  bool overlaps = false;            // set by MarkOverlaps
};

// Marks the entries whose data ranges overlap (the overlapping-entry construction of zip
// bombs): in every group of overlapping ranges all but the entry with the lowest index.
void MarkOverlaps(std::vector<EntryPlace>* places);
// True when the entry claims more than 1032 times its compressed size.
[[nodiscard]] bool ClaimsTooMuch(const EntryPlace& place);

class ZipReader {
 public:
  // Opens the archive at path (file-system bytes); 0 or 0x00000200. The end record is the last
  // one within the file's last 65535 + 22 bytes; it and the central directory must lie wholly
  // inside the file, so a cut archive fails. An archive without entries (its end record alone)
  // opens as empty.
  [[nodiscard]] static uint32_t Open(const std::string& path, std::unique_ptr<ZipReader>* out);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The base folder of relative targets (a '/' is appended unless it ends in '/' or '\').
  void SetBaseDir(const std::wstring& directory);
  const std::wstring& base_dir() const { return base_dir_; }
  int count() const { return static_cast<int>(places_.size()); }

  // Index -1: the count in record->index, everything else empty. Otherwise the entry's record;
  // a result code (0x00010000 for an index out of range or a name that does not fit).
  [[nodiscard]] uint32_t GetEntry(int index, ZipEntryInfo* record);
  // Extracts entry index to target: a relative target lies below the base folder and may not
  // hold ".." components; its folders are opened without following links. The file gets mode
  // 0666 (0444 for a read-only entry) and new folders 0777, less the umask. A result code.
  [[nodiscard]] uint32_t ExtractToFile(int index, const std::wstring& target);

 private:
  struct Input;
  ZipReader();
  uint32_t MoveTo(int index);
  uint32_t WriteEntry(int index, int folder, const std::string& name, const ZipEntryInfo& record);
  void ForgetFolders();

  std::unique_ptr<Input> input_;
  void* unzip_ = nullptr;
  std::vector<EntryPlace> places_;
  int current_index_ = -1;  // the entry minizip's state stands on, -1: unknown
  int cached_index_ = -1;
  std::unique_ptr<ZipEntryInfo> cached_;
  std::vector<unsigned char> buffer_;
  std::wstring base_dir_;
  // The base folder and the folder of the last relative target, kept open between entries.
  platform::UniqueFd base_folder_;
  platform::UniqueFd last_folder_;
  std::vector<std::string> last_walk_;
  std::string temp_name_;  // the temporary name of the last extracted file
  bool targets_exist_ = false;  // the last extracted file replaced one at its target
};

}  // namespace qv::zip
