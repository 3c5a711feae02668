// Edit locks: one read-modify-write of a file at a time, across threads and processes.
#pragma once

#include <string>

namespace qv::platform {

// The lock file that stands for path: "." + name + ".lock" in path's folder (".qv.lock" for
// names too long to extend). It outlives every rename over path, so the lock does too.
[[nodiscard]] std::string EditLockPath(const std::string& path);

// An exclusive advisory lock (flock) on the lock file of one file, held from a successful Take
// until Release or destruction. Every Take opens its own descriptor, so two threads of one
// process exclude each other as two processes do. Readers of the file take no lock.
class EditLock {
 public:
  EditLock() = default;
  ~EditLock();
  EditLock(const EditLock&) = delete;
  EditLock& operator=(const EditLock&) = delete;

  // Takes the lock for editing the file at path (UTF-8 bytes), waiting at most waitMs for
  // another holder. The lock file is created with mode 0600 when missing; it is opened without
  // following a link and without blocking, and used only when it is a regular file owned by
  // the effective user (else EPERM). Returns 0, ETIMEDOUT when the lock stays held, or the
  // errno of opening the lock file. Nothing is held on failure.
  [[nodiscard]] int Take(const std::string& path, int waitMs);

  // True while the lock is held.
  bool held() const { return fd_ >= 0; }

  // Lets the lock go; nothing happens when none is held.
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace qv::platform
