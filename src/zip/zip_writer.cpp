// Zip writer: local headers rewritten in place with the final sizes and CRC-32, then the directory.
#include "zip/zip_writer.h"

#include <algorithm>

#include <zlib.h>

#include "platform/file_handles.h"
#include "platform/zip_files.h"
#include "text/code_page.h"
#include "zip/zip_format.h"

namespace qv::zip {
namespace {

constexpr uint64_t kLimit = 0xFFFFFFFFULL;  // largest size or offset without ZIP64
constexpr size_t kMaxEntries = 65535;
// LocalHeader emits exactly 47 bytes besides the name and Unicode Path block, and CentralHeader
// emits 55. AddFile counts on these sums for its size limit and for directory_size_, so a field
// added to either header must be added here too.
constexpr uint32_t kLocalFixed = 30 + 17;
constexpr uint32_t kCentralFixed = 46 + 9;

// Largest deflate output for size input bytes: the compressor never emits more than a stored
// block of at least 4096 bytes would (5 bytes of framing each), plus the final block.
uint64_t DeflateBound(uint64_t size) { return size + 5 * (size / 4096 + 2); }

int WriteAll(int fd, const std::string& bytes) {
  return platform::WriteFully(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

// The length depends only on e.name and e.unicode_path. AddFile relies on that: it writes the
// header once with provisional sizes and later overwrites it in place, so the second version must
// not be a byte longer or shorter. The access and creation times are parameters because the
// central header has no use for them.
std::string LocalHeader(const ZipWriterEntry& e, uint32_t access_time, uint32_t create_time) {
  std::string h;
  Put32(&h, 0x04034B50);
  Put16(&h, e.version_needed);
  Put16(&h, e.flag);
  Put16(&h, e.method);
  Put32(&h, e.dos_time);
  Put32(&h, e.crc);
  Put32(&h, e.compressed_size);
  Put32(&h, e.uncompressed_size);
  Put16(&h, static_cast<uint32_t>(e.name.size()));
  // The "UT" block takes 17 bytes: 4 for its id and length, then 13 of content, which are one flag
  // byte and three 4-byte times.
  Put16(&h, static_cast<uint32_t>(17 + e.unicode_path.size()));
  h += e.name;
  Put16(&h, 0x5455);
  Put16(&h, 13);
  h.push_back(7);
  Put32(&h, e.modify_time);
  Put32(&h, access_time);
  Put32(&h, create_time);
  h += e.unicode_path;
  return h;
}

// Close calls this once per finished entry. The size of the result must stay 55 + name + Unicode
// Path block, the amount AddFile adds to directory_size_.
std::string CentralHeader(const ZipWriterEntry& e) {
  std::string h;
  Put32(&h, 0x02014B50);
  Put16(&h, e.version_made_by);
  Put16(&h, e.version_needed);
  Put16(&h, e.flag);
  Put16(&h, e.method);
  Put32(&h, e.dos_time);
  Put32(&h, e.crc);
  Put32(&h, e.compressed_size);
  Put32(&h, e.uncompressed_size);
  Put16(&h, static_cast<uint32_t>(e.name.size()));
  Put16(&h, static_cast<uint32_t>(9 + e.unicode_path.size()));
  Put16(&h, 0);  // comment
  Put16(&h, 0);  // disk
  Put16(&h, 0);  // internal attributes
  Put32(&h, e.external_attributes);
  Put32(&h, e.local_offset);
  h += e.name;
  Put16(&h, 0x5455);
  Put16(&h, 5);
  // The flag byte stays 7, as in the local block, although only the modification time follows
  // here, which makes the content 1 + 4 = 5 bytes.
  h.push_back(7);
  Put32(&h, e.modify_time);
  h += e.unicode_path;
  return h;
}

// The result is 22 bytes: 4 + 4 * 2 + 2 * 4 + 2. AddFile and Close use that number as a literal.
// Both count fields get the same value because the archive is a single disk, and kMaxEntries keeps
// it within 16 bits.
std::string EndRecord(uint32_t entries, uint32_t directory_size, uint32_t directory_offset) {
  std::string r;
  Put32(&r, 0x06054B50);
  Put16(&r, 0);
  Put16(&r, 0);
  Put16(&r, entries);
  Put16(&r, entries);
  Put32(&r, directory_size);
  Put32(&r, directory_offset);
  Put16(&r, 0);
  return r;
}

// *out is assigned only on success, so a caller must not look at it after an error code.
uint32_t ZipWriter::Create(const std::string& path, unsigned mode, std::unique_ptr<ZipWriter>* out) {
  std::unique_ptr<ZipWriter> writer(new ZipWriter);
  if (platform::CreateArchiveFile(path, mode, &writer->archive_) != 0) return kZipOpenFailed;
  // The identity of the new archive is kept so that AddFile can refuse a source that is the
  // archive itself, whatever path leads to it.
  if (platform::FileIdentity(writer->archive_.get(), &writer->device_, &writer->inode_) != 0) {
    return kZipOpenFailed;
  }
  *out = std::move(writer);
  return kZipOk;
}

// The destructor does not call Close, so a writer dropped without it leaves an archive with no
// central directory. compressor_ is still null if no entry was deflated.
ZipWriter::~ZipWriter() { DeflateDestroy(compressor_); }

// Feeds both the compressor, as a callback, and the stored loop in AddFile. A return of 0 means
// end of input or failure; only read_error_ tells them apart, so AddFile must check it afterwards.
// The CRC and the count cover the bytes before compression.
uint32_t ZipWriter::ReadInput(void* opaque, unsigned char* dest, uint32_t max_count) {
  auto* self = static_cast<ZipWriter*>(opaque);
  size_t got = 0;
  if (platform::ReadSome(self->source_, dest, max_count, &got) != 0) {
    self->read_error_ = true;
    return 0;
  }
  if (self->read_ + got > kLimit) {  // the source grew past what a 32-bit size can record
    self->read_error_ = true;
    return 0;
  }
  self->crc_ = static_cast<uint32_t>(crc32(self->crc_, dest, static_cast<uInt>(got)));
  self->read_ += got;
  return static_cast<uint32_t>(got);
}

// On success *fill_count becomes 0, which tells the caller that the buffer is free again; on
// failure it is left as it was. write_error_ sticks, so after one failed write nothing more is
// appended for this entry.
uint32_t ZipWriter::WriteOutput(void* opaque, unsigned char* buffer, uint32_t* fill_count) {
  auto* self = static_cast<ZipWriter*>(opaque);
  uint32_t count = *fill_count;
  if (count == 0) return 0;
  if (self->write_error_ || self->written_ + count > kLimit ||
      platform::WriteFully(self->archive_.get(), buffer, count) != 0) {
    self->write_error_ = true;
    return 0;
  }
  self->written_ += count;
  *fill_count = 0;
  return count;
}

// The order matters: every check of name, source and size comes before the first write, so a
// refused file leaves the archive untouched. Then a provisional header goes out, the data is
// streamed through ReadInput and WriteOutput, the header is rewritten with the measured values,
// and only then does the entry join entries_.
uint32_t ZipWriter::AddFile(const std::wstring& name, const std::string& source) {
  if (finished_ || archive_.get() < 0) return kZipWriteFailed;
  if (name.empty()) return kZipBadArgument;
  const std::wstring slashed = ForwardSlashes(name);
  if (slashed.size() > kMaxNameUnits) return kZipBadArgument;
  // A character without a form in code page 936 would be stored as '?', where two names meet.
  std::string name_bytes;
  // The limit is checked again in bytes because a character can take two of them: 150 Chinese
  // characters pass the check above but make 300 bytes, over the 259 allowed.
  if (!Cp936FormOf(slashed, &name_bytes) || name_bytes.size() > kMaxNameUnits) return kZipBadArgument;
  const bool stored = IsStoredSuffix(slashed);
  // Code page 936 bytes can also be valid UTF-8, so a name that is not ASCII carries its
  // UTF-8 form as well (readers that know the block take it; others see the 936 bytes).
  const bool ascii = std::all_of(slashed.begin(), slashed.end(), [](wchar_t c) { return c < 0x80; });
  const std::string unicode_path = ascii ? std::string() : UnicodePathBlock(name_bytes, slashed);

  platform::UniqueFd input;
  platform::SourceInfo info;
  if (platform::OpenSourceFile(source, &input, &info) != 0) return kZipOpenFailed;
  if (info.device == device_ && info.inode == inode_) return kZipOpenFailed;  // the archive itself

  // No ZIP64: refuse, before writing anything, what 32-bit fields or 16-bit counts cannot hold.
  if (entries_.size() >= kMaxEntries || info.size >= kLimit) return kZipWriteFailed;
  uint64_t data_bound = stored ? info.size : DeflateBound(info.size);
  // This counts everything the archive would hold if it were closed right after this entry, so
  // that Close still has room. A stored file of 1000 bytes named "a.txt", added first, gives 47 +
  // 5 + 1000 + 55 + 5 + 22 = 1134.
  uint64_t projected = written_ + kLocalFixed + name_bytes.size() + unicode_path.size() + data_bound +
                       directory_size_ + kCentralFixed + name_bytes.size() + unicode_path.size() + 22;
  if (projected > kLimit) return kZipWriteFailed;

  bool executable = info.ownerExec;
  // Without the owner's execute bit, the content decides. A failed or short read here is no error;
  // the entry is just not marked executable.
  if (!executable && info.size > 40) {
    std::string head(64, '\0');
    size_t got = 0;
    if (platform::ReadSomeAt(input.get(), head.data(), head.size(), 0, &got) == 0) {
      // Cut to the bytes really read, so a 50-byte file is not judged by the zero padding of the
      // 64-byte buffer.
      head.resize(got);
      int64_t at = ExecutableSignatureOffset(head);
      std::string signature(4, '\0');
      if (at >= 0 && platform::ReadSomeAt(input.get(), signature.data(), 4,
                                          static_cast<uint64_t>(at), &got) == 0) {
        signature.resize(got);
        executable = IsExecutableImage(head, signature);
      }
    }
  }

  ZipWriterEntry entry;
  // Bit 3 says that the CRC and sizes are not yet in the local header. It holds for the
  // provisional header only and is cleared before the rewrite.
  entry.flag = 8;
  entry.method = stored ? 0 : 8;
  entry.dos_time = DosTimestampFromUnix(info.modify);
  entry.compressed_size = stored ? static_cast<uint32_t>(info.size) : 0;
  entry.uncompressed_size = static_cast<uint32_t>(info.size);
  entry.external_attributes = ExternalAttributes({info.readOnly, executable});
  entry.local_offset = static_cast<uint32_t>(written_);
  entry.modify_time = static_cast<uint32_t>(info.modify);
  entry.name = name_bytes;
  entry.unicode_path = unicode_path;
  const uint32_t access_time = static_cast<uint32_t>(info.access);
  const uint32_t create_time = static_cast<uint32_t>(info.birth);

  std::string header = LocalHeader(entry, access_time, create_time);
  if (WriteAll(archive_.get(), header) != 0) return kZipWriteFailed;
  written_ += header.size();

  // source_ only borrows the descriptor; input owns it. The counters and error flags must be reset
  // for each entry because the callbacks accumulate into them.
  source_ = input.get();
  crc_ = 0;
  read_ = 0;
  read_error_ = false;
  write_error_ = false;
  uint64_t data_start = written_;
  bool failed = false;
  if (stored) {
    for (;;) {
      uint32_t got = ReadInput(this, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
      if (got == 0) break;
      uint32_t fill = got;
      WriteOutput(this, buffer_.data(), &fill);
      // A count that is not zero means WriteOutput failed; write_error_ carries the failure to the
      // check below.
      if (fill != 0) break;
    }
  } else {
    // Created for the first deflated entry, then reused for the later ones until the destructor.
    if (!compressor_) compressor_ = DeflateCreate();
    if (!compressor_) {
      failed = true;
    } else {
      uint16_t flag = entry.flag;
      const char* error = nullptr;
      DeflateEntry job{this, 8, &ZipWriter::ReadInput, &ZipWriter::WriteOutput, buffer_.data(),
                       static_cast<uint32_t>(buffer_.size())};
      (void)DeflateCompress(compressor_, job, &flag, &error);
      entry.flag = flag;
      if (error) failed = true;
    }
  }
  source_ = -1;
  input.Close();
  if (failed || read_error_ || write_error_) return kZipWriteFailed;

  entry.crc = crc_;
  // The final sizes are measured, not taken from info, since the source may have changed after it
  // was opened.
  entry.compressed_size = static_cast<uint32_t>(written_ - data_start);
  entry.uncompressed_size = static_cast<uint32_t>(read_);
  entry.flag = static_cast<uint16_t>(entry.flag & ~8u);
  header = LocalHeader(entry, access_time, create_time);
  if (platform::WriteFullyAt(archive_.get(), header.data(), header.size(), entry.local_offset) != 0) {
    return kZipWriteFailed;
  }
  // This must come before the push_back, which moves the strings out of entry.
  directory_size_ += kCentralFixed + entry.name.size() + entry.unicode_path.size();
  entries_.push_back(std::move(entry));
  return kZipOk;
}

uint32_t ZipWriter::Close() {
  uint32_t result = kZipOk;
  if (!finished_ && archive_.get() >= 0) {
    // Set before writing, so that AddFile is refused from here on and a failed directory is not
    // written a second time.
    finished_ = true;
    std::string directory;
    for (const ZipWriterEntry& e : entries_) directory += CentralHeader(e);
    uint64_t offset = written_;
    // Checked again because AddFile projected from the size at opening, and a source that grew
    // while it was read may have used more.
    if (written_ + directory.size() + 22 > kLimit ||
        WriteAll(archive_.get(), directory) != 0) {
      result = kZipWriteFailed;
    } else {
      written_ += directory.size();
      std::string end = EndRecord(static_cast<uint32_t>(entries_.size()),
                                  static_cast<uint32_t>(directory.size()),
                                  static_cast<uint32_t>(offset));
      if (WriteAll(archive_.get(), end) != 0) {
        result = kZipWriteFailed;
      } else {
        written_ += end.size();
      }
    }
    entries_.clear();
  }
  // The file is closed even after a failed write, and a close error is reported only if no earlier
  // one is.
  if (archive_.get() >= 0 && archive_.Close() != 0 && result == kZipOk) result = kZipWriteFailed;
  return result;
}

}  // namespace qv::zip
