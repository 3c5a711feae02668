// One-pass input and output files over open(2), read(2) and write(2); only generic Unix code.
#include "platform/file_handles.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {
namespace {

// open(2) with the descriptor closing on exec and never a controlling terminal, retried when
// interrupted.
int OpenRetrying(const std::string& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OpenInputFile(const std::string& path, UniqueFd* out) {
  long long size = 0;
  return OpenInputFile(path, out, &size);
}

int OpenRegularFile(const std::string& path, int flags, unsigned newMode, UniqueFd* out,
                    struct stat* status) {
  const int fd = OpenRetrying(path, flags | O_NONBLOCK, newMode);
  if (fd < 0) return errno;
  UniqueFd file(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  const int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) return errno;
  *out = std::move(file);
  *status = info;
  return 0;
}

int OpenInputFile(const std::string& path, UniqueFd* out, long long* size) {
  struct stat info;
  if (int err = OpenRegularFile(path, O_RDONLY, 0, out, &info)) return err;
  *size = static_cast<long long>(info.st_size);
  return 0;
}

int ReadSome(int fd, unsigned char* data, size_t size, size_t* got) {
  for (;;) {
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int CreateOutputFile(const std::string& path, unsigned newFileMode, UniqueFd* out) {
  // A new file is made exclusively, so that it alone gets newFileMode (the umask may have narrowed
  // it); an existing file, or the target of a link, is truncated and keeps its own mode.
  int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, newFileMode);
  if (fd >= 0) {
    UniqueFd file(fd);
    if (::fchmod(fd, newFileMode) != 0) return errno;
    *out = std::move(file);
    return 0;
  }
  if (errno != EEXIST) return errno;
  fd = OpenRetrying(path, O_WRONLY | O_TRUNC, 0);
  // Gone meanwhile, or a dangling link whose target is still to be made.
  if (fd < 0 && errno == ENOENT) fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, newFileMode);
  if (fd < 0) return errno;
  *out = UniqueFd(fd);
  return 0;
}

int WriteFully(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int CloseFile(UniqueFd* file) { return file->Close(); }

}  // namespace qv::platform
