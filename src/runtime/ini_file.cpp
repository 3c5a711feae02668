// Ini engine: loads a whole profile file as code page 936 text, locates sections and keys,
// and rewrites the file for writes and deletes.
#include "runtime/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/edit_lock.h"
#include "platform/file_io.h"
#include "qvutils/code_page.h"
#include "qvutils/ini_file.h"
#include "text/code_page.h"
#include "text/cp936_codec.h"

namespace qv {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The most bytes that kProfileMaxChars characters can take on disk (four per character in
// UTF-8, in UTF-16 surrogate pairs and in UTF-16 CR LF pairs) plus a byte-order mark;
// a file longer than this holds more than can be loaded.
constexpr std::size_t kMaxFileBytes = 4 * kProfileMaxChars + 4;

// White space as the C locale has it; bytes of 0x80 and above never are.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// Finds line ends in one text; most texts hold no carriage return, and then a line ends
// at the next line feed, which memchr finds fast.
class LineEnds {
 public:
  explicit LineEnds(std::string_view text)
      : text_(text), hasCr_(text.find('\r') != std::string_view::npos) {}

  // Position of the first line feed or carriage return at or after from, else text.size().
  std::size_t From(std::size_t from) const {
    const std::size_t n = text_.size();
    if (!hasCr_) {
      if (from >= n) return n;
      const void* lf = std::memchr(text_.data() + from, '\n', n - from);
      return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) : n;
    }
    while (from < n && !IsBreak(text_[from])) ++from;
    return from;
  }

 private:
  std::string_view text_;
  bool hasCr_;
};

bool Equal(std::string_view text, std::size_t begin, std::size_t end, std::string_view name) {
  return end - begin == name.size() && text.compare(begin, name.size(), name) == 0;
}

// Folds CR LF pairs into line feeds in place and stops at a NUL, at U+FFFF or after
// kProfileMaxChars characters. Returns true when every unit was taken.
bool FoldLineEnds(std::wstring* wide) {
  std::wstring& w = *wide;
  const std::size_t n = w.size();
  std::size_t out = 0;
  std::size_t i = 0;
  for (; i < n; ++i) {
    wchar_t c = w[i];
    if (c == L'\0' || c == static_cast<wchar_t>(0xFFFF)) break;
    if (out == kProfileMaxChars) break;
    if (c == L'\r' && i + 1 < n && w[i + 1] == L'\n') {
      ++i;
      c = L'\n';
    }
    w[out++] = c;
  }
  w.resize(out);
  return i == n;
}

// Code page 936 bytes as the loaded text. Every character that decodes encodes back to the
// same bytes, so the text is the longest decodable prefix itself, with CR LF pairs folded and
// cut at a NUL or after kProfileMaxChars characters (no character of code page 936 decodes to
// U+FFFF). Returns whether that is all of bytes.
bool TakeCp936(std::string_view bytes, std::string* text) {
  const std::size_t valid = Cp936ValidPrefix(bytes.data(), bytes.size());
  std::string_view prefix = bytes.substr(0, valid);
  std::string& out = *text;
  out.clear();
  out.reserve(prefix.size());
  std::size_t i = 0;
  if (prefix.size() <= kProfileMaxChars) {
    // Fewer bytes than the character limit: only NULs and CR LF pairs matter.
    const std::size_t end = prefix.find('\0');
    const std::size_t n = end == npos ? prefix.size() : end;
    while (i < n) {
      std::size_t cr = prefix.substr(0, n).find('\r', i);
      if (cr == npos || cr + 1 >= n) {
        out.append(prefix.substr(i, n - i));
        i = n;
        break;
      }
      out.append(prefix.substr(i, cr - i));
      i = cr + 1;
      if (prefix[i] != '\n') out.push_back('\r');
    }
  } else {
    for (std::size_t chars = 0; i < valid && chars < kProfileMaxChars; ++chars) {
      unsigned char c = static_cast<unsigned char>(prefix[i]);
      if (c == 0) break;
      if (c >= 0x81 && c <= 0xFE && i + 1 < valid) {  // a two-byte character
        out.append(prefix.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '\r' && i + 1 < valid && prefix[i + 1] == '\n') ++i;
      out.push_back(prefix[i++]);
    }
  }
  return i == bytes.size();
}

// UTF-8 to wide text, stopping at the first byte that does not start a valid character.
bool DecodeUtf8Strict(std::string_view bytes, std::wstring* wide) {
  wide->clear();
  wide->reserve(bytes.size());
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      wide->push_back(static_cast<wchar_t>(p[i++]));
      continue;
    }
    char32_t c;
    std::size_t len = DecodeUtf8Char(p + i, n - i, &c);
    if (len == 0) return false;
    wide->push_back(static_cast<wchar_t>(c));
    i += len;
  }
  return true;
}

