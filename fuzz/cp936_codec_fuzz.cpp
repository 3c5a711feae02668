// Fuzzes the code page 936 conversions differentially against glibc iconv: any bytes as code page
// 936 and as UTF-8, the same bytes as wide units, and their UTF-8 form back to code page 936.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "qvutils/code_page.h"
#include "support/cp936_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qvtest::Cp936Oracle oracle;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // 0x80 decodes alone and fails the UTF-8 rule, so the converters that choose read the rest as 936.
  const std::string marked = "\x80" + text;

  qvfuzz::Check(KDX_ToWideChar(text) == oracle.Cp936ToWide(text));
  qvfuzz::Check(KDX_ToWideChar(text.c_str()) == oracle.Cp936ToWide(text));
  qvfuzz::Check(KDX_Utf8ToWideChar(marked) == oracle.Cp936ToWide(marked));
  qvfuzz::Check(KDX_MultiByteToUtf8(marked) == oracle.Cp936ToUtf8(marked));
  qvfuzz::Check(KDX_Utf8ToMultiByte(marked) == oracle.WideToCp936(oracle.Cp936ToWide(marked)));
  qvfuzz::Check(KDX_Utf8ToMultiByte(text) == (KDX_IsUtf8(text)
                                                  ? oracle.Utf8ToCp936(text)
                                                  : oracle.WideToCp936(oracle.Cp936ToWide(text))));

  // The same bytes as wide units, every value included (surrogates, beyond U+10FFFF, negative).
  std::wstring units(size / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(&units[0], data, units.size() * sizeof(wchar_t));
  const std::string gbk = oracle.WideToCp936(units);
  qvfuzz::Check(KDX_ToMultiByte(units) == gbk);
  qvfuzz::Check(KDX_ToMultiByte(units.c_str()) == gbk);
  // Their UTF-8 form (U+FFFD for what is no character) is well-formed and passes the rule.
  const std::string utf8 = KDX_WideCharToUtf8(units);
  qvfuzz::Check(KDX_Utf8ToMultiByte(utf8) == oracle.Utf8ToCp936(utf8));
  return 0;
}
