// Code page 936 conversions: table lookups per character, with the replacement rules of the header.
#include "core/cp936_codec.h"

#include <cstdint>
#include <cstring>

#include "core/code_page.h"
#include "core/cp936_table.h"

namespace qv {
namespace {

using detail::kCp936DoubleByte;
using detail::kCp936SingleByte;

constexpr char32_t kReplacement = 0xFFFD;

// Texts up to this many units are converted in a buffer on the stack and then copied once, which
// costs less than filling and cutting a string.
constexpr size_t kSmallText = 512;

bool IsLead(unsigned b) { return b >= 0x81 && b <= 0xFE; }

// True when the eight bytes at p are all ASCII.
inline bool EightAscii(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080u) == 0;
}

// True when the eight bytes at p are all ASCII and none is a NUL.
inline bool EightAsciiWithoutNul(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return ((word | (word - 0x0101010101010101u)) & 0x8080808080808080u) == 0;
}

// The character of the pair at p (a byte of 0x80 or above and one byte more), or 0 for none.
inline char32_t PairAt(const unsigned char* p) {
  return kCp936DoubleByte[(p[0] << 8 | p[1]) - 0x8000u];
}

// Decodes the character at p, a byte of 0x80 or above with end - p bytes there: returns the
// character or U+FFFD and sets *length to the bytes it takes.
inline char32_t DecodeAboveAscii(const unsigned char* p, const unsigned char* end, size_t* length) {
  const unsigned b = p[0];
  if (const char32_t c = kCp936SingleByte[b - 0x80]) {
    *length = 1;
    return c;
  }
  if (!IsLead(b) || end - p < 2) {
    *length = 1;
    return kReplacement;
  }
  if (const char32_t c = PairAt(p)) {
    *length = 2;
    return c;
  }
  const unsigned trail = p[1];
  *length = trail >= 0x80 && trail <= 0xFE ? 2 : 1;
  return kReplacement;
}

// Writes a character of the BMP (not a surrogate) as UTF-8.
inline char* PutUtf8(char* dst, char32_t c) {
  if (c < 0x80) {
    *dst = static_cast<char>(c);
    return dst + 1;
  }
  if (c < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (c >> 6));
    dst[1] = static_cast<char>(0x80 | (c & 0x3F));
    return dst + 2;
  }
  dst[0] = static_cast<char>(0xE0 | (c >> 12));
  dst[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  dst[2] = static_cast<char>(0x80 | (c & 0x3F));
  return dst + 3;
}

// Tables for the hot loops, derived from the generated ones at first use: the UTF-8 form of each
// pair (its bytes from the lowest byte up, their count in the highest byte; 0 for no character)
// and the form of each character of the BMP (as kCp936EncodeBlocks has it).
struct FastTables {
  uint32_t pairUtf8[128 * 256];
  uint16_t bmp[0x10000];

  FastTables() {
    for (size_t i = 0; i < 128 * 256; ++i) {
      const char32_t c = kCp936DoubleByte[i];
      char bytes[4] = {};
      const uint32_t length = c ? static_cast<uint32_t>(PutUtf8(bytes, c) - bytes) : 0;
      pairUtf8[i] = static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
                    static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                    static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 | length << 24;
    }
    for (uint32_t c = 0; c < 0x10000; ++c)
      bmp[c] = detail::kCp936EncodeBlocks[detail::kCp936EncodeBlockOf[c >> 8] * 256u + (c & 0xFF)];
  }
};

const FastTables& Fast() {
  static const FastTables tables;
  return tables;
}

// Writes the code page 936 form of c (not below U+0080) at dst and returns the end of what it
// wrote; bmp is FastTables::bmp.
inline char* EncodeAboveAscii(char* dst, uint32_t c, const uint16_t* bmp) {
  if (c <= 0xFFFF) {
    const unsigned v = bmp[c];
    if (v >= 0x100) {
      dst[0] = static_cast<char>(v >> 8);
      dst[1] = static_cast<char>(v & 0xFF);
      return dst + 2;
    }
    if (v != 0) {
      *dst = static_cast<char>(v);
      return dst + 1;
    }
  } else if (c >= detail::kCp936DroppedFirst && c <= detail::kCp936DroppedLast) {
    return dst;
  }
  *dst = '?';
  return dst + 1;
}

}  // namespace

std::wstring Cp936ToWide(const char* text, size_t n) {
  std::wstring out(n, L'\0');  // a byte gives at most one unit
  wchar_t* const begin = &out[0];
  wchar_t* dst = begin;
  auto p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + n;
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      *dst++ = static_cast<wchar_t>(b);
      ++p;
      continue;
    }
    if (end - p >= 2) {
      if (const char32_t c = PairAt(p)) {
        *dst++ = static_cast<wchar_t>(c);
        p += 2;
        continue;
      }
    }
    size_t length;
    *dst++ = static_cast<wchar_t>(DecodeAboveAscii(p, end, &length));
    p += length;
  }
  out.resize(static_cast<size_t>(dst - begin));
  return out;
}

