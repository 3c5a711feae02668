// Code page 936 (GBK) conversions as glibc iconv's CP936 maps them, over generated tables.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// Each conversion takes all n units of its input, a NUL included, and never stops on bad input:
// - decoding, a sequence that is no character becomes U+FFFD: a lead byte (0x81-0xFE) with a trail
//   of 0x80-0xFE is skipped as a pair, anything else (0xFF, a lead at the end or before a byte
//   below 0x80 or 0xFF) as one byte, so an ASCII byte after a bad lead stands for itself;
// - encoding, a character without a form becomes '?', as does each wide unit that is no character
//   and each byte that does not begin well-formed UTF-8; the tag characters (U+E0000-U+E007F) are
//   dropped.

std::wstring Cp936ToWide(const char* text, size_t n);
std::string Cp936ToUtf8(const char* text, size_t n);
std::string WideToCp936(const wchar_t* text, size_t n);
std::string Utf8ToCp936(const char* text, size_t n);
// Utf8ToCp936 of the longest prefix of text that holds only ASCII other than NUL and well-formed
// three-byte characters (the common case); *taken receives the length of that prefix.
std::string Utf8ToCp936Common(const char* text, size_t n, size_t* taken);

// The length of the longest prefix of text that is made of whole code page 936 characters.
size_t Cp936ValidPrefix(const char* text, size_t n);

}  // namespace qv
