// Helpers of the zip tests: python3 and shell oracles, files with set times, wide paths.
#pragma once

#include <string>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qvtest {

// Runs a python3 script (written beside the files of dir) with arguments; returns its output.
inline std::string Python(const TempDir& dir, const std::string& script, const std::string& args,
                          int* status = nullptr) {
  std::string file = dir / "script.py";
  WriteFile(file, script);
  return RunCommand("python3 " + ShellQuote(file) + " " + args + " 2>&1", status);
}

// Writes a file and sets its access and modification times (Unix seconds).
inline void WriteFileAt(const std::string& path, const std::string& bytes, long long modify,
                        long long access) {
  WriteFile(path, bytes);
  struct utimbuf times;
  times.actime = static_cast<time_t>(access);
  times.modtime = static_cast<time_t>(modify);
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

inline std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace qvtest
