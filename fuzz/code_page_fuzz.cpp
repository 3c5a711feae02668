// Fuzzes the code-page converters: any bytes as UTF-8 or code page 936, any wide units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "qvutils/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = KDX_IsUtf8(text);
  if (KDX_IsAscii(text)) qvfuzz::Check(utf8);

  const std::wstring wide = KDX_ToWideChar(text);
  (void)KDX_ToWideChar(text.c_str());
  const std::string gbk = KDX_ToMultiByte(wide);
  (void)KDX_ToMultiByte(wide.c_str());
  (void)KDX_MultiByteToUtf8(text);
  const std::string back = KDX_Utf8ToMultiByte(text);
  const std::wstring fromUtf8 = KDX_Utf8ToWideChar(text);
  const std::string reencoded = KDX_WideCharToUtf8(fromUtf8);
  // Whatever the input, decoding then encoding again is stable.
  qvfuzz::Check(KDX_WideCharToUtf8(KDX_Utf8ToWideChar(reencoded)) == reencoded);
  (void)KDX_Utf8ToMultiByte(KDX_MultiByteToUtf8(gbk));
  (void)back;

  // The same bytes as wide units, every value included (surrogates, beyond U+10FFFF).
  std::wstring units(size / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(&units[0], data, units.size() * sizeof(wchar_t));
  (void)KDX_WideCharToUtf8(units);
  (void)KDX_WideCharToUtf8(units.c_str());
  (void)KDX_ToMultiByte(units);
  return 0;
}
