// Test support: processes and threads released together through a pipe that closes.
#include "support/all_at_once.h"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qvtest {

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
      char c;
      if (read(gate[0], &c, 1) != 0) _exit(70);  // the gate opens when its write end closes
      _exit(inProcess(p) ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) running.emplace_back([&, t] { inThread(t); });
  close(gate[1]);
  for (std::thread& t : running) t.join();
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