// UTF-16LE to wide text, stopping at a lone surrogate or an odd final byte.
bool DecodeUtf16Le(std::string_view bytes, std::wstring* wide) {
  wide->clear();
  wide->reserve(bytes.size() / 2);
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    char32_t unit = static_cast<char32_t>(p[i] | (p[i + 1] << 8));
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= n) return false;
      char32_t low = static_cast<char32_t>(p[i + 2] | (p[i + 3] << 8));
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    wide->push_back(static_cast<wchar_t>(unit));
  }
  return i == n;
}

// True when the white space just before pos holds a line break.
bool BreakBefore(std::string_view text, std::size_t pos) {
  while (pos > 0 && IsSpace(text[pos - 1])) {
    if (IsBreak(text[--pos])) return true;
  }
  return false;
}

// True when the scan ends inside a header's name: a "[" at a line start with no "]" after it,
// whose name then runs to the end of the text and would take in whatever is added there.
bool EndsInOpenHeader(std::string_view text) {
  const std::size_t close = text.rfind(']');
  for (std::size_t i = close == npos ? 0 : close + 1; i < text.size(); ++i) {
    if (text[i] == '[' && (i == 0 || IsBreak(text[i - 1]))) return true;
  }
  return false;
}

}  // namespace

bool FindProfileKey(std::string_view section, std::string_view key, std::string_view text,
                    ProfilePositions* positions) {
  *positions = ProfilePositions{};
  const std::size_t n = text.size();
  const LineEnds lineEnd(text);
  std::size_t i = 0;
  while (i < n) {
    bool lineStart = i == 0 || IsBreak(text[i - 1]);
    if (lineStart && text[i] == '[') {
      const std::size_t nameStart = i + 1;
      const std::size_t close = text.find(']', nameStart);
      const std::size_t nameEnd = close == npos ? n : close;
      if (!Equal(text, nameStart, nameEnd, section)) {
        i = nameEnd;  // a name may run over line breaks: go on behind it
        continue;
      }
      std::size_t body = close == npos ? n : close + 1;
      while (body < n && IsSpace(text[body])) ++body;
      positions->sectionStart = static_cast<std::ptrdiff_t>(nameStart);
      positions->sectionEnd = static_cast<std::ptrdiff_t>(body);
      std::size_t line = body;
      while (line < n && text[line] != '[') {
        const std::size_t end = lineEnd.From(line);
        if (!key.empty() && end > line && text[line] != ';') {
          const std::size_t eq = text.substr(0, end).find('=', line);
          if (eq != npos && Equal(text, line, eq, key)) {
            positions->keyStart = static_cast<std::ptrdiff_t>(line);
            positions->keyEnd = static_cast<std::ptrdiff_t>(eq) - 1;
            positions->valueStart = static_cast<std::ptrdiff_t>(eq) + 1;
            positions->valueEnd = static_cast<std::ptrdiff_t>(end);
            return true;
          }
        }
        line = end < n ? end + 1 : n;
      }
      i = line;  // the next header of the same name is looked at in turn
      continue;
    }
    const std::size_t end = lineEnd.From(i);
    i = end < n ? end + 1 : n;
  }
  return false;
}

