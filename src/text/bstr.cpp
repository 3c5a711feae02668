// BSTR helpers: a 32-bit byte length, the wide characters and a terminating NUL in one block.
#include "qvutils/bstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

constexpr size_t kPrefix = sizeof(wchar_t);  // keeps the characters aligned; the length is its first 4 bytes

uint32_t* Header(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const wchar_t* text, unsigned int len) {
  if (len > (UINT32_MAX - kPrefix - sizeof(wchar_t)) / sizeof(wchar_t)) return nullptr;
  char* block = static_cast<char*>(std::calloc(1, kPrefix + (len + 1) * sizeof(wchar_t)));
  if (!block) return nullptr;
  uint32_t bytes = static_cast<uint32_t>(len * sizeof(wchar_t));
  std::memcpy(block, &bytes, sizeof bytes);
  BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
  if (text && len) std::memcpy(result, text, len * sizeof(wchar_t));
  return result;
}

BSTR SysAllocString(const wchar_t* text) {
  return SysAllocStringLen(text, text ? static_cast<unsigned int>(std::wcslen(text)) : 0);
}

unsigned int SysStringLen(BSTR text) {
  return text ? *Header(text) / sizeof(wchar_t) : 0;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Header(text));
}
