// Tests of the trust checks a privileged process makes before it starts a program or uses a
// per-user folder: owners and write access of a file and of every folder above it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_trust.h"
#include "platform/folders.h"
#include "support/second_user.h"
#include "support/temp_dir.h"
#include "support/trusted_dir.h"

namespace {

namespace fs = std::filesystem;

// A tree below a folder closed to others: folders with the given modes, some given to the
// second user, each holding a root-owned program "prog" (0755).
class TrustTree {
 public:
  TrustTree() {
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"open", 0755},
                                     {"shared", 0777},
                                     {"sticky", 01777},
                                     {"group", 0775},
                                     {"foreign", 0755}}) {
      fs::create_directory(dir_ / name);
      chmod((dir_ / name).c_str(), mode);
      Program(dir_ / name + "/prog", 0755);
    }
    qvtest::GiveTo(dir_ / "foreign", qvtest::SecondUser());
    Program(dir_ / "prog", 0755);
    Program(dir_ / "writable", 0775);
    Program(dir_ / "theirs", 0755);
    qvtest::GiveTo(dir_ / "theirs", qvtest::SecondUser());
    fs::create_symlink(dir_ / "prog", dir_ / "link");
    fs::create_symlink(dir_ / "open", dir_ / "linked-folder");
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  static void Program(const std::string& path, mode_t mode) {
    qvtest::WriteFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), mode);
  }
  qvtest::TempDir dir_{qvtest::TrustedBase()};
};

TEST(FileTrust, AProgramIsClosedOnlyWhenItAndEveryFolderAboveAreRootsOrOwnAndUnwritable) {
  QV_REQUIRE_SECOND_USER();  // root, and folders of a second user
  TrustTree tree;
  struct Case {
    const char* why;
    std::string path;
    bool closed;
    bool startsByRealPath = false;  // ClosedProgramPath gives the closed real path
  };
  const Case cases[] = {
      {"root's program in closed folders", tree / "prog", true},
      {"a doubled slash", tree / "/prog", true},
      {"a folder and back", tree / "open/../prog", true},
      {"in a closed sub-folder", tree / "open/prog", true},
      {"a link, even to a closed program", tree / "link", false, true},
      {"below a link to a closed folder", tree / "linked-folder/prog", false, true},
      {"in a folder others may write", tree / "shared/prog", false},
      {"in a sticky folder others may write", tree / "sticky/prog", false},
      {"in a folder the group may write", tree / "group/prog", false},
      {"in another user's folder", tree / "foreign/prog", false},
      {"another user's program", tree / "theirs", false},
      {"a program the group may write", tree / "writable", false},
      {"a folder", tree / "open", false},
      {"a trailing slash", tree / "prog/", false},
      {"missing", tree / "missing", false},
      {"relative", "prog", false},
      {"empty", "", false},
      {"longer than any path", "/" + std::string(PATH_MAX, 'p'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::platform::IsClosedProgramFile(c.path.c_str()), c.closed);
    const std::string real = qv::platform::ClosedProgramPath(c.path);
    EXPECT_EQ(real, c.closed || c.startsByRealPath ? fs::canonical(c.path).string() : "");
  }
}

TEST(FileTrust, AFolderIsClosedWhenNoOneElseCanChangeOrSwapItOrAnyFolderAboveIt) {
  QV_REQUIRE_SECOND_USER();
  TrustTree tree;
  struct Case {
    const char* why;
    std::string folder;
    std::string real;  // "" when not closed
  };
  const std::string open = fs::canonical(tree / "open").string();
  const Case cases[] = {
      {"closed", tree / "open", open},
      {"a doubled slash", tree / "/open", open},
      {"a trailing slash", tree / "open/", open},
      {"a folder and back", tree / "shared/../open", open},
      {"through a link: its real path", tree / "linked-folder", open},
      {"back out of a link: the real path", tree / "linked-folder/..",
       fs::canonical(tree / "linked-folder/..").string()},
      {"out of a link into a folder others may write", tree / "linked-folder/../shared", ""},
      {"sticky: others cannot rename what is not theirs", tree / "sticky",
       fs::canonical(tree / "sticky").string()},
      {"others may write it", tree / "shared", ""},
      {"the group may write it", tree / "group", ""},
      {"another user's", tree / "foreign", ""},
      {"a file", tree / "prog", ""},
      {"missing", tree / "missing", ""},
      {"missing below a closed folder", tree / "open/missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::platform::ClosedRealFolder(c.folder), c.real);
  }
}

TEST(FileTrust, OwnEntriesAndForeignOnes) {
  QV_REQUIRE_SECOND_USER();
  TrustTree tree;
  using qv::platform::IsForeignEntry;
  using qv::platform::IsOwnClosedFileOrAbsent;
  using qv::platform::CheckPrivateFolder;
  EXPECT_EQ(CheckPrivateFolder(tree / "open"), 0);
  EXPECT_NE(CheckPrivateFolder(tree / "linked-folder"), 0);
  EXPECT_NE(CheckPrivateFolder(tree / "sticky"), 0);
  EXPECT_NE(CheckPrivateFolder(tree / "foreign"), 0);
  EXPECT_NE(CheckPrivateFolder(tree / "prog"), 0);
  EXPECT_TRUE(IsOwnClosedFileOrAbsent(tree / "prog"));
  EXPECT_TRUE(IsOwnClosedFileOrAbsent(tree / "missing"));
  EXPECT_FALSE(IsOwnClosedFileOrAbsent(tree / "link"));
  EXPECT_FALSE(IsOwnClosedFileOrAbsent(tree / "theirs"));
  EXPECT_FALSE(IsOwnClosedFileOrAbsent(tree / "writable"));
  EXPECT_FALSE(IsOwnClosedFileOrAbsent(tree / "open"));
  EXPECT_FALSE(IsOwnClosedFileOrAbsent(tree / "prog/x")) << "ENOTDIR is not a missing file";
  EXPECT_FALSE(IsForeignEntry(tree / "prog"));
  EXPECT_FALSE(IsForeignEntry(tree / "link")) << "root's own link";
  EXPECT_FALSE(IsForeignEntry(tree / "missing"));
  EXPECT_TRUE(IsForeignEntry(tree / "theirs"));
  EXPECT_TRUE(IsForeignEntry(tree / "foreign"));
  EXPECT_TRUE(IsForeignEntry(tree / "writable"));
  EXPECT_TRUE(IsForeignEntry(tree / "shared"));
}

}  // namespace
