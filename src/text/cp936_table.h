// The code page 936 tables of cp936_table.cpp, generated from glibc iconv's CP936.
#pragma once

#include <cstdint>

namespace qv::detail {

// Characters that glibc drops without output when encoding to code page 936 (the tag characters).
extern const char32_t kCp936DroppedFirst;
extern const char32_t kCp936DroppedLast;

// Bytes 0x80-0xFF alone: the character (of the BMP, never U+FFFD), or 0 for a lead byte (0x81-0xFE) or an
// invalid byte. Bytes below 0x80 are ASCII.
extern const uint16_t kCp936SingleByte[128];

// Byte pairs from 0x8000 to 0xFFFF, at (lead << 8 | trail) - 0x8000: the character (of the BMP,
// never below U+0080, a surrogate, U+FFFD or U+FFFF), or 0 for a pair that is none. Only lead bytes
// 0x81-0xFE with trails 0x40-0xFE are characters; the other entries are 0.
extern const uint16_t kCp936DoubleByte[128 * 256];

// Characters of the BMP to code page 936: character c is found at
// kCp936EncodeBlocks[kCp936EncodeBlockOf[c >> 8] * 256 + (c & 0xFF)], where 0 means no form,
// a value below 0x100 a single byte, and any other value a lead byte (high) and a trail (low).
// No character beyond the BMP has a form.
extern const uint8_t kCp936EncodeBlockOf[256];
extern const uint16_t kCp936EncodeBlocks[];

}  // namespace qv::detail
