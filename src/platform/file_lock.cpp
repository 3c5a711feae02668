// Linux log-file locks: flock(2) on descriptors opened with O_APPEND and O_CLOEXEC.
#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/own_file.h"
#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

int SetCloseOnExec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return errno;
  if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return errno;
  return 0;
}

}  // namespace

int TryLockExclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

ClaimedFile ClaimFile(const std::string& path) {
  ClaimedFile result;
  struct stat st;
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  UniqueFd fd;
  if (int err = OpenOwnFile(path, OwnFileAccess::kAppendOrCreate, 0600, &fd)) {
    // A link, a FIFO or device and another user's file are refused; a folder, or an existing
    // file that cannot be opened for writing, is held; a missing file that cannot be made is an
    // error of the folder.
    const bool refused = err == ELOOP || err == EINVAL || err == ENXIO || (existed && err == EPERM);
    if (refused) result.refused = err;
    if (refused || existed || err == EISDIR || err == EEXIST) result.held = true;
    else result.error = err;
    return result;
  }
  if (TryLockExclusive(fd.get()) == EWOULDBLOCK) {
    result.held = true;
    return result;
  }
  // A file system without flock support still gets its file: the lock is advisory.
  result.fd = fd.release();
  return result;
}

void ReleaseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

int AttachClaimedFile(std::FILE* stream, int fd) {
  UniqueFd claimed(fd);
  if (!stream) return EINVAL;
  int target = ::fileno(stream);
  struct stat held;
  struct stat opened;
  // dup3 replaces the stream's descriptor with one for the locked open file, atomically.
  if (claimed.get() >= 0 && target >= 0 && ::fstat(claimed.get(), &held) == 0 &&
      ::fstat(target, &opened) == 0 && held.st_dev == opened.st_dev &&
      held.st_ino == opened.st_ino && ::dup3(claimed.get(), target, O_CLOEXEC) >= 0) {
    return 0;
  }
  // Closed first: while open, the claimed descriptor's lock would keep the stream from locking.
  claimed.Close();
  return LockStreamFile(stream);
}

int LockStreamFile(std::FILE* stream) {
  int fd = stream ? ::fileno(stream) : -1;
  if (fd < 0) return EBADF;
  int err = SetCloseOnExec(fd);
  int lock = TryLockExclusive(fd);
  return lock != 0 ? lock : err;
}

int MarkCloseOnExec(std::FILE* stream) {
  int fd = stream ? ::fileno(stream) : -1;
  return fd < 0 ? EBADF : SetCloseOnExec(fd);
}

}  // namespace qv::platform
