// Byte-text encodings: table-driven Base64 and hexadecimal coders and their exported forms.
#include "text/byte_text.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "qvutils/byte_text.h"

namespace qv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr char kHexDigits[] = "0123456789abcdef";

// Every 12-bit value as its two Base64 characters, so one lookup encodes half a group.
constexpr std::array<char, 2 * 4096> MakePairTable() {
  std::array<char, 2 * 4096> table{};
  for (unsigned v = 0; v < 4096; ++v) {
    table[2 * v] = kAlphabet[v >> 6];
    table[2 * v + 1] = kAlphabet[v & 63];
  }
  return table;
}
constexpr std::array<char, 2 * 4096> kPairs = MakePairTable();

// Decoding classes: 0 to 63 are alphabet positions; kSkip is passed over; kStop ends the text.
constexpr uint8_t kSkip = 0x40;
constexpr uint8_t kStop = 0x80;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& c : table) c = kStop;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['\n'] = kSkip;
  table['\r'] = kSkip;
  return table;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// For the whole-group loop: each character's six bits already shifted to their place in the
// group's 24 bits (table k for the k-th character), and kNotAlphabet for every character that
// is not in the alphabet, so that one OR of four lookups gives either the group or a flag.
constexpr uint32_t kNotAlphabet = 0x80000000u;

constexpr std::array<uint32_t, 256> MakeShiftedTable(int shift) {
  std::array<uint32_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    table[c] = kDecode[c] < 64 ? uint32_t{kDecode[c]} << shift : kNotAlphabet;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kShifted0 = MakeShiftedTable(18);
constexpr std::array<uint32_t, 256> kShifted1 = MakeShiftedTable(12);
constexpr std::array<uint32_t, 256> kShifted2 = MakeShiftedTable(6);
constexpr std::array<uint32_t, 256> kShifted3 = MakeShiftedTable(0);

inline uint32_t GroupBits(const unsigned char* p) {
  return kShifted0[p[0]] | kShifted1[p[1]] | kShifted2[p[2]] | kShifted3[p[3]];
}

// Writes the 24 bits as three bytes, most significant first, plus one scratch byte after them
// that the next write overwrites (the caller leaves room for it).
inline void PutBytes(unsigned char* out, uint32_t bits24) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t word = __builtin_bswap32(bits24 << 8);
  std::memcpy(out, &word, 4);
#else
  out[0] = static_cast<unsigned char>(bits24 >> 16);
  out[1] = static_cast<unsigned char>(bits24 >> 8);
  out[2] = static_cast<unsigned char>(bits24);
  out[3] = 0;
#endif
}

// Every byte value as its two lower-case hexadecimal digits.
constexpr std::array<char, 512> MakeHexTable() {
  std::array<char, 512> table{};
  for (unsigned v = 0; v < 256; ++v) {
    table[2 * v] = kHexDigits[v >> 4];
    table[2 * v + 1] = kHexDigits[v & 15];
  }
  return table;
}
constexpr std::array<char, 512> kHexPairs = MakeHexTable();

inline void PutGroup(char* out, uint32_t bits24) {
  std::memcpy(out, &kPairs[2 * (bits24 >> 12)], 2);
  std::memcpy(out + 2, &kPairs[2 * (bits24 & 0xFFF)], 2);
}

// A character's value as a hexadecimal digit; other characters give their code minus '0'.
inline int HexValue(char c) {
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return static_cast<signed char>(c) - '0';
}

}  // namespace

