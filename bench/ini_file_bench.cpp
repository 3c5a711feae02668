// Benchmark of one ini read on a 32 KiB GBK file against a raw read plus one iconv(3) of it.
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include "bench_support.h"
#include "qvutils/code_page.h"
#include "qvutils/ini_file.h"

namespace {

// A GBK ini file just under the engine's 32768-byte text limit: sections of Chinese keys
// and values; the key looked up is the last entry of the last section.
struct SampleFile {
  std::string path;
  std::wstring widePath;
  std::string bytes;

  SampleFile() {
    path = qvbench::BenchRoot() + "/ini/sample.ini";
    widePath = KDX_Utf8ToWideChar(path);
    std::wstring text;
    for (int section = 0; text.size() < 25000; ++section) {
      text += L"[\x8BBE\x7F6E" + std::to_wstring(section) + L"]\n";  // 设置
      for (int key = 0; key < 20; ++key) {
        text += L"\x952E\x540D" + std::to_wstring(key) +                 // 键名
                L"=\x4E2D\x6587\x503C\x4E2D\x6587\x503C value " +      // 中文值中文值
                std::to_wstring(section * 100 + key) + L"\n";
      }
    }
    std::string gbk = KDX_ToMultiByte(text);
    while (gbk.size() > 32700) gbk.erase(gbk.rfind('[', gbk.size() - 2));
    gbk += "[last]\nneedle=\xD6\xD0\xCE\xC4 found\n";
    bytes = gbk;
    qvbench::WriteBenchFile(path, bytes);
  }
};

const SampleFile& Sample() {
  static const SampleFile sample;
  return sample;
}

void ReadProfileString32K_lib(benchmark::State& state) {
  const SampleFile& sample = Sample();
  char out[256];
  for (auto _ : state) {
    int rc = KDX_ReadProfileString("last", "needle", out, sizeof out, "", sample.widePath.c_str());
    if (rc != 1) state.SkipWithError("needle not found");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sample.bytes.size()));
}

void ReadProfileString32K_anchor(benchmark::State& state) {
  const SampleFile& sample = Sample();
  iconv_t cd = iconv_open("WCHAR_T", "CP936");
  std::string buffer(65536, '\0');
  std::wstring wide(65536, L'\0');
  for (auto _ : state) {
    int fd = open(sample.path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = read(fd, &buffer[0], buffer.size());
    close(fd);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = &buffer[0];
    size_t inLeft = n > 0 ? static_cast<size_t>(n) : 0;
    char* outp = reinterpret_cast<char*>(&wide[0]);
    size_t outLeft = wide.size() * sizeof(wchar_t);
    iconv(cd, &in, &inLeft, &outp, &outLeft);
    benchmark::DoNotOptimize(outp);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sample.bytes.size()));
}

}  // namespace

BENCHMARK(ReadProfileString32K_lib)->Name("ReadProfileString32K/lib");
BENCHMARK(ReadProfileString32K_anchor)->Name("ReadProfileString32K/anchor");
