// Benchmark support: the private folder tree of a benchmark run, sample files and sample bytes.
#pragma once

#include <cstddef>
#include <string>

namespace qvbench {

// The root of a private HOME (root/home), TMPDIR (root/tmp), APPDATA (root/home/AppData/Roaming)
// and LOCALAPPDATA (root/home/AppData/Local) for the whole benchmark process. The first call makes
// it under /tmp, sets the variables and removes the tree at exit; a root named by QVBENCH_ROOT is
// used as it stands instead. Call it before the library's first look at the environment.
const std::string& BenchRoot();

// Writes bytes to the file at path, making its folders; aborts on failure.
void WriteBenchFile(const std::string& path, const std::string& bytes);

// size bytes from a Mersenne Twister seeded with seed: the same seed gives the same bytes.
std::string RandomBytes(size_t size, unsigned seed);

// Sends standard error to /dev/null while it lives: the library's trace and log lines of a case
// stay off the screen (their work is still done and measured).
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace qvbench
