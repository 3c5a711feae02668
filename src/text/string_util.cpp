// String helpers shared by the narrow and wide overloads: case, comparison, split, replace, copies.
#include "qvutils/string_util.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "platform/random.h"

namespace qv {
namespace {

constexpr long kInsufficientBuffer = 10012;

template <class C>
C AsciiUpper(C c) {
  return c >= C('a') && c <= C('z') ? static_cast<C>(c - C('a') + C('A')) : c;
}

template <class C>
C AsciiLower(C c) {
  return c >= C('A') && c <= C('Z') ? static_cast<C>(c - C('A') + C('a')) : c;
}

// The unit as an unsigned value, so that bytes 0x80 and up order after ASCII.
template <class C>
auto Unsigned(C c) {
  return static_cast<std::make_unsigned_t<C>>(c);
}

template <class C>
void ChangeCase(C* s, int len, bool upper) {
  if (!s) return;
  size_t n;
  if (len == -1) {
    n = std::char_traits<C>::length(s);
  } else if (len < 1) {
    return;
  } else {
    n = static_cast<size_t>(len);
  }
  for (size_t i = 0; i < n; ++i) s[i] = upper ? AsciiUpper(s[i]) : AsciiLower(s[i]);
}

template <class C>
int Compare(const std::basic_string<C>& a, const std::basic_string<C>& b, bool ignoreCase) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    C x = ignoreCase ? AsciiUpper(a[i]) : a[i];
    C y = ignoreCase ? AsciiUpper(b[i]) : b[i];
    if (x != y) return Unsigned(x) < Unsigned(y) ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <class C>
bool StartsWith(const C* s, const C* prefix, bool ignoreCase) {
  if (!s || !prefix) return false;
  for (size_t i = 0; prefix[i] != C(0); ++i) {
    if (s[i] == C(0)) return false;
    C x = ignoreCase ? AsciiUpper(s[i]) : s[i];
    C y = ignoreCase ? AsciiUpper(prefix[i]) : prefix[i];
    if (x != y) return false;
  }
  return true;
}

template <class C>
std::vector<std::basic_string<C>> Split(const std::basic_string<C>& text,
                                        const std::basic_string<C>& separator, bool unique) {
  using View = std::basic_string_view<C>;
  std::vector<std::basic_string<C>> pieces;
  if (text.empty() || separator.empty()) return pieces;
  std::unordered_set<View> seen;  // views into text, which outlives the loop
  const View all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t hit = all.find(separator, pos);
    size_t end = hit == View::npos ? all.size() : hit;
    if (end > pos) {
      View piece = all.substr(pos, end - pos);
      if (!unique || seen.insert(piece).second) pieces.emplace_back(piece);
    }
    if (hit == View::npos) break;
    pos = hit + separator.size();
  }
  return pieces;
}

template <class C>
std::basic_string<C> Replace(const C* src, const C* from, const C* to) {
  using String = std::basic_string<C>;
  if (!src) return String();
  if (!from || !to) return String(src);
  const size_t srcLen = std::char_traits<C>::length(src);
  const size_t fromLen = std::char_traits<C>::length(from);
  const size_t toLen = std::char_traits<C>::length(to);

  // With from of at most one unit the search never resumes inside inserted text, so one pass
  // over src builds the same result as the search loop below.
  if (fromLen == 0) {
    String out;
    out.reserve(srcLen + (srcLen + 1) * toLen);
    out.append(to, toLen);
    for (size_t i = 0; i < srcLen; ++i) {
      out.push_back(src[i]);
      out.append(to, toLen);
    }
    return out;
  }
  if (fromLen == 1) {
    String out;
    out.reserve(srcLen);
    for (size_t i = 0; i < srcLen; ++i) {
      if (src[i] == from[0]) {
        out.append(to, toLen);
      } else {
        out.push_back(src[i]);
      }
    }
    return out;
  }

  // The search resumes fromLen - 1 units before the end of the inserted text, or at 0.
  String text(src, srcLen);
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos, fromLen)) != String::npos;) {
    text.replace(hit, fromLen, to, toLen);
    size_t next = hit + toLen + 1;
    pos = next > fromLen ? next - fromLen : 0;
  }
  return text;
}

