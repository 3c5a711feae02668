// Tests of the windows of a process, on a private Xvfb display started and stopped by the test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"

extern char** environ;

namespace {

pid_t SpawnProgram(std::vector<std::string> args, int fd3 = -1) {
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

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status;
  waitpid(pid, &status, 0);
}

// An Xvfb server on a display number it picks itself; DISPLAY points at it while it lives.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = SpawnProgram({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                         "640x480x24"},
                        fds[1]);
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
  ~Xvfb() {
    unsetenv("DISPLAY");
    Stop(pid_);
  }
  bool running() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(ProcessWindows, WindowsOfAProcessOnARealDisplay) {
  Xvfb server;
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  pid_t client = SpawnProgram({"xmessage", "-geometry", "200x100+10+10", "hello"});
  ASSERT_GT(client, 0);

  std::vector<long> windows;
  int found = 0;
  for (int i = 0; i < 500 && found != 1; ++i) {
    found = KDX_GetHWndsByProcessID(static_cast<unsigned long>(client), windows);
    if (found != 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(windows.empty());
  for (long w : windows) EXPECT_NE(w, 0);

  // A process without windows gives 0, whatever the vector held; it is not cleared.
  std::vector<long> held = {42};
  EXPECT_EQ(KDX_GetHWndsByProcessID(static_cast<unsigned long>(getpid()), held), 0);
  EXPECT_EQ(held, std::vector<long>{42});
  EXPECT_EQ(KDX_GetHWndsByProcessID(0, held), 0);

  // The found windows are appended behind what the vector held.
  EXPECT_EQ(KDX_GetHWndsByProcessID(static_cast<unsigned long>(client), held), 1);
  ASSERT_EQ(held.size(), windows.size() + 1);
  EXPECT_EQ(held[0], 42);
  Stop(client);
}

TEST(ProcessWindows, NoDisplayGivesTheEmptyResult) {
  unsetenv("DISPLAY");
  std::vector<long> held = {42};
  EXPECT_EQ(KDX_GetHWndsByProcessID(static_cast<unsigned long>(getpid()), held), 0);
  EXPECT_EQ(held, std::vector<long>{42});
  setenv("DISPLAY", ":none", 1);
  EXPECT_EQ(KDX_GetHWndsByProcessID(static_cast<unsigned long>(getpid()), held), 0);
}

}  // namespace