DecodedProfile DecodeProfileBytes(std::string_view bytes, bool moreBytes) {
  const bool utf16 = bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0;
  const bool utf8 = !utf16 && bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  DecodedProfile result;
  if (!utf16 && !utf8) {
    result.complete = TakeCp936(bytes, &result.text) && !moreBytes;
    return result;
  }
  std::wstring wide;
  bool decoded = utf16 ? DecodeUtf16Le(bytes.substr(2), &wide) : DecodeUtf8Strict(bytes.substr(3), &wide);
  bool taken = FoldLineEnds(&wide);
  result.text = WideToCodePage(wide, kCodePageGbk);
  result.complete = decoded && taken && !moreBytes;
  return result;
}

LoadedProfile LoadProfileFile(const std::string& path) {
  LoadedProfile profile;
  std::string bytes;
  bool more = false;
  int err = platform::ReadWholeFile(path, &bytes, kMaxFileBytes, &more);
  if (err == ENOENT) {
    profile.file = ProfileFile::kMissing;
    profile.complete = true;
    return profile;
  }
  if (err != 0) return profile;
  DecodedProfile decoded = DecodeProfileBytes(bytes, more);
  profile.file = ProfileFile::kRead;
  profile.complete = decoded.complete;
  if (decoded.text.size() >= kProfileTextCapacity) {
    profile.tooLong = true;
  } else {
    profile.text = std::move(decoded.text);
  }
  return profile;
}

bool BuildWrittenProfile(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value, std::string* out) {
  if (text.size() + key.size() + value.size() + 1 >= kProfileTextCapacity) return false;
  ProfilePositions pos;
  std::string result;
  if (FindProfileKey(section, key, text, &pos)) {
    result.reserve(text.size() + value.size());
    result.append(text.substr(0, static_cast<std::size_t>(pos.valueStart)));
    result.append(value);
    result.append(text.substr(static_cast<std::size_t>(pos.valueEnd)));
  } else if (pos.sectionStart >= 0) {
    // The new key becomes the first entry of the section's last occurrence. A header that
    // ends the text without a line break gets one, so the key has a line of its own, and a
    // header without its "]" gets that first, so the key is not read as part of its name.
    const std::size_t at = static_cast<std::size_t>(pos.sectionEnd);
    result.append(text.substr(0, at));
    if (at == text.size() && EndsInOpenHeader(text)) result.push_back(']');
    if (at == text.size() && !BreakBefore(text, at)) result.push_back('\n');
    result.append(key).append("=").append(value).append("\n");
    result.append(text.substr(at));
  } else {
    result.append(text);
    // A header left open would take the new section into its name; its "]" ends that name
    // where it ends now.
    if (EndsInOpenHeader(text)) result.push_back(']');
    if (!result.empty()) {
      if (result.back() == '\n') result.pop_back();
      result.push_back('\n');
    }
    result.append("[").append(section).append("]\n");
    result.append(key).append("=").append(value).append("\n");
  }
  if (result.size() >= kProfileTextCapacity) return false;
  *out = std::move(result);
  return true;
}

std::string BuildDeletedProfile(std::string_view text, std::string_view section,
                                std::string_view key) {
  ProfilePositions pos;
  if (!FindProfileKey(section, key, text, &pos)) return std::string(text);
  // The line break before the key's line goes with it, the one after it stays. The first
  // entry of a body may follow blanks on its line, which go with it. A key on its header's
  // line has no break before it of its own: the header stays.
  std::size_t from = static_cast<std::size_t>(pos.keyStart);
  std::size_t lineStart = from;
  while (lineStart > 0 && IsSpace(text[lineStart - 1]) && !IsBreak(text[lineStart - 1])) {
    --lineStart;
  }
  if (lineStart > 0 && IsBreak(text[lineStart - 1])) from = lineStart - 1;
  std::string result(text.substr(0, from));
  result.append(text.substr(static_cast<std::size_t>(pos.valueEnd)));
  return result;
}

bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value) {
  const auto holdsBreak = [](std::string_view s) {
    return s.find_first_of(std::string_view("\0\r\n", 3)) != npos;
  };
  if (holdsBreak(section) || holdsBreak(key) || holdsBreak(value)) return false;
  if (section.find(']') != npos || key.empty() || key.find('=') != npos) return false;
  return !IsSpace(key[0]) && key[0] != '[' && key[0] != ';';
}

