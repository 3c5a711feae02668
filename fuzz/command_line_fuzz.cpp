// Fuzz harness: splitting parameter texts into argument vectors by the Windows command-line rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "process/command_line.h"
#include "qvutils/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text =
      KDX_Utf8ToWideChar(std::string(reinterpret_cast<const char*>(data), size));
  size_t total = 0;
  for (const std::wstring& arg : qv::SplitCommandLine(text.c_str())) {
    // Splitting only drops characters: no argument holds a NUL, and together they are never
    // longer than the text.
    if (arg.find(L'\0') != std::wstring::npos) std::abort();
    total += arg.size();
  }
  if (total > text.size()) std::abort();
  return 0;
}
