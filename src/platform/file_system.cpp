// Linux file-system entries over stat, statx, openat, unlinkat, mkdir and fopen.
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

int NonRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// Opens the regular file at path with accessFlags and closes it again; *st gets the status of
// the opened file. Whatever is not a regular file is refused before it is opened (a FIFO or a
// device is never opened) and again after, in case it was replaced meanwhile.
int OpenRegularFileAndStat(const std::string& path, int accessFlags, struct stat* st) {
  if (::stat(path.c_str(), st) != 0) return errno;
  if (!S_ISREG(st->st_mode)) return NonRegularError(st->st_mode);
  UniqueFd fd(::open(path.c_str(), accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno;
  if (::fstat(fd.get(), st) != 0) return errno;
  return S_ISREG(st->st_mode) ? 0 : NonRegularError(st->st_mode);
}

bool Gone(int err) { return err == ENOENT || err == ENOTDIR; }

int RemoveEntriesOf(UniqueFd folder);

// Removes the entry name inside the folder parentFd.
int RemoveChild(int parentFd, const char* name) {
  struct stat st;
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    UniqueFd folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0) {
      int err = RemoveEntriesOf(std::move(folder));
      if (err) return err;
      if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
      return errno;
    }
    if (errno == ENOENT) return 0;
    // ELOOP or ENOTDIR: replaced by a link or a file since the status was read; unlink below.
    if (errno != ELOOP && errno != ENOTDIR) return errno;
  }
  if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return 0;
  return errno;
}

// Removes everything inside the open folder, whose descriptor it takes over and closes.
int RemoveEntriesOf(UniqueFd folder) {
  DIR* dir = ::fdopendir(folder.get());
  if (!dir) return errno;
  folder.release();  // closedir closes it from now on
  int err = 0;
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      err = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    err = RemoveChild(::dirfd(dir), name);
    if (err) break;
  }
  ::closedir(dir);
  return err;
}

}  // namespace

int StatPath(const std::string& path, FileStatus* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  out->isFolder = S_ISDIR(st.st_mode);
  out->isRegular = S_ISREG(st.st_mode);
  out->device = static_cast<unsigned long long>(st.st_dev);
  out->inode = static_cast<unsigned long long>(st.st_ino);
  return 0;
}

int RegularFileSize(const std::string& path, long long* size) {
  struct stat st;
  if (int err = OpenRegularFileAndStat(path, O_RDONLY, &st)) return err;
  *size = static_cast<long long>(st.st_size);
  return 0;
}

int ReadFileTimes(const std::string& path, FileTimes* out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno;
  struct statx stx;
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_ATIME | STATX_MTIME | STATX_BTIME,
              &stx) != 0) {
    return errno;
  }
  if (S_ISDIR(stx.stx_mode)) return EISDIR;
  out->hasBirth = (stx.stx_mask & STATX_BTIME) != 0;
  out->birth = out->hasBirth ? static_cast<long long>(stx.stx_btime.tv_sec) : 0;
  out->access = static_cast<long long>(stx.stx_atime.tv_sec);
  out->write = static_cast<long long>(stx.stx_mtime.tv_sec);
  return 0;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Gone(errno) ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0) {
      int err = RemoveEntriesOf(std::move(folder));
      if (err) {
        // Someone else may have removed the rest meanwhile: gone is gone.
        return ::lstat(path.c_str(), &st) != 0 && Gone(errno) ? 0 : err;
      }
      if (::rmdir(path.c_str()) == 0 || Gone(errno)) return 0;
      return errno;
    }
    if (Gone(errno)) return 0;
    if (errno != ELOOP) return errno;
    // Replaced by a link since the status was read: remove the link below.
  }
  if (::unlink(path.c_str()) == 0 || Gone(errno)) return 0;
  return errno;
}

int MakeFolder(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int CheckAppendable(const std::string& path) {
  struct stat st;
  return OpenRegularFileAndStat(path, O_WRONLY | O_APPEND, &st);
}

int CreateExclusiveFile(const std::string& path, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
               static_cast<mode_t>(mode)));
  if (fd.get() < 0) return errno;
  return fd.Close();
}

int OpenStream(const std::string& path, const std::string& mode, FILE** out) {
  if (mode.empty()) return EINVAL;
  // glibc reads its flag letters right after the first one; 'e' asks for O_CLOEXEC.
  std::string flags = mode.substr(0, 1) + "e" + mode.substr(1);
  FILE* stream = ::fopen(path.c_str(), flags.c_str());
  if (!stream) return errno;
  *out = stream;
  return 0;
}

}  // namespace qv::platform
