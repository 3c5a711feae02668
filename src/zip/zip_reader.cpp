// Zip reader: minizip over the reader's own file input, names made safe, contained extraction.
#include "zip/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <minizip/unzip.h>
#include <zlib.h>

#include "platform/file_handles.h"
#include "platform/folders.h"
#include "platform/zip_files.h"
#include "text/code_page.h"
#include "zip/zip_format.h"

namespace qv::zip {

// The file under the unzip functions. They read headers a few bytes at a time, so small reads
// are served from two read-ahead windows (one tends to stay in the central directory, the other
// follows the entries). The unzip functions only ask for bytes that must be there, so a read
// that fails or comes up short marks the input as failed, which they see as an error.
struct ZipReader::Input {
  static constexpr size_t kWindow = 16384;
  struct Window {
    uint64_t start = 0;
    size_t size = 0;
    std::vector<unsigned char> bytes;
  };
  platform::UniqueFd fd;
  uint64_t size = 0;
  uint64_t end = 0;  // where the unzip functions see the file end: just past the end record
  uint64_t position = 0;
  bool failed = false;
  Window windows[2];
  size_t last = 0;  // the window of the last read; the other one is refilled on a miss

  // Reads up to count bytes at offset; fewer (or a read error) mark the input as failed.
  size_t ReadAt(uint64_t offset, void* buffer, size_t count) {
    const Window& w = windows[last];
    if (count == 1 && offset >= w.start && offset - w.start < w.size) {  // most reads: one byte
      *static_cast<unsigned char*>(buffer) = w.bytes[offset - w.start];
      return 1;
    }
    size_t got = 0;
    if (count >= kWindow) {
      if (platform::ReadSomeAt(fd.get(), buffer, count, offset, &got) != 0) got = 0;
    } else {
      got = FromWindow(offset, static_cast<unsigned char*>(buffer), count);
    }
    if (got < count) failed = true;
    return got;
  }

 private:
  static bool Holds(const Window& w, uint64_t offset, size_t count) {
    return offset >= w.start && offset - w.start + count <= w.size;
  }

  size_t FromWindow(uint64_t offset, unsigned char* buffer, size_t count) {
    // Most reads are single bytes from the window that served the last read.
    Window* window = &windows[last];
    if (!Holds(*window, offset, count)) {
      window = Holds(windows[1 - last], offset, count) ? &windows[1 - last] : nullptr;
    }
    if (!window) {
      window = &windows[1 - last];  // the one used longer ago
      if (window->bytes.empty()) window->bytes.resize(kWindow);
      window->start = offset;
      window->size = 0;
      if (platform::ReadSomeAt(fd.get(), window->bytes.data(), kWindow, offset, &window->size) != 0) {
        window->size = 0;
        return 0;
      }
    }
    last = static_cast<size_t>(window - windows);
    size_t available = offset - window->start < window->size ? window->size - (offset - window->start) : 0;
    size_t n = std::min(count, available);
    std::memcpy(buffer, window->bytes.data() + (offset - window->start), n);
    return n;
  }
};

namespace {

// Open passes its Input pointer where minizip expects a file name. Returning it makes it the
// stream that the other callbacks receive.
voidpf OpenInput(voidpf, const void* filename, int) { return const_cast<void*>(filename); }

template <class In>
uLong ReadInput(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* in = static_cast<In*>(stream);
  size_t got = in->ReadAt(in->position, buffer, size);
  in->position += got;
  return static_cast<uLong>(got);
}

// The archive is only read; answering 0 bytes written would tell minizip that a write failed.
uLong WriteInput(voidpf, voidpf, const void*, uLong) { return 0; }

template <class In>
ZPOS64_T TellInput(voidpf, voidpf stream) {
  return static_cast<In*>(stream)->position;
}

template <class In>
long SeekInput(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* in = static_cast<In*>(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: in->position = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: in->position += offset; break;
    case ZLIB_FILEFUNC_SEEK_END: in->position = in->end + offset; break;
    default: return -1;
  }
  return 0;
}

int CloseInput(voidpf, voidpf) { return 0; }  // the reader owns the descriptor

template <class In>
int InputError(voidpf, voidpf stream) {
  return static_cast<In*>(stream)->failed ? 1 : 0;
}

// An archive of its end record alone at offset 0 (minizip cannot open a record there).
bool IsEmptyArchive(const unsigned char* record, uint64_t size) {
  return size <= 22 + 65535 && Get16(record + 4) == 0 && Get16(record + 6) == 0 &&
         Get16(record + 8) == 0 && Get16(record + 10) == 0 && Get32(record + 12) == 0 &&
         Get32(record + 16) == 0 && Get16(record + 20) == size - 22;
}

std::string FolderBytes(std::wstring folder) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return WideToCodePage(ForwardSlashes(std::move(folder)), kCodePageUtf8);
}

}  // namespace

