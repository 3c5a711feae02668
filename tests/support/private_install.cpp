// Test support: the private user tree of PrivateInstall.
#include "support/private_install.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "support/library_copy.h"

namespace qvtest {

namespace {

// The file name beside the library copy; "" (and a failure) outside a run beside a copy, so that
// nothing lands in the working directory.
std::string BesideLibraryCopy(const std::string& name) {
  const std::string dir = LibraryCopyDir();
  if (dir.empty()) ADD_FAILURE() << "not run beside a library copy: " << name;
  return dir.empty() ? std::string() : dir + name;
}

}  // namespace

PrivateInstall::PrivateInstall() {
  const std::string home = root_ / "home";
  for (const std::string& folder : {home, temp()}) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) ADD_FAILURE() << "cannot make " << folder << ": " << ec.message();
  }
  const std::pair<const char*, std::string> variables[] = {
      {"HOME", home},
      {"TMPDIR", temp()},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"APPDATA", appData()},
      {"LOCALAPPDATA", home + "/.local/share/AppData/Local"},
  };
  for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
}

bool PrivateInstall::PutUserFile(const std::string& bytes) const {
  const std::string file = userFile();
  const std::string folder = std::filesystem::path(file).parent_path().string();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    ADD_FAILURE() << "cannot make " << folder << ": " << ec.message();
    return false;
  }
  return WriteFile(file, bytes);
}

void PrivateInstall::Put(const std::string& name, const std::string& bytes) const {
  const std::string path = BesideLibraryCopy(name);
  if (!path.empty()) WriteFile(path, bytes);
}

void PrivateInstall::Remove(const std::string& name) const {
  const std::string path = BesideLibraryCopy(name);
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) ADD_FAILURE() << "cannot remove " << path << ": " << ec.message();
}

}  // namespace qvtest
