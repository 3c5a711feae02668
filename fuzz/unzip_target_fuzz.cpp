// Fuzzes unzip containment: hostile entry names and prefixes must give targets that never leave
// the destination (no "..", no leading separator, no empty component).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "text/code_page.h"
#include "zip/zip_archive.h"
#include "zip/zip_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input input(data, size);
  std::wstring prefix = qv::CodePageToWide(input.Text(), qv::kCodePageUtf8);
  unsigned flag = input.Byte() ? 0x800 : 0;
  std::wstring name = qv::zip::StripEntryName(qv::zip::DecodeEntryName(input.Rest(), flag));
  if (!qv::zip::UnderPrefix(name, prefix)) return 0;
  std::wstring target;
  if (!qv::zip::UnzipTarget(name, prefix.size(), &target)) return 0;
  if (target.empty() || target[0] == L'/' || target[0] == L'\\') std::abort();
  size_t start = 0;
  for (size_t i = 0; i <= target.size(); ++i) {
    if (i < target.size() && target[i] != L'/' && target[i] != L'\\') continue;
    std::wstring part = target.substr(start, i - start);
    bool last = i == target.size();
    if (part == L".." || part == L"." || (part.empty() && !last)) std::abort();
    start = i + 1;
  }
  return 0;
}
