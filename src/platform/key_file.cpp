// Linux reading of key files: open, check type, mode and size on the descriptor, read fully.
#include "platform/key_file.h"

#include <cerrno>
#include <utility>

#include <sys/stat.h>

#include <openssl/crypto.h>

#include "platform/file_handles.h"
#include "platform/unique_fd.h"

namespace qv::platform {

int ReadKeyFile(const std::string& path, size_t maxBytes, std::string* data) {
  UniqueFd fd;
  if (int err = OpenInputFile(path, &fd)) return err;  // ENOENT, EISDIR, EINVAL, ...
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  // Checked on the open descriptor, so the file cannot be swapped between check and read.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return EPERM;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) return EFBIG;

  // One byte more than the size, so a file that grew meanwhile is noticed instead of cut.
  std::string bytes(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t used = 0;
  int err = 0;
  while (used < bytes.size()) {
    size_t got = 0;
    err = ReadSome(fd.get(), reinterpret_cast<unsigned char*>(&bytes[used]), bytes.size() - used,
                   &got);
    if (err != 0 || got == 0) break;
    used += got;
  }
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
