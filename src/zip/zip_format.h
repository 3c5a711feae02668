// Plain rules of the zip family: result codes, little-endian fields, times, attributes, names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::zip {

// Result codes of the reader and the writer (their own, apart from the error catalogue).
constexpr uint32_t kZipOk = 0;
constexpr uint32_t kZipOpenFailed = 0x00000200;    // a file cannot be created or opened
constexpr uint32_t kZipWriteFailed = 0x00000400;   // a write failed (or the archive cannot take it)
constexpr uint32_t kZipBadLocalHeader = 0x00000700;
constexpr uint32_t kZipBadExtraField = 0x00000800;
constexpr uint32_t kZipEncrypted = 0x00001000;
constexpr uint32_t kZipBadArgument = 0x00010000;   // also a null handle
constexpr uint32_t kZipWrongKind = 0x00080000;
constexpr uint32_t kZipBadData = 0x05000000;       // data cannot be decompressed or is refused

// Longest entry name, in wide units and in bytes, that the records hold (without the NUL).
constexpr size_t kMaxNameUnits = 259;
// An entry that claims more than this many times its compressed size is refused.
constexpr uint64_t kMaxRatio = 1032;

void Put16(std::string* out, uint32_t value);
void Put32(std::string* out, uint32_t value);
uint32_t Get16(const unsigned char* p);
uint32_t Get32(const unsigned char* p);

// '/' and '\' both separate the components of entry names and targets.
inline bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
// The text with every '\' turned into '/'.
inline std::wstring ForwardSlashes(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  return text;
}

// True when the name's suffix (from its last '.') is one of the already-compressed kinds that are
// stored: .Z .zip .zoo .arc .lzh .arj .gz .tgz, ASCII letters compared without case.
bool IsStoredSuffix(const std::wstring& name);

// DOS timestamp (time in the low 16 bits, date in the high 16 bits) of Unix seconds read in UTC;
// times before 1980 become 1980-01-01 00:00:00 and times after 2107 become 2107-12-31 23:59:58.
uint32_t DosTimestampFromUnix(int64_t seconds);

// Calendar fields of a DOS date and time (seconds counted in steps of two).
struct DosCalendar {
  int year, month, day, hour, minute, second;
};
DosCalendar DosToCalendar(uint16_t date, uint16_t time);

// Windows FILETIME (100 ns units since 1601 UTC) of Unix seconds, and back.
uint64_t FileTimeFromUnix(int64_t seconds);
int64_t UnixFromFileTime(uint64_t filetime);

// What the writer records of a source for its external attributes.
struct SourceAttributes {
  bool readOnly = false;
  bool executable = false;
};
// External attributes: Windows bits (read-only 0x01, archive 0x20) in the low byte, the Unix mode
// (0x8000 file, 0x0100 owner read, 0x0080 owner write unless read-only, 0x0040 owner execute for an
// executable) in the high 16 bits.
uint32_t ExternalAttributes(const SourceAttributes& source);

// True when the first bytes of a file (at least 64 of them, or the whole file) carry the MS-DOS
// "MZ" header whose named offset holds a "PE\0\0", "NE" or "LE" signature (signature: the 4 bytes
// at that offset, empty when the offset lies outside head).
bool IsExecutableImage(const std::string& head, const std::string& signature);
// The offset of the signature that an "MZ" header names (its 32-bit field at 0x3C), or -1.
int64_t ExecutableSignatureOffset(const std::string& head);

// Windows attribute bits of an entry from the host byte of "version made by" and its external
// attributes: Windows-like hosts (0, 7, 11, 14) keep their low byte; others give directory for
// bit 0x40000000, read-only when owner write (0x00800000) is clear, and archive.
uint32_t EntryAttributes(unsigned host, uint32_t external);

// Entry names are UTF-8 when the general-purpose flag has 0x800 set or the bytes pass
// KDX_IsUtf8, otherwise code page 936.
std::wstring DecodeEntryName(const std::string& bytes, uint32_t flag);

// The Info-ZIP Unicode Path block (id 0x7075): version 1, the CRC-32 of the stored name bytes,
// then the name as UTF-8.
std::string UnicodePathBlock(const std::string& stored, const std::wstring& name);
// The name of the first Unicode Path block of an extra field. False when there is none, or when
// its version is not 1, its CRC-32 is not that of stored or its text is not valid UTF-8 without
// a NUL: the stored name then stands.
[[nodiscard]] bool UnicodePathName(const std::string& extra, const std::string& stored,
                                   std::wstring* name);

// The code page 936 form of name in *bytes. False when name holds a NUL or code page 936 has no
// form for one of its characters (decoding the bytes does not give the name back).
[[nodiscard]] bool Cp936FormOf(const std::wstring& name, std::string* bytes);

// Where the end of central directory record starts in tail, the last bytes of a file (its last
// 65535 + 22, or all of a smaller one): the last "PK\5\6" whose 22 bytes lie wholly inside
// tail; -1 when there is none.
int64_t FindEndRecord(const std::string& tail);
// The most bytes at the end of a file that can hold the end record and its comment.
constexpr uint64_t kEndRecordSearch = 65535 + 22;

// Drops leading drives ("X:"), leading separators and everything up to an embedded "\..\",
// "\../", "/../" or "/..\" (in that search order), repeatedly until nothing changes.
std::wstring StripEntryName(std::wstring name);

// The times of the first "UT" block of a local extra field: bit 0 modification, bit 1 access,
// bit 2 creation, each a signed 32-bit count of Unix seconds.
struct ExtendedTimes {
  bool hasModify = false, hasAccess = false, hasCreate = false;
  int64_t modify = 0, access = 0, create = 0;
};
ExtendedTimes ParseExtendedTimes(const std::string& extra);

// The components of a name resolved inside a folder: '/' and '\' both separate, "" and "." are
// dropped, ".." removes the component before it. False when any prefix of the name climbs
// above the folder.
[[nodiscard]] bool ContainedComponents(const std::wstring& name, std::vector<std::wstring>* out);

}  // namespace qv::zip
