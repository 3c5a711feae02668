// Benchmark of one layered lookup against one ini read of the file that answers it.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "qvutils/code_page.h"
#include "qvutils/config.h"
#include "qvutils/ini_file.h"

namespace {

namespace fs = std::filesystem;

// A private HOME, TMPDIR, APPDATA and LOCALAPPDATA for the whole benchmark process; shared with
// the other benchmarks of the library through QVBENCH_ROOT and removed at exit.
std::string BenchRoot() {
  if (const char* root = std::getenv("QVBENCH_ROOT")) return root;
  char tmpl[] = "/tmp/qv_bench_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string root = tmpl;
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/tmp");
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("APPDATA", (root + "/home/AppData/Roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (root + "/home/AppData/Local").c_str(), 1);
  setenv("QVBENCH_ROOT", root.c_str(), 1);
  static std::string removed = root;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(removed, ec);
  });
  return root;
}

// The folder of the loaded library, where its install file lies.
std::string LibraryFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&SetManagerToolFlag), &info) || !info.dli_fname) std::abort();
  return fs::canonical(info.dli_fname).parent_path().string() + "/";
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

// An install file of a few kilobytes whose last section holds the key, and a user file that
// does not hold it, so that a lookup reads the switch, the user file and the install file.
struct Files {
  std::string install;
  std::wstring installWide;

  Files() {
    std::string root = BenchRoot();
    install = LibraryFolder() + "QuorvaneV5.ini";
    installWide = KDX_Utf8ToWideChar(install);
    std::string text = "[version]\nuserConfig=1\n";
    for (int s = 0; s < 20; ++s) {
      text += "[section" + std::to_string(s) + "]\n";
      for (int k = 0; k < 8; ++k)
        text += "key" + std::to_string(k) + "=value " + std::to_string(k) + "\n";
    }
    text += "[net]\nserver=https://example.test:8443/api\n";
    Write(install, text);
    Write(root + "/home/AppData/Roaming/QVClient/QuorvaneV5_User.ini",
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