// Sorts the entries by where their data starts and sweeps them into groups of touching ranges. In
// a group of two or more, the entry that comes first in the directory stays usable and the others
// are marked, which keeps one stretch of compressed data from being unpacked again and again.
void MarkOverlaps(std::vector<EntryPlace>* places) {
  std::vector<size_t> order;
  for (size_t i = 0; i < places->size(); ++i) {
    const EntryPlace& p = (*places)[i];
    // Entries without a known start cannot be placed, and empty data shares no byte with anything.
    if (p.data_known && p.compressed_size > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return (*places)[a].data_start < (*places)[b].data_start;
  });
  size_t group = 0;
  while (group < order.size()) {
    uint64_t end = (*places)[order[group]].data_start + (*places)[order[group]].compressed_size;
    size_t next = group + 1;
    // The comparison is strict: data at 100 with 50 bytes ends at 150, and an entry starting at
    // 150 begins a new group.
    while (next < order.size() && (*places)[order[next]].data_start < end) {
      // The maximum is needed because a short range may lie inside a longer one and must not pull
      // the end back. Ranges also chain: with 0-50, 40-100 and 90-120 the third joins the group
      // without touching the first.
      end = std::max(end, (*places)[order[next]].data_start + (*places)[order[next]].compressed_size);
      ++next;
    }
    if (next - group > 1) {
      // The order vector holds directory indexes, so its smallest value is the earliest entry in
      // the directory, not the one with the lowest offset.
      size_t first = *std::min_element(order.begin() + group, order.begin() + next);
      for (size_t k = group; k < next; ++k) {
        if (order[k] != first) (*places)[order[k]].overlaps = true;
      }
    }
    group = next;
  }
}

bool ClaimsTooMuch(const EntryPlace& place) {
  // 10 compressed bytes may claim up to 10320; an entry with no compressed bytes may claim only 0.
  // Deflate cannot expand data by more than about this factor.
  return place.uncompressed_size > place.compressed_size * kMaxRatio;
}

ZipReader::ZipReader() = default;

ZipReader::~ZipReader() {
  // An empty archive has no unzip handle. The members are destroyed after this body, so input_ is
  // still alive while unzClose uses the callbacks.
  if (unzip_) {
    unzCloseCurrentFile(unzip_);
    unzClose(unzip_);
  }
}

