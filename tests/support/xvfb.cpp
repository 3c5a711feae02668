// Test support: Xvfb started with -displayfd and stopped with the test, and programs beside it.
#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

// Runs Xvfb as a child that reports its display number through a pipe on descriptor 3, then points
// DISPLAY at it. The constructor blocks until a whole line or end of file arrives; no number
// leaves display_ empty. The destructor clears DISPLAY before it kills and reaps the server.
extern char** environ;

namespace qvtest {

pid_t SpawnProgram(std::vector<std::string> args, int fd3) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void StopProgram(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

Xvfb::Xvfb(const std::string& screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = SpawnProgram({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen},
                      fds[1]);
  // The parent's write end must go, or the read loop below would never see end of file when the
  // server dies early.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (!number.empty()) {
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
}

Xvfb::~Xvfb() {
  unsetenv("DISPLAY");
  StopProgram(pid_);
}

}  // namespace qvtest
