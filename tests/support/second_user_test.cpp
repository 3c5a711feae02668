// Checks of the second-user test support itself: the child really runs as the other user.
#include "support/second_user.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace {

TEST(SecondUser, ChildRunsUnderTheOtherIdentityAndWritesASharedFolder) {
  QV_REQUIRE_SECOND_USER();
  qvtest::SharedDir shared;
  const qvtest::UserIds other = qvtest::SecondUser();
  const std::string planted = shared / "planted";
  EXPECT_EQ(0, qvtest::RunAsUser(other, [&] {
              std::ofstream(planted) << "x";
              return geteuid() == other.uid && getegid() == other.gid;
            }));
  struct stat st {};
  ASSERT_EQ(0, lstat(planted.c_str(), &st));
  EXPECT_EQ(other.uid, st.st_uid);
  // The control: a child whose function fails reports it.
  EXPECT_EQ(1, qvtest::RunAsUser(other, [] { return false; }));
}

}  // namespace