uint32_t ZipReader::Open(const std::string& path, std::unique_ptr<ZipReader>* out) {
  std::unique_ptr<ZipReader> reader(new ZipReader);
  std::string current;
  if (platform::CurrentDirectory(&current) == 0) {
    reader->SetBaseDir(CodePageToWide(current, kCodePageUtf8));
  } else {
    reader->SetBaseDir(L"/");
  }
  reader->input_ = std::make_unique<Input>();
  Input* in = reader->input_.get();
  if (platform::OpenRegularForRead(path, &in->fd, &in->size) != 0) return kZipOpenFailed;
  // The end record is found here, over the whole range its comment may take; the unzip
  // functions then see the file as ending just after it, where their own search finds it.
  std::string tail(static_cast<size_t>(std::min(in->size, kEndRecordSearch)), '\0');
  size_t got = 0;
  if (platform::ReadSomeAt(in->fd.get(), tail.data(), tail.size(), in->size - tail.size(), &got) != 0 ||
      got != tail.size()) {
    return kZipOpenFailed;
  }
  int64_t at = FindEndRecord(tail);
  if (at < 0) return kZipOpenFailed;
  uint64_t record = in->size - tail.size() + static_cast<uint64_t>(at);
  in->end = record + 22;
  zlib_filefunc64_def functions{OpenInput,        ReadInput<Input>, WriteInput,       TellInput<Input>,
                                SeekInput<Input>, CloseInput,       InputError<Input>, nullptr};
  reader->unzip_ = unzOpen2_64(in, &functions);
  if (!reader->unzip_) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data()) + at;
    if (in->failed || record != 0 || !IsEmptyArchive(bytes, in->size)) return kZipOpenFailed;
    *out = std::move(reader);
    return kZipOk;
  }
  unz_global_info64 global;
  if (unzGetGlobalInfo64(reader->unzip_, &global) != UNZ_OK || in->failed) return kZipOpenFailed;
  if (global.number_entry > 0x7FFFFFFF) return kZipOpenFailed;
  // The claimed count is only a claim: the list grows as the records are really read.
  std::vector<EntryPlace>& places = reader->places_;
  std::vector<char> names;
  places.reserve(static_cast<size_t>(std::min<ZPOS64_T>(global.number_entry, 65536)));
  for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
    int moved = i == 0 ? unzGoToFirstFile(reader->unzip_) : unzGoToNextFile(reader->unzip_);
    if (moved != UNZ_OK) return kZipOpenFailed;
    EntryPlace& p = places.emplace_back();
    unz64_file_pos position;
    unz_file_info64 info;
    // The name and the extra field each fit in 65535 bytes.
    if (names.empty()) names.resize(2 * 65536);
    if (unzGetFilePos64(reader->unzip_, &position) != UNZ_OK ||
        unzGetCurrentFileInfo64(reader->unzip_, &info, names.data(), 65536, names.data() + 65536, 65536,
                                nullptr, 0) != UNZ_OK) {
      return kZipOpenFailed;
    }
    if (in->failed) return kZipOpenFailed;  // the central directory must be there whole
    p.directory_position = position.pos_in_zip_directory;
    p.file_number = position.num_of_file;
    p.compressed_size = info.compressed_size;
    p.uncompressed_size = info.uncompressed_size;
    p.method = static_cast<uint32_t>(info.compression_method);
    p.flag = static_cast<uint32_t>(info.flag);
    p.crc = static_cast<uint32_t>(info.crc);
    p.version_made_by = static_cast<uint32_t>(info.version);
    p.dos_date = static_cast<uint32_t>(info.dosDate);
    p.external_attributes = static_cast<uint32_t>(info.external_fa);
    p.name.assign(names.data(), std::min<size_t>(info.size_filename, 65535));
    p.central_extra.assign(names.data() + 65536, std::min<size_t>(info.size_file_extra, 65535));
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(reader->unzip_, &method, &level, 1) == UNZ_OK) {
      int extra_size = unzGetLocalExtrafield(reader->unzip_, nullptr, 0);
      p.data_known = !in->failed && extra_size >= 0;
      p.data_start = unzGetCurrentFileZStreamPos64(reader->unzip_);
      p.local_extra_size = static_cast<uint32_t>(std::max(extra_size, 0));
      unzCloseCurrentFile(reader->unzip_);
    }
    in->failed = false;  // a local header that cannot be read fails only its own entry
  }
  MarkOverlaps(&places);
  *out = std::move(reader);
  return kZipOk;
}

void ZipReader::SetBaseDir(const std::wstring& directory) {
  ForgetFolders();
  base_dir_ = directory;
  if (base_dir_.empty() || !IsSeparator(base_dir_.back())) base_dir_ += L'/';
}

uint32_t ZipReader::MoveTo(int index) {
  if (index == current_index_) return kZipOk;  // the unzip state is there already
  const EntryPlace& p = places_[static_cast<size_t>(index)];
  unz64_file_pos position{p.directory_position, p.file_number};
  if (unzGoToFilePos64(unzip_, &position) != UNZ_OK) {
    current_index_ = -1;
    return kZipBadLocalHeader;
  }
  current_index_ = index;
  return kZipOk;
}

