// Log-file names and the translation of Windows-style wide printf formats for glibc.
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/logging.h"

namespace qv {

std::vector<std::string> LogFileNameCandidates(std::string name) {
  constexpr int kAttempts = 11;
  std::vector<std::string> names;
  names.reserve(kAttempts);
  for (int n = 0; n < kAttempts; ++n) {
    if (n > 0) {
      size_t at = name.size() >= 4 ? name.size() - 4 : 0;
      name.insert(at, "_" + std::to_string(n));
    }
    names.push_back(name);
  }
  return names;
}

bool IsBareLogFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos &&
         name.find("..") == std::string::npos;
}

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Copies a width or precision (digits or '*') from p to out; returns the new position.
const wchar_t* CopyNumber(const wchar_t* p, std::wstring* out) {
  if (*p == L'*') {
    out->push_back(*p++);
    return p;
  }
  while (IsDigit(*p)) out->push_back(*p++);
  return p;
}

}  // namespace

std::wstring TranslateWideFormat(const wchar_t* format) {
  std::wstring out;
  if (!format) return out;
  const wchar_t* p = format;
  while (*p) {
    if (*p != L'%') {
      out.push_back(*p++);
      continue;
    }
    out.push_back(*p++);
    if (*p == L'%') {
      out.push_back(*p++);
      continue;
    }
    while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') out.push_back(*p++);
    p = CopyNumber(p, &out);
    if (*p == L'.') {
      out.push_back(*p++);
      p = CopyNumber(p, &out);
    }

    // Size prefix as Windows reads it: for strings and characters only the width of the
    // argument counts (h narrow, l or w wide); for numbers it is passed on in glibc's spelling.
    std::wstring size;
    enum class Width { kDefault, kNarrow, kWide } width = Width::kDefault;
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
      size = L"ll";
      p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
      p += 3;
    } else if (p[0] == L'I') {
      size = L"z";
      p += 1;
    } else if (p[0] == L'h' && p[1] == L'h') {
      size = L"hh";
      p += 2;
    } else if (p[0] == L'l' && p[1] == L'l') {
      size = L"ll";
      p += 2;
    } else if (*p == L'h') {
      size = L"h";
      width = Width::kNarrow;
      ++p;
    } else if (*p == L'l' || *p == L'w') {
      size = L"l";
      width = Width::kWide;
      ++p;
    } else if (*p == L'L' || *p == L'j' || *p == L'z' || *p == L't' || *p == L'q') {
      size.push_back(*p++);
    }

    wchar_t conversion = *p;
    if (conversion == L'\0') {
      out += size;
      break;
    }
    ++p;
    bool text = conversion == L's' || conversion == L'S';
    bool character = conversion == L'c' || conversion == L'C';
    if (text || character) {
      bool wide = width == Width::kWide ||
                  (width == Width::kDefault && (conversion == L's' || conversion == L'c'));
      if (wide) out.push_back(L'l');
      out.push_back(text ? L's' : L'c');
    } else {
      out += size;
      out.push_back(conversion);
    }
  }
  return out;
}

}  // namespace qv
