// Windows command-line splitting of parameter texts for the program launcher.
#include "process/command_line.h"

namespace qv {

std::vector<std::wstring> SplitCommandLine(const wchar_t* text) {
  std::vector<std::wstring> args;
  if (!text) return args;
  const wchar_t* p = text;
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring arg;
    bool quoted = false;
    for (; *p; ++p) {
      if (!quoted && (*p == L' ' || *p == L'\t')) break;
      if (*p == L'\\') {
        size_t slashes = 0;
        while (*p == L'\\') {
          ++slashes;
          ++p;
        }
        if (*p == L'"') {
          arg.append(slashes / 2, L'\\');
          if (slashes % 2 == 1) {
            arg.push_back(L'"');
            continue;  // the loop's ++p steps over the escaped quote
          }
          --p;  // the quote is handled as a quote on the next round
        } else {
          arg.append(slashes, L'\\');
          --p;
        }
        continue;
      }
      if (*p == L'"') {
        if (quoted && p[1] == L'"') {
          arg.push_back(L'"');
          ++p;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      arg.push_back(*p);
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace qv