uint32_t ZipReader::GetEntry(int index, ZipEntryInfo* record) {
  if (index < -1 || index >= count()) return kZipBadArgument;
  if (unzip_) unzCloseCurrentFile(unzip_);
  if (index != -1 && index == cached_index_ && cached_) {
    *record = *cached_;
    return kZipOk;
  }
  ZipEntryInfo r;
  std::memset(&r, 0, sizeof r);
  if (index == -1) {
    r.index = count();
    *record = r;
    return kZipOk;
  }
  input_->failed = false;
  const EntryPlace& place = places_[static_cast<size_t>(index)];
  const std::string& raw = place.name;
  if (place.compressed_size > 0xFFFFFFFFULL || place.uncompressed_size > 0xFFFFFFFFULL) return kZipBadData;
  if (raw.find('\0') != std::string::npos) return kZipBadArgument;

  // The local extra field lies just before the entry's data, and is read from there: where
  // bytes stand in front of an archive whose offsets do not count them, only the data's
  // position includes them. Its place is known from the open when the local header matched.
  uint64_t data_start = place.data_start;
  uint64_t extra_size = place.local_extra_size;
  if (!place.data_known) {
    int method = 0, level = 0;
    if (MoveTo(index) != kZipOk || unzOpenCurrentFile2(unzip_, &method, &level, 1) != UNZ_OK) {
      return kZipBadLocalHeader;
    }
    int size = unzGetLocalExtrafield(unzip_, nullptr, 0);
    data_start = unzGetCurrentFileZStreamPos64(unzip_);
    unzCloseCurrentFile(unzip_);
    if (input_->failed) return kZipBadLocalHeader;
    if (size < 0) return kZipBadExtraField;
    extra_size = static_cast<uint64_t>(size);
  }
  if (extra_size > data_start) return kZipBadExtraField;
  std::string extra(static_cast<size_t>(extra_size), '\0');
  if (!extra.empty() && input_->ReadAt(data_start - extra.size(), extra.data(), extra.size()) != extra.size()) {
    return kZipBadExtraField;
  }

  // A Unicode Path block that belongs to the stored name gives the name; else the stored bytes.
  std::wstring decoded;
  if (!UnicodePathName(place.central_extra, raw, &decoded) && !UnicodePathName(extra, raw, &decoded)) {
    decoded = DecodeEntryName(raw, place.flag);
  }
  std::wstring name = StripEntryName(std::move(decoded));
  if (name.size() > kMaxNameUnits) return kZipBadArgument;  // never cut: two cut names could meet
  std::copy(name.begin(), name.end(), r.name);
  r.name[name.size()] = L'\0';

  r.index = index;
  r.attributes = EntryAttributes((place.version_made_by >> 8) & 0xFF, place.external_attributes);
  if (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) r.attributes |= 0x10;
  r.compressed_size = static_cast<uint32_t>(place.compressed_size);
  r.uncompressed_size = static_cast<uint32_t>(place.uncompressed_size);

  ExtendedTimes ut = ParseExtendedTimes(extra);
  uint64_t dos_time = 0;
  if (!ut.hasModify || !ut.hasAccess || !ut.hasCreate) {  // the local-time conversion costs
    DosCalendar c = DosToCalendar(static_cast<uint16_t>(place.dos_date >> 16),
                                  static_cast<uint16_t>(place.dos_date & 0xFFFF));
    int64_t seconds = 0;
    if (platform::LocalCalendarToUnix(c.year, c.month, c.day, c.hour, c.minute, c.second, &seconds)) {
      dos_time = FileTimeFromUnix(seconds);
    }
  }
  r.access_time = r.creation_time = r.modification_time = dos_time;
  if (ut.hasModify) r.modification_time = FileTimeFromUnix(ut.modify);
  if (ut.hasAccess) r.access_time = FileTimeFromUnix(ut.access);
  if (ut.hasCreate) r.creation_time = FileTimeFromUnix(ut.create);

  if (!cached_) cached_ = std::make_unique<ZipEntryInfo>();
  *cached_ = r;
  cached_index_ = index;
  *record = r;
  return kZipOk;
}