// The size protocol of KDX_StrCopy; see the header.
template <class C>
bool CopyString(C* dst, unsigned long* size, const C* src, long len) {
  if (!size || len < -1) return false;
  if (len == -1) {
    len = src ? static_cast<long>(std::char_traits<C>::length(src)) : 0;
  } else if (len > 0 && !src) {
    return false;
  }
  const auto units = static_cast<unsigned long>(len);
  bool copied = false;
  if (dst && *size > units) {
    if (units > 0) std::memcpy(dst, src, units * sizeof(C));
    dst[units] = C(0);
    copied = true;
  }
  *size = units + 1;
  return copied;
}

}  // namespace
}  // namespace qv

unsigned int KDX_Len(const char* s) { return s ? static_cast<unsigned int>(std::strlen(s)) : 0; }

unsigned int KDX_Len(const wchar_t* s) {
  return s ? static_cast<unsigned int>(std::char_traits<wchar_t>::length(s)) : 0;
}

void KDX_Lower(char* s, int len) { qv::ChangeCase(s, len, false); }
void KDX_Lower(wchar_t* s, int len) { qv::ChangeCase(s, len, false); }
void KDX_Upper(char* s, int len) { qv::ChangeCase(s, len, true); }
void KDX_Upper(wchar_t* s, int len) { qv::ChangeCase(s, len, true); }

bool KDX_IsEqual(const char* a, const char* b) {
  return a && b && *a != '\0' && std::strcmp(a, b) == 0;
}

int KDX_Compare(const std::string& a, const std::string& b, bool ignoreCase) {
  return qv::Compare(a, b, ignoreCase);
}

int KDX_Compare(const std::wstring& a, const std::wstring& b, bool ignoreCase) {
  return qv::Compare(a, b, ignoreCase);
}

bool KDX_StartsWith(const char* s, const char* prefix, bool ignoreCase) {
  return qv::StartsWith(s, prefix, ignoreCase);
}

bool KDX_StartsWith(const wchar_t* s, const wchar_t* prefix, bool ignoreCase) {
  return qv::StartsWith(s, prefix, ignoreCase);
}

std::vector<std::string> KDX_Split(const std::string& text, const std::string& separator,
                                   bool unique) {
  return qv::Split(text, separator, unique);
}

std::vector<std::wstring> KDX_Split(const std::wstring& text, const std::wstring& separator,
                                    bool unique) {
  return qv::Split(text, separator, unique);
}

std::string KDX_StrReplace(const char* src, const char* from, const char* to) {
  return qv::Replace(src, from, to);
}

std::wstring KDX_StrReplace(const wchar_t* src, const wchar_t* from, const wchar_t* to) {
  return qv::Replace(src, from, to);
}

std::string KDX_TrimStr(std::string text, const std::string& chars) {
  if (text.empty() || chars.empty()) return text;
  bool drop[256] = {};
  for (unsigned char c : chars) drop[c] = true;
  text.erase(std::remove_if(text.begin(), text.end(),
                            [&drop](char c) { return drop[static_cast<unsigned char>(c)]; }),
             text.end());
  return text;
}

std::string KDX_LToStr(long value) { return std::to_string(value); }

std::string KDX_GenRand(int n) {
  std::string out;
  if (n < 1) return out;
  out.reserve(static_cast<size_t>(n));
  unsigned char batch[256];
  while (out.size() < static_cast<size_t>(n)) {
    size_t want = std::min(sizeof batch, static_cast<size_t>(n) - out.size());
    if (qv::platform::FillRandom(batch, want) != 0) return std::string();
    // Rejection sampling: dropping 255 leaves every value 0..254 equally likely.
    for (size_t i = 0; i < want; ++i) {
      if (batch[i] != 0xFF) out.push_back(static_cast<char>(batch[i]));
    }
  }
  return out;
}

bool KDX_StrCopy(char* dst, unsigned long* size, const char* src, long len) {
  return qv::CopyString(dst, size, src, len);
}

bool KDX_StrCopy(wchar_t* dst, unsigned long* size, const wchar_t* src, long len) {
  return qv::CopyString(dst, size, src, len);
}

long KDX_MemCopy(void* dst, long* size, const char* src, long len) {
  if (!size || len < -1) return qv::kInsufficientBuffer;
  if (len == -1) {
    len = src ? static_cast<long>(std::strlen(src)) : 0;
  } else if (len > 0 && !src) {
    return qv::kInsufficientBuffer;
  }
  if (!dst) {
    *size = len;
    return 0;
  }
  if (*size > 0) std::memset(dst, 0, static_cast<size_t>(*size));
  if (*size < len) {
    *size = len;
    return qv::kInsufficientBuffer;
  }
  if (len > 0) std::memcpy(dst, src, static_cast<size_t>(len));
  *size = len;
  return 0;
}
