// File trust checks over realpath and stat.
#include "platform/file_trust.h"

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace qv::platform {

// Resolves paths, cuts off their last component and reads permission bits with single system
// calls, keeping no state between calls.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  // A bare name such as "a" has no slash and gives an empty string.
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool WritableByOthers(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace qv::platform
