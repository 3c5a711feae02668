// File trust checks over realpath, stat and lstat.
#include "platform/file_trust.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Hands the status of every prefix of the absolute path ("/", "/a", "/a/b" for "/a/b"), read
// with lstat, to check, which also learns whether it is the whole path. False at the first
// prefix that cannot be read or that check refuses. No heap: async-signal-safe.
template <typename Check>
bool EveryPrefix(const char* path, Check check) {
  size_t end = std::strlen(path);
  if (end == 0 || path[0] != '/' || end >= PATH_MAX) return false;
  while (end > 1 && path[end - 1] == '/') --end;  // trailing '/' name no further entry
  char prefix[PATH_MAX];
  struct stat st;
  if (::lstat("/", &st) != 0 || !check(st, end == 1)) return false;
  for (size_t i = 1; i <= end; ++i) {
    if (i < end && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;  // "//": the prefix was checked
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (::lstat(prefix, &st) != 0 || !check(st, i == end)) return false;
  }
  return true;
}

// True when no link on the way to the absolute path belongs to anyone but a trusted owner: each
// prefix is read with lstat, and a trusted link is followed by checking its target (with the
// rest of the path) the same way. Missing entries end the walk; more than 40 links fail it.
bool NoForeignLinks(std::string path, int links = 0) {
  if (path.empty() || path[0] != '/') return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;
    const std::string prefix = path.substr(0, i);
    struct stat st;
    if (::lstat(prefix.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISLNK(st.st_mode)) continue;
    if (!TrustedOwner(st.st_uid) || ++links > 40) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(prefix.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string next(target, static_cast<size_t>(n));
    if (next[0] != '/') {
      const size_t slash = prefix.rfind('/');
      next = prefix.substr(0, slash == 0 ? 1 : slash) + (slash == 0 ? "" : "/") + next;
    }
    return NoForeignLinks(next + path.substr(i), links);
  }
  return true;
}

// True when the absolute path names each folder once and plainly: no empty, "." or ".."
// part and no trailing '/' ("/" itself is plain). Without links it is then its own real path.
bool IsPlainAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const size_t length = end - start;
    if (length == 0 || (length == 1 && path[start] == '.') ||
        (length == 2 && path[start] == '.' && path[start + 1] == '.')) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// A folder that no one but a trusted owner can change or rename entries in.
bool IsClosedFolderStatus(const struct stat& st) {
  if (!S_ISDIR(st.st_mode) || !TrustedOwner(st.st_uid)) return false;
  return (st.st_mode & kOthersWrite) == 0 || (st.st_mode & S_ISVTX) != 0;
}

}  // namespace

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

bool IsClosedProgramFile(const char* path) {
  const size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '/') return false;  // names a folder, never a file
  return EveryPrefix(path, [](const struct stat& st, bool last) {
    if (!TrustedOwner(st.st_uid) || (st.st_mode & kOthersWrite) != 0) return false;
    return last ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
  });
}

std::string ClosedProgramPath(const std::string& path) {
  std::string real = RealPath(path);
  if (real.empty() || !IsClosedProgramFile(real.c_str())) return std::string();
  return real;
}

std::string ClosedRealFolder(const std::string& folder) {
  // The common case in one walk: a plain path without links is its own real path, so the
  // statuses read on the way decide. A link on the way takes the general walks below.
  if (IsPlainAbsolute(folder)) {
    bool link = false;
    const bool closed = EveryPrefix(folder.c_str(), [&link](const struct stat& st, bool) {
      if (S_ISLNK(st.st_mode)) link = true;
      return !link && IsClosedFolderStatus(st);
    });
    if (!link) return closed ? folder : std::string();
  }
  // Someone else's link on the way would let its owner choose the folder.
  if (!NoForeignLinks(folder)) return std::string();
  const std::string real = RealPath(folder);
  if (real.empty()) return real;
  const bool closed = EveryPrefix(real.c_str(),
                                  [](const struct stat& st, bool) { return IsClosedFolderStatus(st); });
  return closed ? real : std::string();
}

bool IsOwnClosedFileOrAbsent(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & kOthersWrite) == 0;
}

bool IsForeignEntry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return st.st_uid != ::geteuid() || (!S_ISLNK(st.st_mode) && (st.st_mode & kOthersWrite) != 0);
}

}  // namespace qv::platform