bool WriteProfileEntry(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view value) {
  if (!IsStorableEntry(section, key, value)) return false;
  LoadedProfile profile = LoadProfileFile(path);
  if (!profile.Writable()) return false;
  std::string text;
  if (!BuildWrittenProfile(profile.text, section, key, value, &text)) return false;
  return platform::ReplaceFileAtomically(path, text) == 0;
}

bool DeleteProfileEntry(const std::string& path, std::string_view section, std::string_view key) {
  if (!IsStorableEntry(section, key, {})) return false;
  LoadedProfile profile = LoadProfileFile(path);
  if (!profile.Writable()) return false;
  const std::string text = BuildDeletedProfile(profile.text, section, key);
  return platform::ReplaceFileAtomically(path, text) == 0;
}

int ParseProfileInt(std::string_view value) {
  value = value.substr(0, 31);
  std::size_t i = 0;
  while (i < value.size() && IsSpace(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  long long number = 0;  // kept within [INT_MIN, INT_MAX] by saturating each step
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    int digit = value[i] - '0';
    number = negative ? number * 10 - digit : number * 10 + digit;
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
  }
  return static_cast<int>(number);
}

}  // namespace qv

namespace {

// Copies text into out, cut to outSize - 1 bytes, and fills the rest of the outSize bytes
// with NULs. The text may lie inside out (a default passed in the output buffer).
void CopyOut(char* out, int outSize, std::string_view text) {
  const std::size_t size = static_cast<std::size_t>(outSize);
  const std::size_t len = text.size() < size ? text.size() : size - 1;
  std::memmove(out, text.data(), len);
  std::memset(out + len, 0, size - len);
}

// Looks up section/key in the file at path; sets *value when found.
bool LookUp(const char* section, const char* key, const wchar_t* path, std::string* value) {
  qv::LoadedProfile profile = qv::LoadProfileFile(KDX_WideCharToUtf8(path));
  qv::ProfilePositions pos;
  if (!qv::FindProfileKey(section, key, profile.text, &pos)) return false;
  value->assign(profile.text, static_cast<std::size_t>(pos.valueStart),
                static_cast<std::size_t>(pos.valueEnd - pos.valueStart));
  return true;
}

}  // namespace

int KDX_ReadProfileString(const char* section, const char* key, char* out, int outSize,
                          const char* def, const wchar_t* path) {
  if (!section || !key || !out || outSize < 1 || !path) return 0;
  std::string value;
  if (LookUp(section, key, path, &value)) {
    CopyOut(out, outSize, value);
    return 1;
  }
  if (def) CopyOut(out, outSize, def);
  return 0;
}

int KDX_ReadProfileInt(const char* section, const char* key, int* out, int def,
                       const wchar_t* path) {
  if (!out) return 0;
  *out = def;
  if (!section || !key || !path) return 0;
  std::string value;
  if (!LookUp(section, key, path, &value)) return 0;
  *out = qv::ParseProfileInt(value);
  return 1;
}

int KDX_WriteProfileString(const char* section, const char* key, const char* value,
                           const wchar_t* path) {
  if (!section || !key || !value || !path) return 0;
  if (!qv::IsStorableEntry(section, key, value)) return 0;
  const std::string file = KDX_WideCharToUtf8(path);
  qv::platform::EditLock lock;
  if (lock.Take(file, qv::kProfileEditWaitMs) != 0) return 0;
  return qv::WriteProfileEntry(file, section, key, value) ? 1 : 0;
}

int KDX_DeleteProfileString(const char* section, const char* key, const wchar_t* path) {
  if (!section || !key || !path) return 0;
  if (!qv::IsStorableEntry(section, key, {})) return 0;
  const std::string file = KDX_WideCharToUtf8(path);
  qv::platform::EditLock lock;
  if (lock.Take(file, qv::kProfileEditWaitMs) != 0) return 0;
  return qv::DeleteProfileEntry(file, section, key) ? 1 : 0;
}
