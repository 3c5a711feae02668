// Benchmark support: the private folder tree, sample files and sample bytes of a benchmark run.
#include "bench_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace qvbench {
namespace {

namespace fs = std::filesystem;

std::string MakeBenchRoot() {
  if (const char* root = std::getenv("QVBENCH_ROOT")) return root;
  // mkdtemp overwrites the X's in place, so the template must be a writable array.
  char tmpl[] = "/tmp/qv_bench_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string root = tmpl;
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/tmp");
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("APPDATA", (root + "/home/AppData/Roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (root + "/home/AppData/Local").c_str(), 1);
  // Made before the handler is registered, so it is destroyed only after the handler ran.
  static std::string removed = root;
  // atexit takes a plain function pointer, so the lambda captures nothing and reaches the path
  // through the static; the error_code overload keeps a failed removal from throwing during exit.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(removed, ec);
  });
  return root;
}

}  // namespace

const std::string& BenchRoot() {
  // Initialised once, even with concurrent first callers; later calls return the same string.
  static const std::string root = MakeBenchRoot();
  return root;
}

void WriteBenchFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Empty bytes pass: fwrite returns 0, which equals the size, and an empty file remains.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string out(size, '\0');
  // One 32-bit draw per byte, keeping its low eight bits.
  for (char& c : out) c = static_cast<char>(engine());
  return out;
}

QuietStderr::QuietStderr() : saved_(::dup(2)) {
  // Pending text must leave before descriptor 2 is redirected.
  std::fflush(stderr);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 2);
  ::close(null);
}

QuietStderr::~QuietStderr() {
  // Flushed while descriptor 2 is still redirected, so leftover text is discarded too.
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
}

}  // namespace qvbench
