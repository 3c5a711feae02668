// Test support: a private Xvfb display for the test that starts it, and programs run beside it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qvtest {

// Starts args (looked up in PATH) with standard output and error on /dev/null; fd3, when not
// -1, becomes the child's descriptor 3. -1 when it cannot be started.
pid_t SpawnProgram(std::vector<std::string> args, int fd3 = -1);

// Kills and reaps a program started by SpawnProgram (nothing for pid <= 0).
void StopProgram(pid_t pid);

// An Xvfb server on a display number it picks itself (-displayfd); DISPLAY points at it while it
// lives.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "640x480x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N" of the server.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace qvtest
