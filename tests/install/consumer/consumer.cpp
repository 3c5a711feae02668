// A client program built against the installed headers and library.
#include <cstdio>

#include "QVUtils.h"

int main() {
  std::string utf8 = KDX_MultiByteToUtf8("\xD6\xD0\xCE\xC4");
  std::printf("%s\n", utf8 == "\xE4\xB8\xAD\xE6\x96\x87" ? "ok" : "wrong");
  return utf8 == "\xE4\xB8\xAD\xE6\x96\x87" ? 0 : 1;
}