std::string Base64Encode(const unsigned char* data, size_t n) {
  std::string out((n + 2) / 3 * 4, '\0');
  char* o = out.data();
  const unsigned char* p = data;
  for (size_t groups = n / 3; groups != 0; --groups, p += 3, o += 4) {
    PutGroup(o, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
  }
  switch (n % 3) {
    case 1:
      PutGroup(o, uint32_t{p[0]} << 16);
      o[2] = kPad;
      o[3] = kPad;
      break;
    case 2:
      PutGroup(o, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8);
      o[3] = kPad;
      break;
  }
  return out;
}

std::string Base64Decode(const char* text, size_t n) {
  // At most three bytes per four characters, plus two from a final short group; PutBytes needs
  // one byte of room after a whole group, which those two provide.
  std::string out(n / 4 * 3 + 2, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  auto* const begin = o;
  auto* p = reinterpret_cast<const unsigned char*>(text);
  auto* const end = p + n;
  uint32_t bits = 0;
  int count = 0;  // characters collected in the current group
  while (p != end) {
    if (count == 0) {
      // Whole groups of four alphabet characters, the common case.
      while (end - p >= 8) {
        uint32_t first = GroupBits(p), second = GroupBits(p + 4);
        if ((first | second) & kNotAlphabet) break;
        PutBytes(o, first);
        PutBytes(o + 3, second);
        o += 6;
        p += 8;
      }
      if (end - p >= 4) {
        uint32_t bits24 = GroupBits(p);
        if (!(bits24 & kNotAlphabet)) {
          PutBytes(o, bits24);
          o += 3;
          p += 4;
          continue;
        }
      }
      if (p == end) break;
    }
    uint8_t cls = kDecode[*p++];
    if (cls == kSkip) continue;
    if (cls == kStop) break;
    bits = bits << 6 | cls;
    if (++count == 4) {
      o[0] = static_cast<unsigned char>(bits >> 16);
      o[1] = static_cast<unsigned char>(bits >> 8);
      o[2] = static_cast<unsigned char>(bits);
      o += 3;
      bits = 0;
      count = 0;
    }
  }
  if (count >= 2) {
    bits <<= 6 * (4 - count);
    *o++ = static_cast<unsigned char>(bits >> 16);
    if (count == 3) *o++ = static_cast<unsigned char>(bits >> 8);
  }
  out.resize(static_cast<size_t>(o - begin));
  return out;
}

std::string HexEncode(const unsigned char* data, size_t n) {
  std::string out(2 * n, '\0');
  char* o = out.data();
  for (size_t i = 0; i < n; ++i, o += 2) std::memcpy(o, &kHexPairs[2 * data[i]], 2);
  return out;
}

std::string HexDecode(const char* text, size_t n) {
  std::string out(n / 2, '\0');
  for (size_t i = 0; i < n / 2; ++i) {
    int value = HexValue(text[2 * i]) * 16 + HexValue(text[2 * i + 1]);
    out[i] = static_cast<char>(static_cast<unsigned char>(value & 0xFF));
  }
  return out;
}

}  // namespace qv

std::string KDX_Base64Encode(const unsigned char* data, int len) {
  if (data == nullptr || len < 1) return std::string();
  return qv::Base64Encode(data, static_cast<size_t>(len));
}

std::string KDX_Base64Encode(const std::string& data) {
  return qv::Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

std::string KDX_Base64Decode(const std::string& text) {
  return qv::Base64Decode(text.data(), text.size());
}

std::string KDX_CharToHex(const std::string& data) {
  return qv::HexEncode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

std::string KDX_HexToChar(const std::string& hex) { return qv::HexDecode(hex.data(), hex.size()); }

std::string KDX_byte_to_str(unsigned char* data, unsigned int len, QVDataEncoding enc) {
  if (data == nullptr) return std::string();
  switch (enc) {
    case QV_ENCODING_HEX:
      return qv::HexEncode(data, len);
    case QV_ENCODING_BASE64:
      if (len > static_cast<unsigned int>(INT_MAX)) return std::string();
      return KDX_Base64Encode(data, static_cast<int>(len));
    default:
      return std::string(reinterpret_cast<const char*>(data), len);
  }
}

std::string KDX_str_to_byte(const std::string& text, QVDataEncoding enc) {
  switch (enc) {
    case QV_ENCODING_HEX:
      return KDX_HexToChar(text);
    case QV_ENCODING_BASE64:
      return KDX_Base64Decode(text);
    default:
      return text;
  }
}
