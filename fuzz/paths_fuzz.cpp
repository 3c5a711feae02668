// Fuzzes the path parts: base name, folder and suffix of any narrow or wide path text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qvutils/code_page.h"
#include "qvutils/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  (void)KDX_GetBaseName(path.c_str());
  (void)KDX_GetFileDir(path.c_str());
  (void)KDX_GetFileSuffix(path.c_str());
  const std::wstring wide = KDX_Utf8ToWideChar(path);
  (void)KDX_GetBaseNameW(wide.c_str());
  (void)KDX_GetFileDirW(wide.c_str());
  (void)KDX_GetFileSuffixW(wide.c_str());
  // Raw wide units, any value.
  std::wstring units(size / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(&units[0], data, units.size() * sizeof(wchar_t));
  (void)KDX_GetBaseNameW(units.c_str());
  (void)KDX_GetFileDirW(units.c_str());
  (void)KDX_GetFileSuffixW(units.c_str());
  return 0;
}
