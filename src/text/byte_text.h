// Internal Base64 and hexadecimal coders over plain byte ranges.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// Standard padded Base64 of n bytes at data (null only when n is 0).
std::string Base64Encode(const unsigned char* data, size_t n);
// Tolerant Base64 decoding: CR and LF are skipped; "=" or any other non-alphabet character
// ends the text; a final group of k < 4 characters gives k - 1 bytes.
std::string Base64Decode(const char* text, size_t n);
// Two lower-case hexadecimal digits per byte.
std::string HexEncode(const unsigned char* data, size_t n);
// One byte per pair of characters (see KDX_HexToChar); a last unpaired character is dropped.
std::string HexDecode(const char* text, size_t n);

}  // namespace qv
