// A POSIX file descriptor with one owner, closed when the owner goes out of scope.
#pragma once

#include <cerrno>

#include <unistd.h>

namespace qv::platform {

// Owns a descriptor (or -1 for none) and closes it on destruction unless released. Moves hand the
// descriptor over; copies are not allowed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, still owned; -1 when there is none.
  int get() const noexcept { return fd_; }
  // Gives the descriptor up without closing it; the caller owns it from now on.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and returns close's errno (0 on success, EBADF when there is no descriptor). The
  // descriptor is gone either way.
  int Close() noexcept {
    if (fd_ < 0) return EBADF;
    int rc = ::close(release());
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace qv::platform
