// Test support: another process holding a file's flock, and a check for such a holder.
#pragma once

#include <sys/types.h>

#include <string>

namespace qvtest {

// True when another open file holds an flock on path (false when path cannot be opened).
bool IsLockedElsewhere(const std::string& path);

// The flock command holding path (created when missing) for 60 seconds, in a process group of
// its own; construction returns once the lock is seen held (or after 5 seconds without). The
// hold outlasts the library's bounded waits for a lock by far. Stop, or destruction, kills the
// holder and waits for it, so the lock is gone when either returns.
class FlockHolder {
 public:
  explicit FlockHolder(const std::string& path);
  ~FlockHolder();
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

  // True from a successful start until Stop.
  bool running() const { return pid_ > 0; }
  // Ends the holder and with it the lock; nothing happens when it is not running.
  void Stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace qvtest
