// Benchmark of one layered lookup against one ini read of the file that answers it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "qvutils/code_page.h"
#include "qvutils/config.h"
#include "qvutils/ini_file.h"

namespace {

namespace fs = std::filesystem;

// The folder of the loaded library, where its install file lies.
std::string LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&SetManagerToolFlag), &info) || !info.dli_fname) std::abort();
  return fs::canonical(info.dli_fname).parent_path().string() + "/";
}

// An install file of a few kilobytes whose last section holds the key, and a user file that
// does not hold it, so that a lookup reads the switch, the user file and the install file.
struct Files {
  std::string install;
  std::wstring installWide;

  Files() {
    const std::string& root = qvbench::BenchRoot();
    install = LibraryFolder() + "QuorvaneV5.ini";
    installWide = KDX_Utf8ToWideChar(install);
    std::string text = "[version]\nuserConfig=1\n";
    for (int s = 0; s < 20; ++s) {
      text += "[section" + std::to_string(s) + "]\n";
      for (int k = 0; k < 8; ++k)
        text += "key" + std::to_string(k) + "=value " + std::to_string(k) + "\n";
    }
    text += "[net]\nserver=https://example.test:8443/api\n";
    qvbench::WriteBenchFile(install, text);
    qvbench::WriteBenchFile(root + "/home/AppData/Roaming/QVClient/QuorvaneV5_User.ini",
                            "[user]\nname=li\n[net]\nproxy=none\n");
    static std::string removed = install;
    std::atexit([] { std::remove(removed.c_str()); });
  }
};

const Files& BenchFiles() {
  static const Files files;
  return files;
}

void GetConfigByKey_lib(benchmark::State& state) {
  BenchFiles();
  std::string value;
  for (auto _ : state) {
    if (KDX_GetConfigByKey("net", "server", value, "") != 1) state.SkipWithError("not found");
    benchmark::DoNotOptimize(value);
  }
}

void GetConfigByKey_anchor(benchmark::State& state) {
  const Files& files = BenchFiles();
  char out[8192];
  for (auto _ : state) {
    if (KDX_ReadProfileString("net", "server", out, sizeof out, "", files.installWide.c_str()) != 1)
      state.SkipWithError("not found");
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace

BENCHMARK(GetConfigByKey_lib)->Name("GetConfigByKey/lib");
BENCHMARK(GetConfigByKey_anchor)->Name("GetConfigByKey/anchor");
