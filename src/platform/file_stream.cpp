// Reading a regular file in chunks over open(2) and read(2); only generic Unix code.
#include "platform/file_stream.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

// Opens path read-only and accepts regular files only. O_NONBLOCK keeps the open of a FIFO or
// a device from waiting; it is cleared again before the regular file is read.
int OpenRegularFile(const char* path, UniqueFd* file) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *file = UniqueFd(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

}  // namespace

int ReadFileChunks(const char* path, size_t chunkSize, const ChunkSink& sink) {
  if (path == nullptr || chunkSize == 0) return EINVAL;
  UniqueFd file;
  if (int error = OpenRegularFile(path, &file)) return error;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
  for (;;) {
    ssize_t got = ::read(file.get(), buffer.get(), chunkSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (!sink(buffer.get(), static_cast<size_t>(got))) return ECANCELED;
  }
}

}  // namespace qv::platform