namespace {

// Decodes code page 936 from *at to UTF-8 at dst while *at is before stop (a pair may end one
// byte behind it, up to end); dst has room for three bytes per byte taken, and one more. Returns
// the end of the output and sets *at where it stopped.
char* DecodeToUtf8(const unsigned char** at, const unsigned char* stop, const unsigned char* end,
                   char* dst) {
  const uint32_t* const pairUtf8 = Fast().pairUtf8;
  const unsigned char* p = *at;
  while (p < stop) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (stop - p >= 8 && EightAscii(p)) {
        std::memcpy(dst, p, 8);
        dst += 8;
        p += 8;
        continue;
      }
      *dst++ = static_cast<char>(b);
      ++p;
      continue;
    }
    if (end - p >= 2) {
      if (const uint32_t form = pairUtf8[(b << 8 | p[1]) - 0x8000u]) {
        std::memcpy(dst, &form, 4);  // one byte more than the form, inside the room
        dst += form >> 24;
        p += 2;
        continue;
      }
    }
    size_t length;
    dst = PutUtf8(dst, DecodeAboveAscii(p, end, &length));
    p += length;
  }
  *at = p;
  return dst;
}

}  // namespace

std::string Cp936ToUtf8(const char* text, size_t n) {
  auto p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + n;
  if (n <= kSmallText) {  // a byte gives at most three bytes
    char buffer[3 * kSmallText + 3];
    return std::string(buffer, DecodeToUtf8(&p, end, end, buffer));
  }
  // Text of ASCII and pairs grows by half at most, so the room is made for that and checked for
  // each slice (a single byte above ASCII, or a replacement, gives three bytes).
  constexpr size_t kSlice = 256;
  constexpr size_t kSliceRoom = 3 * (kSlice + 1);
  std::string out(n + n / 2 + kSliceRoom, '\0');
  size_t used = 0;
  while (p < end) {
    if (out.size() - used < kSliceRoom) out.resize(2 * out.size());
    const unsigned char* const stop = end - p > static_cast<ptrdiff_t>(kSlice) ? p + kSlice : end;
    char* const base = &out[0];
    used = static_cast<size_t>(DecodeToUtf8(&p, stop, end, base + used) - base);
  }
  out.resize(used);
  return out;
}

std::string WideToCp936(const wchar_t* text, size_t n) {
  const uint16_t* const bmp = Fast().bmp;
  std::string out(2 * n, '\0');  // a unit gives at most two bytes
  char* const begin = &out[0];
  char* dst = begin;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
      continue;
    }
    dst = EncodeAboveAscii(dst, c, bmp);
  }
  out.resize(static_cast<size_t>(dst - begin));
  return out;
}

namespace {

// Converts UTF-8 from p into dst until end, or with kCommonOnly until a NUL or the first character
// that is neither ASCII nor well-formed in three bytes; returns where it stopped.
template <bool kCommonOnly>
const unsigned char* EncodeUtf8(const unsigned char* p, const unsigned char* const end, char** out) {
  const uint16_t* const bmp = Fast().bmp;
  char* dst = *out;
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (end - p >= 8 && (kCommonOnly ? EightAsciiWithoutNul(p) : EightAscii(p))) {
        std::memcpy(dst, p, 8);
        dst += 8;
        p += 8;
        continue;
      }
      if (kCommonOnly && b == 0) break;
      *dst++ = static_cast<char>(b);
      ++p;
      continue;
    }
    // Three bytes, most of Chinese text, without a call.
    if (b - 0xE0u < 0x10u && end - p >= 3 && ((p[1] ^ 0x80u) | (p[2] ^ 0x80u)) < 0x40u) {
      const char32_t c = (b & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (c >= 0x800 && c - 0xD800 >= 0x800) {  // neither overlong nor a surrogate
        dst = EncodeAboveAscii(dst, c, bmp);
        p += 3;
        continue;
      }
    }
    if (kCommonOnly) break;
    char32_t c;
    const size_t length = DecodeUtf8Char(p, static_cast<size_t>(end - p), &c);
    if (length == 0) {
      *dst++ = '?';
      ++p;
      continue;
    }
    dst = EncodeAboveAscii(dst, c, bmp);  // a character of two bytes or more is above ASCII
    p += length;
  }
  *out = dst;
  return p;
}

}  // namespace

std::string Utf8ToCp936(const char* text, size_t n) {
  auto p = reinterpret_cast<const unsigned char*>(text);
  if (n <= kSmallText) {  // a character of k bytes gives at most min(k, 2) bytes
    char buffer[kSmallText];
    char* dst = buffer;
    EncodeUtf8<false>(p, p + n, &dst);
    return std::string(buffer, dst);
  }
  std::string out(n, '\0');
  char* const begin = &out[0];
  char* dst = begin;
  EncodeUtf8<false>(p, p + n, &dst);
  out.resize(static_cast<size_t>(dst - begin));
  return out;
}

std::string Utf8ToCp936Common(const char* text, size_t n, size_t* taken) {
  auto p = reinterpret_cast<const unsigned char*>(text);
  if (n <= kSmallText) {
    char buffer[kSmallText];
    char* dst = buffer;
    *taken = static_cast<size_t>(EncodeUtf8<true>(p, p + n, &dst) - p);
    return std::string(buffer, dst);
  }
  std::string out(n, '\0');
  char* const begin = &out[0];
  char* dst = begin;
  *taken = static_cast<size_t>(EncodeUtf8<true>(p, p + n, &dst) - p);
  out.resize(static_cast<size_t>(dst - begin));
  return out;
}

size_t Cp936ValidPrefix(const char* text, size_t n) {
  auto p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i += n - i >= 8 && EightAscii(p + i) ? 8 : 1;
      continue;
    }
    if (n - i >= 2 && PairAt(p + i) != 0) {
      i += 2;
      continue;
    }
    size_t length;
    if (DecodeAboveAscii(p + i, p + n, &length) == kReplacement) {
      break;  // U+FFFD is no character of the tables, so it marks a sequence that is none
    }
    i += length;
  }
  return i;
}

}  // namespace qv
