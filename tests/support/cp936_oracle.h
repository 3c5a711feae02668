// Test oracle: the code page 936 conversions as glibc iconv(3) gives them, with the library's rules
// for what iconv refuses. Header-only, so the fuzz harnesses share it with the tests.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace qvtest {

// Each conversion reads its input up to the first NUL and converts it with iconv; where iconv stops
// (an invalid sequence, a character without a form in the target, or a sequence cut by the end) the
// replacement is written (U+FFFD decoding, '?' encoding) and the input is skipped:
// - from code page 936: two bytes when a byte 0x81-0xFE is followed by a byte 0x80-0xFE (one
//   character without a mapping), else one byte, so an ASCII byte after a bad lead is read as itself;
// - from UTF-8: the whole character when the bytes there are well-formed UTF-8, else one byte;
// - from wide text: one unit.
class Cp936Oracle {
 public:
  Cp936Oracle() {
    cd_[kToUtf8] = Open("UTF-8", "CP936");
    cd_[kToWide] = Open("WCHAR_T", "CP936");
    cd_[kFromUtf8] = Open("CP936", "UTF-8");
    cd_[kFromWide] = Open("CP936", "WCHAR_T");
  }
  ~Cp936Oracle() {
    for (iconv_t cd : cd_) iconv_close(cd);
  }
  Cp936Oracle(const Cp936Oracle&) = delete;
  Cp936Oracle& operator=(const Cp936Oracle&) = delete;

  std::string Cp936ToUtf8(const std::string& text) {
    std::string out;
    Run(kToUtf8, ToNul(text), "\xEF\xBF\xBD", 3, SkipGbk, out);
    return out;
  }
  std::wstring Cp936ToWide(const std::string& text) {
    std::wstring out;
    const wchar_t replacement = 0xFFFD;
    Run(kToWide, ToNul(text), &replacement, sizeof replacement, SkipGbk, out);
    return out;
  }
  std::string Utf8ToCp936(const std::string& text) {
    std::string out;
    Run(kFromUtf8, ToNul(text), "?", 1, SkipUtf8, out);
    return out;
  }
  std::string WideToCp936(const std::wstring& text) {
    std::wstring units = text.substr(0, text.find(L'\0'));
    std::string out;
    Run(kFromWide, std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t)),
        "?", 1, SkipWide, out);
    return out;
  }

  // The length of a well-formed UTF-8 character at p (n bytes there), or 0.
  static size_t Utf8Length(const unsigned char* p, size_t n) {
    if (n == 0) return 0;
    unsigned b = p[0];
    if (b < 0x80) return 1;
    size_t len;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    if (n < len || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < len; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
  }

 private:
  enum { kToUtf8, kToWide, kFromUtf8, kFromWide, kCount };

  static iconv_t Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();  // no oracle: nothing can be checked
    return cd;
  }

  static std::string ToNul(const std::string& text) { return text.substr(0, std::strlen(text.c_str())); }

  static size_t SkipGbk(const unsigned char* p, size_t n) {
    return p[0] >= 0x81 && p[0] <= 0xFE && n >= 2 && p[1] >= 0x80 && p[1] <= 0xFE ? 2 : 1;
  }
  static size_t SkipUtf8(const unsigned char* p, size_t n) {
    size_t len = Utf8Length(p, n);
    return len ? len : 1;
  }
  static size_t SkipWide(const unsigned char*, size_t) { return sizeof(wchar_t); }

  template <class Out>
  void Run(int which, const std::string& input, const void* replacement, size_t replacementBytes,
           size_t (*skip)(const unsigned char*, size_t), Out& out) {
    using Unit = typename Out::value_type;
    iconv_t cd = cd_[which];
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string bytes;
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
      // iconv sees a small window at a time: AddressSanitizer checks all the input it is handed on
      // every call, which would make a text with many stops quadratic.
      const size_t window = inLeft < 256 ? inLeft : 256;
      size_t windowLeft = window;
      char* dst = buffer;
      size_t left = sizeof buffer;
      size_t rc = iconv(cd, &in, &windowLeft, &dst, &left);
      int error = errno;
      const bool cutByWindow = window < inLeft;
      inLeft -= window - windowLeft;
      bytes.append(buffer, static_cast<size_t>(dst - buffer));
      if (rc != static_cast<size_t>(-1) || error == E2BIG) continue;
      if (error == EINVAL && cutByWindow) continue;  // the next window holds the whole sequence
      bytes.append(static_cast<const char*>(replacement), replacementBytes);
      size_t n = skip(reinterpret_cast<const unsigned char*>(in), inLeft);
      in += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.assign(bytes.size() / sizeof(Unit), Unit());
    if (!bytes.empty()) std::memcpy(&out[0], bytes.data(), out.size() * sizeof(Unit));
  }

  iconv_t cd_[kCount];
};

}  // namespace qvtest
