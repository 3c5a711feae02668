// Test support: processes and threads released together through a pipe that closes.
#include "support/all_at_once.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qvtest {
namespace {

// Waits until every write end of the gate is closed (the read then sees the end of the pipe).
bool WaitAtGate(int readEnd) {
  char c;
  ssize_t n;
  while ((n = read(readEnd, &c, 1)) < 0 && errno == EINTR) {
  }
  return n == 0;
}

}  // namespace

int RunAllAtOnce(int processes, const std::function<bool(int)>& inProcess, int threads,
                 const std::function<void(int)>& inThread) {
  int gate[2];
  if (pipe(gate) != 0) {
    ADD_FAILURE() << "pipe failed";
    return processes;
  }
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (pid == 0) {
      close(gate[1]);
      if (!WaitAtGate(gate[0])) _exit(70);
      _exit(inProcess(p) ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      if (WaitAtGate(gate[0])) inThread(t);
      else ADD_FAILURE() << "the gate did not open";
    });
  }
  close(gate[1]);
  for (std::thread& t : running) t.join();
  close(gate[0]);
  int failed = processes - static_cast<int>(children.size());
  for (pid_t pid : children) {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}

}  // namespace qvtest
