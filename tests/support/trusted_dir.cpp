// Test support: the first candidate folder whose whole chain is closed to other users.
#include "support/trusted_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

namespace qvtest {
namespace {

// True when folder and every folder above it are owned by root or this user and neither group
// nor others may write them (sticky or not).
bool ClosedChain(const std::filesystem::path& folder) {
  for (std::filesystem::path at = folder;; at = at.parent_path()) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 022) != 0) return false;
    if (at == at.parent_path()) return true;
  }
}

}  // namespace

const std::string& TrustedBase() {
  static const std::string base = [] {
    // Only a privileged process asks for such a chain; any other takes the usual place.
    if (geteuid() != 0) return std::filesystem::temp_directory_path().string();
    std::error_code ec;
    std::vector<std::filesystem::path> candidates = {
        std::filesystem::canonical("/proc/self/exe", ec).parent_path()};
    if (const char* home = std::getenv("HOME"))
      candidates.push_back(std::filesystem::weakly_canonical(home, ec));
    candidates.push_back("/");
    for (const auto& candidate : candidates) {
      if (!candidate.empty() && ClosedChain(candidate) && access(candidate.c_str(), W_OK) == 0)
        return candidate.string();
    }
    ADD_FAILURE() << "no folder closed to other users to start programs from";
    return std::string("/");
  }();
  return base;
}

}  // namespace qvtest
