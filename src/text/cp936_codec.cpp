// Code page 936 conversions: table lookups per character, with the replacement rules of the header.
#include "text/cp936_codec.h"

#include <cstdint>
#include <cstring>

#include "text/ascii.h"
#include "text/code_page.h"
#include "text/cp936_table.h"

namespace qv {
namespace {

using detail::kCp936DoubleByte;
using detail::kCp936SingleByte;

constexpr char32_t kReplacement = 0xFFFD;

// Input is converted in slices of this many units, each into a buffer on the stack, whose output
// is then appended to the result: no byte of the result is written twice.
constexpr size_t kSlice = 1024;

bool IsLead(unsigned b) { return b >= 0x81 && b <= 0xFE; }

// Four bytes loaded from memory as the number whose lowest byte is the first.
inline uint32_t Le32(uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(word);
#else
  return word;
#endif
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

// Each slice step converts from *at while it is before stop into dst, which has room for the
// slice's output; a character may end behind stop, up to end. It returns the end of its output and
// sets *at where it stopped.

wchar_t* DecodeToWide(const unsigned char** at, const unsigned char* stop, const unsigned char* end,
                      wchar_t* dst) {
  const unsigned char* p = *at;
  while (p < stop) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (stop - p >= 8 && EightAscii(p)) {
        for (int i = 0; i < 8; ++i) dst[i] = static_cast<wchar_t>(p[i]);
        dst += 8;
        p += 8;
        continue;
      }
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
  *at = p;
  return dst;
}

// dst has room for three bytes per byte taken, and one more.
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

char* EncodeWide(const wchar_t** at, const wchar_t* stop, char* dst) {
  const uint16_t* const bmp = Fast().bmp;
  const wchar_t* p = *at;
  for (; p < stop; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      *dst++ = static_cast<char>(c);
      continue;
    }
    if (c <= 0xFFFF) {
      const unsigned v = bmp[c];
      if (v >= 0x100) {  // most characters: two bytes
        dst[0] = static_cast<char>(v >> 8);
        dst[1] = static_cast<char>(v & 0xFF);
        dst += 2;
        continue;
      }
    }
    dst = EncodeAboveAscii(dst, c, bmp);
  }
  *at = p;
  return dst;
}

// With kCommonOnly it stops before a NUL and before the first character that is neither ASCII nor
// well-formed in three bytes.
template <bool kCommonOnly>
char* EncodeUtf8(const unsigned char** at, const unsigned char* stop, const unsigned char* end,
                 char* dst) {
  const uint16_t* const bmp = Fast().bmp;
  const unsigned char* p = *at;
  while (p < stop) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (stop - p >= 8 && (kCommonOnly ? EightAsciiWithoutNul(p) : EightAscii(p))) {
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
    // Three bytes, most of Chinese text, without a call: a lead 1110xxxx and two bytes 10xxxxxx,
    // tested on four bytes at once where there are four.
    if (end - p >= 4) {
      uint32_t word;
      std::memcpy(&word, p, 4);
      word = Le32(word);
      if ((word & 0xC0C0F0u) == 0x8080E0u) {
        const char32_t c = (word & 0x0Fu) << 12 | (word & 0x3F00u) >> 2 | (word & 0x3F0000u) >> 16;
        if (c >= 0x800 && c - 0xD800 >= 0x800) {  // neither overlong nor a surrogate
          const unsigned v = bmp[c];
          if (v >= 0x100) {
            dst[0] = static_cast<char>(v >> 8);
            dst[1] = static_cast<char>(v & 0xFF);
            dst += 2;
            p += 3;
            continue;
          }
          dst = EncodeAboveAscii(dst, c, bmp);  // one byte or none: rare, and kept off the path
          p += 3;
          continue;
        }
      }
    } else if (b - 0xE0u < 0x10u && end - p == 3 && ((p[1] ^ 0x80u) | (p[2] ^ 0x80u)) < 0x40u) {
      const char32_t c = (b & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
      if (c >= 0x800 && c - 0xD800 >= 0x800) {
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
  *at = p;
  return dst;
}

// Runs step over [p, end) slice by slice (kRoom units of output at most per slice) and returns
// the output, reserved for `expected` units; stops early where the step does. *stopped receives
// where the conversion ended.
template <class Out, size_t kRoom, class In, class Step>
Out BySlices(const In* p, const In* const end, size_t expected, Step step, const In** stopped) {
  typename Out::value_type buffer[kRoom];
  if (static_cast<size_t>(end - p) <= kSlice) {  // one slice: the result is made once, to size
    const auto* const outEnd = step(&p, end, end, buffer);
    *stopped = p;
    return Out(buffer, static_cast<size_t>(outEnd - buffer));
  }
  Out out;
  out.reserve(expected);
  while (p < end) {
    const In* const stop = static_cast<size_t>(end - p) > kSlice ? p + kSlice : end;
    out.append(buffer, static_cast<size_t>(step(&p, stop, end, buffer) - buffer));
    if (p < stop) break;
  }
  *stopped = p;
  return out;
}

const unsigned char* Bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

}  // namespace

std::wstring Cp936ToWide(const char* text, size_t n) {
  const unsigned char* stopped;
  // A slice's last character may take one byte behind it; a byte gives at most one unit.
  return BySlices<std::wstring, kSlice + 1>(Bytes(text), Bytes(text) + n, n, DecodeToWide, &stopped);
}

std::string Cp936ToUtf8(const char* text, size_t n) {
  const unsigned char* stopped;
  // Text of ASCII and pairs grows by half at most; a single byte above ASCII (the euro sign, a
  // replacement) gives three bytes.
  return BySlices<std::string, 3 * (kSlice + 1) + 1>(Bytes(text), Bytes(text) + n, n + n / 2,
                                                     DecodeToUtf8, &stopped);
}

std::string WideToCp936(const wchar_t* text, size_t n) {
  const wchar_t* stopped;
  auto step = [](const wchar_t** at, const wchar_t* stop, const wchar_t*, char* dst) {
    return EncodeWide(at, stop, dst);
  };
  return BySlices<std::string, 2 * kSlice>(text, text + n, 2 * n, step, &stopped);
}

std::string Utf8ToCp936(const char* text, size_t n) {
  const unsigned char* stopped;
  // A character of k bytes gives at most min(k, 2) bytes; the last may end three bytes behind.
  return BySlices<std::string, kSlice + 3>(Bytes(text), Bytes(text) + n, n, EncodeUtf8<false>,
                                           &stopped);
}

std::string Utf8ToCp936Common(const char* text, size_t n, size_t* taken) {
  const unsigned char* stopped;
  std::string out = BySlices<std::string, kSlice + 3>(Bytes(text), Bytes(text) + n, n,
                                                      EncodeUtf8<true>, &stopped);
  *taken = static_cast<size_t>(stopped - Bytes(text));
  return out;
}

size_t Cp936ValidPrefix(const char* text, size_t n) {
  auto p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const begin = p;
  const unsigned char* const end = p + n;
  // Branches rather than a computed step: a step that depends on the bytes it loads would chain
  // every byte to the one before.
  while (p < end) {
    if (*p < 0x80) {
      if (end - p >= 8 && EightAscii(p)) {
        p += 8;
        continue;
      }
      ++p;
      continue;
    }
    if (end - p >= 2 && PairAt(p) != 0) {
      p += 2;
      continue;
    }
    size_t length;
    if (DecodeAboveAscii(p, end, &length) == kReplacement) {
      break;  // U+FFFD is no character of the tables, so it marks a sequence that is none
    }
    p += length;
  }
  return static_cast<size_t>(p - begin);
}

}  // namespace qv
