// Plain rules of the zip family: fields, suffixes, DOS and Windows times, attributes and names.
#include "zip/zip_format.h"

#include <string_view>

#include <zlib.h>

#include "qvutils/code_page.h"
#include "text/code_page.h"

namespace qv::zip {
namespace {

// Seconds from 1601-01-01 to 1970-01-01: 134774 days of 86400 seconds.
constexpr int64_t kUnixToFileTimeSeconds = 11644473600LL;

wchar_t AsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; }

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  // Moves day 0 to 0000-03-01, so a leap day falls at the end of its counted year. For 1970-01-01,
  // z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives day 1, month 1 and
  // year 1969 + 1.
  z += 719468;
  // Division truncates toward zero; subtracting 146096 first makes it round down for negative z,
  // so doe stays within 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them in a row from March span 153 days. January and
  // February come out as 10 and 11 and belong to the next calendar year.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2 ? 1 : 0));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

}  // namespace

// Writes the low byte first whatever the host's byte order; bits above the low 16 are dropped.
void Put16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// No length is passed, so the caller must know that two bytes, or four for Get32, are readable at
// p.
uint32_t Get16(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

bool IsStoredSuffix(const std::wstring& name) {
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring suffix;
  // The copy starts at the dot itself, so "a.tar.GZ" is compared as ".gz".
  for (size_t i = dot; i < name.size(); ++i) suffix += AsciiLower(name[i]);
  for (const wchar_t* stored : {L".z", L".zip", L".zoo", L".arc", L".lzh", L".arj", L".gz", L".tgz"}) {
    if (suffix == stored) return true;
  }
  return false;
}

uint32_t DosTimestampFromUnix(int64_t seconds) {
  constexpr int64_t kFirst = 315532800LL;   // 1980-01-01 00:00:00 UTC
  constexpr int64_t kLast = 4354819198LL;   // 2107-12-31 23:59:58 UTC
  // Clamping first keeps the divisions below on non-negative numbers and the year offset within
  // its seven bits, 0 to 127.
  if (seconds < kFirst) seconds = kFirst;
  if (seconds > kLast) seconds = kLast;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  int year, month, day;
  CivilFromDays(days, &year, &month, &day);
  // 2024-05-06 packs as 44 << 9 | 5 << 5 | 6, which is 0x58A6.
  uint32_t date = (uint32_t((year - 1980) & 0x7F) << 9) | (uint32_t(month) << 5) | uint32_t(day);
  // Seconds are halved, so odd ones round down: 13:45:31 packs as 13 << 11 | 45 << 5 | 15, which
  // is 0x6DAF, and reads back as 13:45:30.
  uint32_t time = (uint32_t(rest / 3600) << 11) | (uint32_t((rest / 60) % 60) << 5) |
                  uint32_t((rest % 60) / 2);
  return (date << 16) | time;
}

// Fields are split without a range check: month can come out as 0 or 15 and second as 62, so the
// caller must be ready for dates that do not exist.
DosCalendar DosToCalendar(uint16_t date, uint16_t time) {
  return DosCalendar{1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                     time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

uint64_t FileTimeFromUnix(int64_t seconds) {
  int64_t value = seconds + kUnixToFileTimeSeconds;
  // A time before 1601 becomes 0; cast to unsigned it would turn into a huge future time.
  return value < 0 ? 0 : static_cast<uint64_t>(value) * 10000000ULL;
}

int64_t UnixFromFileTime(uint64_t filetime) {
  return static_cast<int64_t>(filetime / 10000000ULL) - kUnixToFileTimeSeconds;
}

uint32_t ExternalAttributes(const SourceAttributes& source) {
  // A writable plain file gives 0x81800020, a read-only executable 0x81400021.
  uint32_t mode = 0x8000 | 0x0100;
  if (!source.readOnly) mode |= 0x0080;
  if (source.executable) mode |= 0x0040;
  uint32_t windows = 0x20;
  if (source.readOnly) windows |= 0x01;
  return (mode << 16) | windows;
}

int64_t ExecutableSignatureOffset(const std::string& head) {
  // The 0x40 bytes are needed because the field read below takes up 0x3C to 0x3F. The offset is
  // unsigned, so it cannot be confused with -1, but it may point past the end of the file.
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') return -1;
  return Get32(reinterpret_cast<const unsigned char*>(head.data()) + 0x3C);
}

bool IsExecutableImage(const std::string& head, const std::string& signature) {
  if (ExecutableSignatureOffset(head) < 0) return false;
  // The explicit length 4 keeps the two NUL bytes, which a plain literal would lose.
  if (signature.size() >= 4 && signature.compare(0, 4, std::string("PE\0\0", 4)) == 0) return true;
  return signature.size() >= 2 && (signature.compare(0, 2, "NE") == 0 || signature.compare(0, 2, "LE") == 0);
}

uint32_t EntryAttributes(unsigned host, uint32_t external) {
  // The mask keeps read-only, hidden, system, directory and archive, and drops the volume label
  // bit 0x08.
  if (host == 0 || host == 7 || host == 11 || host == 14) return external & 0x37;
  uint32_t attributes = 0x20;
  // The tested bits are the Unix mode's directory bit 0x4000 and owner write bit 0x0080, shifted
  // up by 16.
  if (external & 0x40000000u) attributes |= 0x10;
  if ((external & 0x00800000u) == 0) attributes |= 0x01;
  return attributes;
}

std::wstring DecodeEntryName(const std::string& bytes, uint32_t flag) {
  bool utf8 = (flag & 0x800) != 0 || KDX_IsUtf8(bytes);
  return CodePageToWide(bytes, utf8 ? kCodePageUtf8 : kCodePageGbk);
}

namespace {

// The CRC-32 of a stored name, as a Unicode Path block records it.
uint32_t StoredNameCrc(const std::string& stored) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
}

}  // namespace

std::string UnicodePathBlock(const std::string& stored, const std::wstring& name) {
  std::string utf8 = WideToCodePage(name, kCodePageUtf8);
  std::string block;
  Put16(&block, 0x7075);
  Put16(&block, static_cast<uint32_t>(1 + 4 + utf8.size()));
  block.push_back(1);
  Put32(&block, StoredNameCrc(stored));
  return block + utf8;
}

bool UnicodePathName(const std::string& extra, const std::string& stored, std::wstring* name) {
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  size_t at = 0;
  while (extra.size() - at >= 4) {
    uint32_t id = Get16(p + at);
    size_t length = Get16(p + at + 2);
    if (length > extra.size() - at - 4) return false;  // a block cut short
    if (id == 0x7075) {
      if (length < 5 || p[at + 4] != 1) return false;
      if (Get32(p + at + 5) != StoredNameCrc(stored)) return false;
      std::string utf8 = extra.substr(at + 9, length - 5);
      std::wstring wide = CodePageToWide(utf8, kCodePageUtf8);
      // Decoding stops at a NUL and replaces bad bytes, so only valid text comes back the same.
      if (utf8.empty() || WideToCodePage(wide, kCodePageUtf8) != utf8) return false;
      *name = std::move(wide);
      return true;
    }
    at += 4 + length;
  }
  return false;
}

bool Cp936FormOf(const std::wstring& name, std::string* bytes) {
  if (name.find(L'\0') != std::wstring::npos) return false;
  *bytes = WideToCodePage(name, kCodePageGbk);
  return CodePageToWide(*bytes, kCodePageGbk) == name;
}

int64_t FindEndRecord(const std::string& tail) {
  if (tail.size() < 22) return -1;
  // The last signature that starts at or before size - 22.
  const size_t at = tail.rfind(std::string_view("PK\x05\x06", 4), tail.size() - 22);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

std::wstring StripEntryName(std::wstring name) {
  // Each removal restarts the checks, as it may expose a new lead: "x/../C:/y" becomes "C:/y",
  // "/y", then "y". A ".." at the very start has no separator before it and stays;
  // ContainedComponents refuses it later.
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
      continue;
    }
    if (!name.empty() && IsSeparator(name[0])) {
      name.erase(0, 1);
      continue;
    }
    bool changed = false;
    for (const wchar_t* pattern : {L"\\..\\", L"\\../", L"/../", L"/..\\"}) {
      size_t at = name.find(pattern);
      if (at != std::wstring::npos) {
        name.erase(0, at + 4);
        changed = true;
        break;
      }
    }
    if (!changed) return name;
  }
}

ExtendedTimes ParseExtendedTimes(const std::string& extra) {
  ExtendedTimes times;
  const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
  size_t size = extra.size();
  size_t at = 0;
  // Five bytes are the block header plus the flag byte read at at + 4. Testing at < size first
  // keeps the unsigned subtraction from wrapping after a length that runs past the end.
  while (at < size && size - at >= 5) {
    uint32_t id = Get16(p + at);
    uint32_t length = Get16(p + at + 2);
    if (id == 0x5455) {
      // The length comes from the archive, so the end is cut to the bytes really present.
      size_t end = at + 4 + length;
      if (end > size) end = size;
      unsigned flags = p[at + 4];
      size_t field = at + 5;
      auto take = [&](bool* has, int64_t* value) {
        // A flag may announce a time the block does not hold; its has-member then stays false. The
        // times are packed, so field moves on only past those that were read.
        if (field + 4 > end) return;
        *has = true;
        *value = static_cast<int32_t>(Get32(p + field));
        field += 4;
      };
      if (flags & 1) take(&times.hasModify, &times.modify);
      if (flags & 2) take(&times.hasAccess, &times.access);
      if (flags & 4) take(&times.hasCreate, &times.create);
      return times;
    }
    at += 4 + length;
  }
  return times;
}

bool ContainedComponents(const std::wstring& name, std::vector<std::wstring>* out) {
  std::vector<std::wstring> parts;
  std::wstring part;
  auto flush = [&]() -> bool {
    if (part.empty() || part == L".") {
    } else if (part == L"..") {
      // The climb is checked at each step, not on the final result: "a/../../b/c" fails at the
      // second "..", while "a/../b" gives "b".
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (wchar_t c : name) {
    if (IsSeparator(c)) {
      if (!flush()) return false;
    } else {
      part += c;
    }
  }
  // The last component has no separator after it and still has to be handled. On a false return
  // out is left untouched.
  if (!flush()) return false;
  *out = std::move(parts);
  return true;
}

}  // namespace qv::zip
