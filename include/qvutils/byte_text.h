// Byte-text encodings: Base64 and hexadecimal forms of byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvutils/export.h"

// A byte string is a std::string whose bytes are data: its size, not a NUL, gives its length.
// None of these functions reports a failure: bad or null input gives a shorter or empty result.

// The text form of a byte string: 2 hexadecimal, 3 Base64, every other value the bytes as they are.
enum QVDataEncoding : int32_t {
  QV_ENCODING_RAW = 0,
  QV_ENCODING_HEX = 2,
  QV_ENCODING_BASE64 = 3,
};

// Standard padded Base64 (RFC 4648 alphabet, "=" fill, no line breaks); "" for a null data or a
// len below 1.
QVUTILS_API std::string KDX_Base64Encode(const unsigned char* data, int len);
QVUTILS_API std::string KDX_Base64Encode(const std::string& data);

// Tolerant Base64 decoding: line feeds and carriage returns are skipped, the first "=" or any
// other character outside the alphabet ends the text, and padding is optional. A final group of
// n < 4 characters gives n - 1 bytes, so a text cut short still yields its complete bytes.
QVUTILS_API std::string KDX_Base64Decode(const std::string& text);

// Two lower-case hexadecimal digits per byte.
QVUTILS_API std::string KDX_CharToHex(const std::string& data);

// One byte per pair of characters, high half first; a last unpaired character is dropped.
// A-F and a-f count 10 to 15; any other character counts its (signed) code minus '0', so
// characters that are not hexadecimal digits are not rejected: "zz" gives the byte 0xEA.
QVUTILS_API std::string KDX_HexToChar(const std::string& hex);

// KDX_CharToHex for 2, KDX_Base64Encode for 3, the bytes themselves otherwise.
// "" when data is null, and for Base64 when len is above INT_MAX (the encoder's int). The bytes
// are only read.
QVUTILS_API std::string KDX_byte_to_str(unsigned char* data, unsigned int len, QVDataEncoding enc);

// KDX_HexToChar for 2, KDX_Base64Decode for 3, a copy of text otherwise.
QVUTILS_API std::string KDX_str_to_byte(const std::string& text, QVDataEncoding enc);
