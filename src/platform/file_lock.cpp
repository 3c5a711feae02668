// Linux log-file locks: flock(2) on descriptors opened with O_APPEND and O_CLOEXEC.
#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

int SetCloseOnExec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return errno;
  if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return errno;
  return 0;
}

int LockNow(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

ClaimedFile ClaimFile(const std::string& path) {
  ClaimedFile result;
  struct stat st;
  bool existed = ::lstat(path.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) {
    result.held = true;
    return result;
  }
  UniqueFd fd(::open(path.c_str(), kAppendFlags | O_CREAT, 0600));
  if (fd.get() < 0) {
    int err = errno;
    // Something that cannot be opened for writing (or appeared meanwhile as a folder or link)
    // is held; a missing file that cannot be created is an error of the folder.
    if (existed || err == EISDIR || err == ELOOP || err == EEXIST) result.held = true;
    else result.error = err;
    return result;
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.held = true;
    return result;
  }
  int err = LockNow(fd.get());
  if (err == EWOULDBLOCK) {
    result.held = true;
    return result;
  }
  // A file system without flock support still gets its file: the lock is advisory.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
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
  int lock = LockNow(fd);
  return lock != 0 ? lock : err;
}

int MarkCloseOnExec(std::FILE* stream) {
  int fd = stream ? ::fileno(stream) : -1;
  return fd < 0 ? EBADF : SetCloseOnExec(fd);
}

int CreatePrivateFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return errno == EEXIST ? 0 : errno;
  return 0;
}

}  // namespace qv::platform
