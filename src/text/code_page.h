// Internal conversion steps behind the exported code-page functions.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

constexpr unsigned kCodePageAnsi = 0;
constexpr unsigned kCodePageGbk = 936;
constexpr unsigned kCodePageUtf8 = 65001;

// Text of the given code page (0, 936 or 65001) to wide text; other code pages give "".
std::wstring CodePageToWide(const std::string& text, unsigned codePage);
// Wide text to the given code page (0, 936 or 65001); other code pages give "".
std::string WideToCodePage(const std::wstring& text, unsigned codePage);

// Decodes one UTF-8 character at p (n bytes available). Returns its length and sets *codePoint,
// or returns 0 when the bytes there are not a valid, shortest-form UTF-8 character.
size_t DecodeUtf8Char(const unsigned char* p, size_t n, char32_t* codePoint);

// Appends the UTF-8 form of code point c; a surrogate or a value beyond U+10FFFF gives U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace qv
