// Test support: re-runs a test in a child process against a private copy of libQVUtils.so.
#include "support/library_copy.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "qvutils/bstr.h"

#include "support/temp_dir.h"
#include "support/trusted_dir.h"

namespace qvtest {
namespace {

constexpr const char* kChildVariable = "QVTEST_LIBRARY_COPY_DIR";

}  // namespace

std::string LibraryCopyDir() {
  const char* dir = std::getenv(kChildVariable);
  return dir ? std::string(dir) + "/" : std::string();
}

bool RelaunchedBesideLibraryCopy() {
  if (std::getenv(kChildVariable)) return false;

  namespace fs = std::filesystem;
  // In a folder closed to other users, so that a privileged test may start what lies beside it.
  TempDir* holder = new TempDir(TrustedBase());  // removed once the child is done
  std::string dir = holder->path() + "/install";
  fs::create_directories(dir);
  // The library's code lives in libQVUtils.so, or in this executable when it links the static
  // archive; the child runs with a copy of whichever holds it.
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&SysStringLen), &info);
  fs::path holderFile = fs::canonical(info.dli_fname ? info.dli_fname : "/proc/self/exe");
  fs::path self = fs::canonical("/proc/self/exe");
  std::string program = self.string();
  if (holderFile == self) {
    program = dir + "/" + self.filename().string();
    std::error_code linkError;
    fs::create_hard_link(self, program, linkError);  // cheaper than a copy of a large binary
    if (linkError) fs::copy_file(self, program, fs::copy_options::overwrite_existing);
  } else {
    // The executable asks for the library by its soname; copy it under every name it has.
    for (const auto& entry : fs::directory_iterator(holderFile.parent_path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("libQVUtils.so", 0) == 0)
        fs::copy_file(holderFile, dir + "/" + name, fs::copy_options::overwrite_existing);
    }
  }

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  std::string command = "env " + std::string(kChildVariable) + "=" + ShellQuote(dir) +
                        " LD_LIBRARY_PATH=" + ShellQuote(dir) + " " +
                        ShellQuote(program) +
                        " --gtest_filter=" + ShellQuote(filter) + " 2>&1";
  int status = -1;
  std::string output = RunCommand(command, &status);
  EXPECT_EQ(status, 0) << "child run beside a library copy failed:\n" << output;
  delete holder;
  holder = nullptr;
  return true;
}

}  // namespace qvtest
