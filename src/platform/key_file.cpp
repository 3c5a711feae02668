// Linux reading of key files: open, check type, mode and size on the descriptor, read fully.
#include "platform/key_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "platform/unique_fd.h"

namespace qv::platform {

int ReadKeyFile(const std::string& path, size_t maxBytes, std::string* data) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // Checked on the open descriptor, so the file cannot be swapped between check and read.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EPERM;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return EFBIG;

  // One byte more than the size, so a file that grew meanwhile is noticed instead of cut.
  std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t used = 0;
  int err = 0;
  while (used < bytes.size()) {
    ssize_t r = ::read(fd.get(), &bytes[used], bytes.size() - used);
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (r == 0) break;
    used += static_cast<size_t>(r);
  }
  if (!err && used > maxBytes) err = EFBIG;
  if (!err && used == bytes.size()) err = EFBIG;  // still growing: refuse rather than guess
  if (err) {
    OPENSSL_cleanse(&bytes[0], bytes.size());
    return err;
  }
  bytes.resize(used);  // shrinking keeps the buffer: nothing is copied
  *data = std::move(bytes);
  return 0;
}

}  // namespace qv::platform