uint32_t ZipReader::ExtractToFile(int index, const std::wstring& target) {
  if (unzip_) unzCloseCurrentFile(unzip_);
  if (index < 0 || index >= count()) return kZipBadArgument;
  const EntryPlace& place = places_[static_cast<size_t>(index)];
  if (place.flag & 1) return kZipEncrypted;  // minizip cannot decrypt: refused before any file
  if (place.method != 0 && place.method != 8) return kZipBadData;
  if (place.overlaps || ClaimsTooMuch(place)) return kZipBadData;
  ZipEntryInfo record;
  if (uint32_t rc = GetEntry(index, &record); rc != kZipOk) return rc;
  bool directory = (record.attributes & 0x10) != 0 || (!target.empty() && IsSeparator(target.back()));

  // The folder to write into and the file name: an absolute target's folder is the caller's
  // choice (links followed); a relative one is walked below the base folder without following
  // any link and never climbs out of it.
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t ch : target) {
    if (IsSeparator(ch)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  parts.push_back(part);
  std::string file_name;
  size_t walk_end = directory ? parts.size() : parts.size() - 1;
  if (!directory) {
    file_name = WideToCodePage(parts.back(), kCodePageUtf8);
    if (file_name.empty() || file_name == "." || file_name == "..") return kZipOpenFailed;
  }
  if (!target.empty() && IsSeparator(target[0])) {
    std::wstring dir;
    for (size_t i = 0; i < walk_end; ++i) dir += parts[i] + L"/";
    if (dir.empty()) dir = L"/";
    platform::UniqueFd folder;
    if (platform::OpenFolder(FolderBytes(dir), true, &folder) != 0) return kZipOpenFailed;
    if (directory) return kZipOk;
    return WriteEntry(index, folder.get(), file_name, record);
  }
  std::vector<std::string> walk;
  for (size_t i = 0; i < walk_end; ++i) {
    if (parts[i].empty() || parts[i] == L".") continue;
    if (parts[i] == L"..") return kZipOpenFailed;
    walk.push_back(WideToCodePage(parts[i], kCodePageUtf8));
  }
  // Folders stay open from one entry to the next (entries of one folder tend to follow each
  // other); one that has gone meanwhile is walked again.
  for (int attempt = 0;; ++attempt) {
    bool reused = base_folder_.get() >= 0;
    if (!reused && platform::OpenFolder(FolderBytes(base_dir_), true, &base_folder_) != 0) {
      return kZipOpenFailed;
    }
    int folder = base_folder_.get();
    if (!walk.empty()) {
      if (last_folder_.get() >= 0 && last_walk_ == walk) {
        reused = true;
      } else {
        last_folder_.Close();
        last_walk_.clear();
        platform::UniqueFd current;
        for (const std::string& name : walk) {
          platform::UniqueFd child;
          if (platform::OpenChildFolder(current.get() >= 0 ? current.get() : folder, name, true, &child) != 0) {
            current.Close();
            break;
          }
          current = std::move(child);
        }
        if (current.get() < 0) {
          if (reused && attempt == 0) {
            ForgetFolders();
            continue;
          }
          return kZipOpenFailed;
        }
        last_folder_ = std::move(current);
        last_walk_ = walk;
      }
      folder = last_folder_.get();
    }
    if (directory) return kZipOk;
    uint32_t rc = WriteEntry(index, folder, file_name, record);
    if (rc != kZipOpenFailed || !reused || attempt > 0) return rc;
    ForgetFolders();
  }
}

void ZipReader::ForgetFolders() {
  base_folder_.Close();
  last_folder_.Close();
  last_walk_.clear();
}

uint32_t ZipReader::WriteEntry(int index, int folder, const std::string& name,
                               const ZipEntryInfo& record) {
  const EntryPlace& place = places_[static_cast<size_t>(index)];
  platform::UniqueFd file;
  std::string temp = temp_name_;  // one name for every entry while it stays free
  // Made with the final mode, which the caller's umask trims as for any new file.
  unsigned mode = (record.attributes & 0x01) ? 0444 : 0666;
  if (platform::CreateTempFileIn(folder, mode, &file, &temp) != 0) return kZipOpenFailed;
  temp_name_ = temp;
  input_->failed = false;
  uint32_t rc = kZipOk;
  if (MoveTo(index) != kZipOk || unzOpenCurrentFile(unzip_) != UNZ_OK) rc = kZipBadData;
  if (buffer_.empty()) buffer_.resize(16384);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t total = 0;
  while (rc == kZipOk) {
    int got = unzReadCurrentFile(unzip_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    if (got < 0) {
      rc = kZipBadData;
    } else if (got == 0) {
      break;
    } else {
      crc = crc32(crc, buffer_.data(), static_cast<uInt>(got));
      total += static_cast<uint64_t>(got);
      if (platform::WriteFully(file.get(), buffer_.data(), static_cast<size_t>(got)) != 0) {
        rc = kZipWriteFailed;
      }
    }
  }
  int closed = unzCloseCurrentFile(unzip_);
  if (rc == kZipOk && (closed == UNZ_CRCERROR || input_->failed || crc != place.crc ||
                       total != place.uncompressed_size)) {
    rc = kZipBadData;
  }
  if (rc == kZipOk) {
    if (platform::SetFileTimes(file.get(), UnixFromFileTime(record.access_time),
                               UnixFromFileTime(record.modification_time)) != 0 ||
        file.Close() != 0) {
      rc = kZipWriteFailed;
    }
  }
  // Targets tend to be all new (a fresh folder) or all there (extracting again).
  if (rc == kZipOk && platform::RenameInFolder(folder, temp, name, &targets_exist_) != 0) rc = kZipOpenFailed;
  if (rc != kZipOk) platform::RemoveInFolder(folder, temp);
  return rc;
}

}  // namespace qv::zip
