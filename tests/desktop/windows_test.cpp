// Tests of the windows of a process, on a private Xvfb display started and stopped by the test.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/xvfb.h"

namespace {

using qvtest::SpawnProgram;
using qvtest::Xvfb;
void Stop(pid_t pid) { qvtest::StopProgram(pid); }

TEST(ProcessWindows, WindowsOfAProcessOnARealDisplay) {
  Xvfb server;
  ASSERT_TRUE(server.running()) << "Xvfb did not start";
  pid_t client = SpawnProgram({"xmessage", "-geometry", "200x100+10+10", "hello"});
  ASSERT_GT(client, 0);

  std::vector<long> windows;
  int found = 0;
  // xmessage maps its window in its own time, which a loaded machine can stretch to seconds.
  for (int i = 0; i < 3000 && found != 1; ++i) {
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
