// Test support: the flock command as a lock holder in another process.
#include "support/flock_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace qvtest {

bool IsLockedElsewhere(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}

FlockHolder::FlockHolder(const std::string& path) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::string file = path;
  // With -o only the flock process itself holds the lock, so it is gone once that one is.
  char* argv[] = {const_cast<char*>("flock"), const_cast<char*>("-o"), file.data(),
                  const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
  if (posix_spawnp(&pid_, "flock", nullptr, &attr, argv, environ) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attr);
  for (int i = 0; pid_ > 0 && i < 500 && !IsLockedElsewhere(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FlockHolder::~FlockHolder() { Stop(); }

void FlockHolder::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace qvtest
