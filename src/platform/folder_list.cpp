// Folder entries over open, fdopendir, readdir and fstatat.
#include "platform/folder_list.h"

#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

int ListFolder(const std::string& path, std::vector<FolderEntry>* out) {
  const int folderFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return errno;
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    const int err = errno;
    ::close(folderFd);
    return err;
  }
  std::vector<FolderEntry> entries;
  const int fd = ::dirfd(dir);
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    FolderEntry e;
    e.name = entry->d_name;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) {
      e.isFolder = S_ISDIR(st.st_mode);
      e.isRegular = S_ISREG(st.st_mode);
    } else {  // a link, whose target decides isFolder, or an entry that could not be read
      e.isFolder = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(e));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return err;
  *out = std::move(entries);
  return 0;
}

}  // namespace qv::platform
