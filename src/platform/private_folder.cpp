// Linux private folders: mkdir(2) with mode 0700, made exact with chmod whatever the umask.
#include "platform/private_folder.h"

#include <cerrno>

#include <sys/stat.h>

namespace qv::platform {

int MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // mkdir applies the umask; a restrictive one may drop owner bits we need.
    ::chmod(path.c_str(), 0700);
    return 0;
  }
  int err = errno;
  if (err != EEXIST) return err;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace qv::platform
