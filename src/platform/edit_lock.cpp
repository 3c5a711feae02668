// Linux edit locks: flock(2) on a lock file beside the edited file, polled up to a deadline.
#include "platform/edit_lock.h"

#include <cerrno>
#include <ctime>

#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/own_file.h"
#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

long long MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMicroseconds(long us) {
  struct timespec ts{0, us * 1000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string EditLockPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // NAME_MAX is 255: long names share one lock per folder, which only serialises more.
  return folder + (base.size() <= 200 ? "." + base + ".lock" : std::string(".qv.lock"));
}

EditLock::~EditLock() { Release(); }

void EditLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int EditLock::Take(const std::string& path, int waitMs) {
  Release();
  if (path.empty() || path.back() == '/') return EISDIR;
  // The lock file is one of the process's own files: never a link, a FIFO or another user's.
  UniqueFd fd;
  if (int err = OpenOwnFile(EditLockPath(path), OwnFileAccess::kReadOrCreate, 0600, &fd)) {
    return err;
  }

  // flock has no timed form: poll. The sleeps stay short so that a waiter finds the lock free
  // in the short gaps between the edits of a busy writer.
  const long long deadline = MonotonicMs() + (waitMs > 0 ? waitMs : 0);
  for (int attempt = 0;; ++attempt) {
    const int err = TryLockExclusive(fd.get());
    if (err == 0) break;
    if (err != EWOULDBLOCK) return err;
    if (MonotonicMs() >= deadline) return ETIMEDOUT;
    SleepMicroseconds(attempt < 10 ? 100 : 1000);
  }
  fd_ = fd.release();
  return 0;
}

}  // namespace qv::platform
