// ASCII character classes and case, independent of the process locale (which the host may set).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace qv {

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiDigit(c) || IsAsciiAlpha(c); }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// text with A to Z lowered; every other byte as it was.
inline std::string AsciiLowered(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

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

}  // namespace qv
