// Demo host: a client program that loads libQVUtils.so and shows its families at work.
#include <cstdio>
#include <string>

#include "QVUtils.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

int main() {
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // "中文" in code page 936
  std::string utf8 = KDX_MultiByteToUtf8(gbk);
  std::printf("text: GBK %s -> UTF-8 %s (%s) -> GBK %s\n", Hex(gbk).c_str(), Hex(utf8).c_str(),
              utf8.c_str(), Hex(KDX_Utf8ToMultiByte(utf8)).c_str());
  return 0;
}
