// Code pages: tells UTF-8 from code page 936 (GBK) and converts between them and wide text.
#pragma once

#include <string>

#include "qvutils/export.h"

// Narrow text is UTF-8 or code page 936. Wide text holds one code point per wchar_t.
// No function here fails visibly: bad bytes become U+FFFD when decoding and '?' when
// encoding to code page 936; a null pointer gives an empty result. Every conversion
// stops at the first NUL of its input.

// True when the bytes up to the first NUL form UTF-8 by lead and continuation counts.
QVUTILS_API bool KDX_IsUtf8(const std::string& text);
// True when no byte before the first NUL has its top bit set.
QVUTILS_API bool KDX_IsAscii(const std::string& text);

// Reads the system ANSI code page (936 on Linux).
QVUTILS_API std::wstring KDX_ToWideChar(const std::string& text);
QVUTILS_API std::wstring KDX_ToWideChar(const char* text);
// Always writes code page 936.
QVUTILS_API std::string KDX_ToMultiByte(const std::wstring& text);
QVUTILS_API std::string KDX_ToMultiByte(const wchar_t* text);

// Narrow text of either encoding (chosen by KDX_IsUtf8) to UTF-8.
QVUTILS_API std::string KDX_MultiByteToUtf8(const std::string& text);
QVUTILS_API std::string KDX_WideCharToUtf8(const std::wstring& text);
QVUTILS_API std::string KDX_WideCharToUtf8(const wchar_t* text);
// Narrow text of either encoding (chosen by KDX_IsUtf8) to code page 936.
QVUTILS_API std::string KDX_Utf8ToMultiByte(const std::string& text);
// Narrow text of either encoding (chosen by KDX_IsUtf8) to wide text.
QVUTILS_API std::wstring KDX_Utf8ToWideChar(const std::string& text);
