// Test fixture support: a private temporary folder per test, plus small file helpers.
#pragma once

#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

namespace qvtest {

// Creates a fresh folder under the system temporary folder; removes it (recursively) on destruction.
class TempDir {
 public:
  TempDir();
  // The same under base (an existing folder) in place of the system temporary folder.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The name of the folder of uid's own that the library makes for its temporary files in a
// temporary folder that others may write: "qvclient-<uid>".
std::string PrivateTempFolderName(uid_t uid);
// That folder under /tmp, where it goes when TMPDIR is of no use: "/tmp/qvclient-<uid>/".
std::string PrivateTempFolderOf(uid_t uid);

// Writes bytes to a file, replacing it; fails the test and returns false on error.
bool WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file; fails the test on error.
std::string ReadFile(const std::string& path);
// True when something exists at path (without following a final symlink).
bool PathExists(const std::string& path);
// Runs a shell command in the test and returns its standard output; records its exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// Single-quotes text for the shell, so RunCommand takes it as one word.
std::string ShellQuote(const std::string& text);
// Hex dump of bytes ("e4 b8 ad"), for readable failure messages.
std::string Hex(const std::string& bytes);
// Wide text as "U+4E2D U+6587", for readable failure messages.
std::string CodePoints(const std::wstring& text);

// A test fixture with its own temporary folder.
class TempDirTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

}  // namespace qvtest
