// Linux private folders: mkdir(2) with mode 0700, lstat and fstat owner checks.
#include "platform/private_folder.h"

#include <cerrno>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/zip_files.h"

namespace qv::platform {

int MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // mkdir applies the umask; a restrictive one may drop owner bits we need.
    ::chmod(path.c_str(), 0700);
    return 0;
  }
  int err = errno;
  if (err != EEXIST) return err;
  return CheckOwnFolder(path, 0);
}

int OpenPrivateChildFolder(int parent, const std::string& name, UniqueFd* out) {
  bool made = false;
  UniqueFd fd;
  if (int err = OpenChildFolder(parent, name, 0700, &fd, &made)) return err;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  // mkdirat applies the umask; a restrictive one may drop owner bits we need.
  if (made) (void)::fchmod(fd.get(), 0700);
  *out = std::move(fd);
  return 0;
}

std::string PathInOpenFolder(int fd, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(fd) + "/" + name;
}

}  // namespace qv::platform
