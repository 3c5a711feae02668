// Code pages: the KDX_IsUtf8 rule and conversions between UTF-8, code page 936 and wide text.
#include "text/code_page.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "qvutils/code_page.h"
#include "text/ascii.h"
#include "text/cp936_codec.h"

namespace qv {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";

size_t LengthToNul(const char* p, size_t n) {
  const void* nul = std::memchr(p, 0, n);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : n;
}

size_t LengthToNul(const wchar_t* p, size_t n) {
  const wchar_t* nul = std::wmemchr(p, L'\0', n);
  return nul ? static_cast<size_t>(nul - p) : n;
}

bool IsValidCodePoint(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (!IsValidCodePoint(c)) {
    out.append(kUtf8Replacement, 3);
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// UTF-8 to wide text; each byte that does not start a valid character becomes U+FFFD.
std::wstring DecodeUtf8(const char* text, size_t n) {
  n = LengthToNul(text, n);
  std::wstring out;
  out.reserve(n);
  auto p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<wchar_t>(p[i++]));
      continue;
    }
    char32_t c;
    size_t len = DecodeUtf8Char(p + i, n - i, &c);
    out.push_back(static_cast<wchar_t>(len ? c : kReplacement));
    i += len ? len : 1;
  }
  return out;
}

// Wide text to UTF-8; surrogates and values beyond U+10FFFF become U+FFFD.
std::string EncodeUtf8(const wchar_t* text, size_t n) {
  n = LengthToNul(text, n);
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendUtf8(out, static_cast<char32_t>(text[i]));
  return out;
}

// UTF-8 that passed KDX_IsUtf8, with every invalid byte replaced by U+FFFD.
std::string SanitizeUtf8(const char* text, size_t n) {
  n = LengthToNul(text, n);
  auto p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  for (char32_t c; i < n;) {  // fast path: most text is valid as it stands
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    size_t len = DecodeUtf8Char(p + i, n - i, &c);
    if (len == 0) break;
    i += len;
  }
  if (i == n) return std::string(text, n);
  std::string out(text, i);
  for (char32_t c; i < n;) {
    size_t len = DecodeUtf8Char(p + i, n - i, &c);
    if (len == 0) {
      out.append(kUtf8Replacement, 3);
      ++i;
    } else {
      out.append(text + i, len);
      i += len;
    }
  }
  return out;
}

// The KDX_IsUtf8 rule over the bytes from text on, where *nul is a NUL that ends their storage: it
// is neither skipped as ASCII nor taken as a continuation byte, so no read goes past it.
bool IsUtf8Text(const char* text, const char* nul) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(nul);
  while (true) {
    unsigned c = *p;
    if (c < 0x80) {
      if (c == 0) return true;
      ++p;
      // A run of ASCII eight bytes at a time while they lie inside the text: no top bit, no NUL.
      while (end - p >= 8 && EightAsciiWithoutNul(p)) p += 8;
      continue;
    }
    if (c >= 0xE0 && c < 0xF0) {  // the three-byte class, most of Chinese text
      if ((p[1] & 0xC0) != 0x80) return false;
      if ((p[2] & 0xC0) != 0x80) return false;
      p += 3;
      continue;
    }
    unsigned pending;
    if (c < 0xC0) return false;
    if (c < 0xE0) pending = 1;
    else if (c < 0xF8) pending = 3;
    else if (c < 0xFC) pending = 4;
    else if (c < 0xFE) pending = 5;
    else pending = 4;  // 0xFE and 0xFF fall into the class of 0xF8 to 0xFB
    ++p;
    do {
      if ((*p++ & 0xC0) != 0x80) return false;  // a NUL here cuts the sequence off
    } while (--pending != 0);
  }
}

}  // namespace

size_t DecodeUtf8Char(const unsigned char* p, size_t n, char32_t* codePoint) {
  if (n == 0) return 0;
  unsigned lead = p[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t len;
  char32_t value, minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < minimum || !IsValidCodePoint(value)) return 0;
  *codePoint = value;
  return len;
}

std::wstring CodePageToWide(const std::string& text, unsigned codePage) {
  switch (codePage) {
    case kCodePageUtf8: return DecodeUtf8(text.data(), text.size());
    case kCodePageAnsi:
    case kCodePageGbk: return Cp936ToWide(text.data(), LengthToNul(text.data(), text.size()));
    default: return std::wstring();
  }
}

std::string WideToCodePage(const std::wstring& text, unsigned codePage) {
  switch (codePage) {
    case kCodePageUtf8: return EncodeUtf8(text.data(), text.size());
    case kCodePageAnsi:
    case kCodePageGbk: return WideToCp936(text.data(), LengthToNul(text.data(), text.size()));
    default: return std::string();
  }
}

}  // namespace qv

bool KDX_IsUtf8(const std::string& text) {
  return qv::IsUtf8Text(text.c_str(), text.c_str() + text.size());
}

bool KDX_IsAscii(const std::string& text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str()); *p; ++p)
    if (*p & 0x80) return false;
  return true;
}

std::wstring KDX_ToWideChar(const std::string& text) {
  return qv::CodePageToWide(text, qv::kCodePageAnsi);
}

std::wstring KDX_ToWideChar(const char* text) {
  return text ? qv::Cp936ToWide(text, std::strlen(text)) : std::wstring();
}

std::string KDX_ToMultiByte(const std::wstring& text) {
  return qv::WideToCodePage(text, qv::kCodePageGbk);
}

std::string KDX_ToMultiByte(const wchar_t* text) {
  return text ? qv::WideToCp936(text, std::wcslen(text)) : std::string();
}

std::string KDX_MultiByteToUtf8(const std::string& text) {
  if (KDX_IsUtf8(text)) return qv::SanitizeUtf8(text.data(), text.size());
  return qv::Cp936ToUtf8(text.data(), qv::LengthToNul(text.data(), text.size()));
}

std::string KDX_WideCharToUtf8(const std::wstring& text) {
  return qv::EncodeUtf8(text.data(), text.size());
}

std::string KDX_WideCharToUtf8(const wchar_t* text) {
  return text ? qv::EncodeUtf8(text, std::wcslen(text)) : std::string();
}

std::string KDX_Utf8ToMultiByte(const std::string& text) {
  // One pass for the common text of ASCII and three-byte characters, which the UTF-8 rule
  // accepts; after them it reads the rest as it would the whole text.
  size_t common;
  std::string out = qv::Utf8ToCp936Common(text.data(), text.size(), &common);
  if (common == text.size() || text[common] == '\0') return out;
  const size_t n = common + qv::LengthToNul(text.data() + common, text.size() - common);
  if (qv::IsUtf8Text(text.c_str() + common, text.c_str() + text.size())) {
    return out + qv::Utf8ToCp936(text.data() + common, n - common);
  }
  return qv::WideToCodePage(qv::CodePageToWide(text, qv::kCodePageGbk), qv::kCodePageGbk);
}

std::wstring KDX_Utf8ToWideChar(const std::string& text) {
  return qv::CodePageToWide(text, KDX_IsUtf8(text) ? qv::kCodePageUtf8 : qv::kCodePageGbk);
}
