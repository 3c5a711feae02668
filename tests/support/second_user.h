// Test support for attacks by a second local user: who that user is, a folder shared with it, and
// code run under that user's identity in a forked child.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace qvtest {

// A local identity other than the test's own.
struct UserIds {
  uid_t uid;
  gid_t gid;
};

// True when the test may act as a second user (it runs as root, which can switch identities).
bool CanActAsSecondUser();
// The unprivileged second user: "nobody" (65534 when the user database has no entry).
UserIds SecondUser();

// Skips the running test when no second user can be acted as (an ordinary user runs the suite).
#define QV_REQUIRE_SECOND_USER()                                                 \
  do {                                                                           \
    if (!::qvtest::CanActAsSecondUser()) GTEST_SKIP() << "needs root to act as a second user"; \
  } while (0)

// Runs fn in a forked child under who's identity (groups dropped, real, effective and saved ids
// all set) and returns 0 when fn returned true, 1 when it returned false, and -1 when the child
// failed to switch or did not exit normally. The child ends with _exit and runs no exit handlers.
int RunAsUser(const UserIds& who, const std::function<bool()>& fn);

// Gives path (not what a final link points at) to who; fails the test and returns false when
// that fails.
bool GiveTo(const std::string& path, const UserIds& who);

// A folder under /tmp that every user may write, mode 0777 without the sticky bit, so that the
// kernel's protection of links in sticky folders cannot hide a fault; removed on destruction.
class SharedDir {
 public:
  SharedDir();
  ~SharedDir();
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qvtest
