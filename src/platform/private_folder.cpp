// Linux private folders: mkdir(2) with mode 0700, lstat and fstat owner checks.
#include "platform/private_folder.h"

#include <cerrno>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip_files.h"

namespace qv::platform {
namespace {

// 0 when st is a real folder of the effective user.
int OwnFolderStatus(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return st.st_uid == ::geteuid() ? 0 : EPERM;
}

}  // namespace

int MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // mkdir applies the umask; a restrictive one may drop owner bits we need.
    ::chmod(path.c_str(), 0700);
    return 0;
  }
  int err = errno;
  if (err != EEXIST) return err;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno;
  return OwnFolderStatus(st);
}

int OpenPrivateChildFolder(int parent, const std::string& name, UniqueFd* out) {
  bool made = false;
  UniqueFd fd;
  if (int err = OpenChildFolder(parent, name, 0700, &fd, &made)) return err;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (int err = OwnFolderStatus(st)) return err;
  // mkdirat applies the umask; a restrictive one may drop owner bits we need.
  if (made) (void)::fchmod(fd.get(), 0700);
  *out = std::move(fd);
  return 0;
}

std::string PathInOpenFolder(int fd, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
}

}  // namespace qv::platform
