// Tests of the choice of the private temporary folder: TMPDIR only when it is private, else a
// folder of the user's own, never empty, relative or the current folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "qvutils/code_page.h"
#include "qvutils/file_util.h"
#include "qvutils/http.h"
#include "qvutils/paths.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The status of path itself (a link is not followed); false when nothing is there.
bool StatOf(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

TEST(TemporaryFolder, TmpdirIsUsedOnlyWhenItIsAPrivateFolder) {
  qvtest::TempDir dir;
  const uid_t uid = geteuid();
  const std::string fallback = qvtest::PrivateTempFolderOf(uid);
  const std::string sub = qvtest::PrivateTempFolderName(uid) + "/";
  ASSERT_EQ(::mkdir((dir / "private").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "readable").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "readable").c_str(), 0755), 0);
  for (const char* name : {"shared", "group"}) ASSERT_EQ(::mkdir((dir / name).c_str(), 0700), 0);
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "group").c_str(), 0770), 0);
  ASSERT_EQ(::symlink((dir / "private").c_str(), (dir / "link").c_str()), 0);
  const std::string before = fs::current_path().string();
  // A relative TMPDIR would name this folder's own "private" folder.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);

  struct Case {
    const char* why;
    bool set;            // false: TMPDIR unset
    std::string tmpdir;
    std::string expected;
  };
  const Case cases[] = {
      {"a private folder is used as it is", true, dir / "private", dir / "private/"},
      {"read access for others is no harm", true, dir / "readable", dir / "readable/"},
      {"others may write: a folder of the user's own inside it", true, dir / "shared",
       dir / "shared/" + sub},
      {"the group may write: the same", true, dir / "group", dir / "group/" + sub},
      {"a link is not the folder itself", true, dir / "link", dir / "link/" + sub},
      {"a relative TMPDIR is ignored", true, "private", fallback},
      {"an empty TMPDIR is ignored", true, "", fallback},
      {"unset", false, "", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.set) setenv("TMPDIR", c.tmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
    const std::string folder = KDX_WideCharToUtf8(KDX_GetSysTempPathW());
    EXPECT_EQ(folder, c.expected);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    struct stat st;
    ASSERT_TRUE(StatOf(folder.substr(0, folder.size() - 1), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 022, 0u);
    // The temporary names and the cookie file lie in the same folder.
    EXPECT_EQ(KDX_WideCharToUtf8(KDX_GetTempFilePathWithSuffix(nullptr)).rfind(folder, 0), 0u);
    CookieInfo cookie(COOKIE_SAVE);
    EXPECT_EQ(KDX_MultiByteToUtf8(cookie.path), folder + "zavoderidirev.response");
  }
  // The folders made for the user are private.
  struct stat st;
  ASSERT_TRUE(StatOf(dir / "shared/" + sub, &st));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(qvtest::PathExists(dir / "private/private"));
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

// What an attacker plants at a folder name before the victim asks for its temporary folder.
enum class Plant { kNothing, kOwnFolder, kOpenFolder, kFile, kLinkToVictimFolder, kDanglingLink };

// Plants shape at path as the user who (the attacker): everything made there is its own.
void PlantAs(const qvtest::UserIds& who, Plant shape, const std::string& path,
             const std::string& victimFolder, const std::string& nowhere) {
  if (shape == Plant::kNothing) return;
  int status = qvtest::RunAsUser(who, [&] {
    switch (shape) {
      case Plant::kNothing: return true;
      case Plant::kOwnFolder: return ::mkdir(path.c_str(), 0700) == 0;
      case Plant::kOpenFolder: return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), 0777) == 0;
      case Plant::kFile: {
        FILE* f = std::fopen(path.c_str(), "w");
        return f && std::fclose(f) == 0;
      }
      case Plant::kLinkToVictimFolder: return ::symlink(victimFolder.c_str(), path.c_str()) == 0;
      case Plant::kDanglingLink: return ::symlink(nowhere.c_str(), path.c_str()) == 0;
    }
    return false;
  });
  ASSERT_EQ(status, 0) << "planting failed at " << path;
}

TEST(TemporaryFolder, FoldersPlantedByAnotherUserAreNeverUsed) {
  QV_REQUIRE_SECOND_USER();
  const qvtest::UserIds attacker = qvtest::SecondUser();
  // A user id of its own per run, so that /tmp/qvclient-<uid> belongs to this test alone.
  const uid_t uid = 3100000000u + static_cast<uid_t>(getpid());
  const qvtest::UserIds victim{uid, static_cast<gid_t>(uid)};
  const std::string tmpFolder = qvtest::PrivateTempFolderOf(uid);
  const std::string tmpPath = tmpFolder.substr(0, tmpFolder.size() - 1);
  const std::string name = qvtest::PrivateTempFolderName(uid);
  // Folders both users can reach (the test's own temporary folder is root's alone).
  const qvtest::TempDir reachable("/tmp");
  const std::string root = reachable.path();
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);

  enum Expect { kShared, kTmp, kNone };
  struct Case {
    const char* why;
    bool sharedTmpdir;  // TMPDIR names a folder every user may write; else TMPDIR is unset
    Plant inShared;     // planted at $TMPDIR/qvclient-<uid>
    Plant inTmp;        // planted at /tmp/qvclient-<uid>
    Expect expected;
  };
  const Case cases[] = {
      {"control: nothing planted, TMPDIR unset", false, Plant::kNothing, Plant::kNothing, kTmp},
      {"control: nothing planted, TMPDIR shared", true, Plant::kNothing, Plant::kNothing, kShared},
      {"a folder of the attacker in TMPDIR", true, Plant::kOwnFolder, Plant::kNothing, kTmp},
      {"a link to a folder of the victim in TMPDIR", true, Plant::kLinkToVictimFolder,
       Plant::kNothing, kTmp},
      {"a file in TMPDIR", true, Plant::kFile, Plant::kNothing, kTmp},
      {"a dangling link in TMPDIR", true, Plant::kDanglingLink, Plant::kNothing, kTmp},
      {"a file in /tmp", false, Plant::kNothing, Plant::kFile, kNone},
      {"a link to a folder of the victim in /tmp", false, Plant::kNothing,
       Plant::kLinkToVictimFolder, kNone},
      {"a private folder of the attacker in /tmp", false, Plant::kNothing, Plant::kOwnFolder, kNone},
      {"an open folder of the attacker in /tmp", false, Plant::kNothing, Plant::kOpenFolder, kNone},
      {"a dangling link in /tmp", false, Plant::kNothing, Plant::kDanglingLink, kNone},
      {"both places taken", true, Plant::kOwnFolder, Plant::kOpenFolder, kNone},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string caseDir = root + "/" + std::to_string(n++);
    const std::string shared = caseDir + "/shared";
    const std::string victimFolder = caseDir + "/victim";
    const std::string cwd = caseDir + "/cwd";
    const std::string nowhere = caseDir + "/nowhere";
    ASSERT_EQ(::mkdir(caseDir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(caseDir.c_str(), 0777), 0);  // the attacker plants the dangling link's target here
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    for (const std::string& own : {victimFolder, cwd}) {
      ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
      qvtest::GiveTo(own, victim);
    }
    std::error_code ec;
    fs::remove_all(tmpPath, ec);
    PlantAs(attacker, c.inShared, shared + "/" + name, victimFolder, nowhere);
    PlantAs(attacker, c.inTmp, tmpPath, victimFolder, nowhere);

    const std::string expected =
        c.expected == kShared ? shared + "/" + name + "/" : c.expected == kTmp ? tmpFolder : "";
    int status = qvtest::RunAsUser(victim, [&] {
      if (c.sharedTmpdir) setenv("TMPDIR", shared.c_str(), 1);
      else unsetenv("TMPDIR");
      if (::chdir(cwd.c_str()) != 0) return false;
      const std::string folder = KDX_GetSysTempPath();
      const std::wstring made = KDX_CreateFile(std::wstring());
      const std::wstring named = KDX_GetTempFilePathWithSuffix(nullptr);
      CookieInfo cookie(COOKIE_SAVE);
      const std::string jar = cookie.path;
      bool ok = folder == expected;
      if (expected.empty()) {
        ok = ok && made.empty() && named.empty() && jar.empty();
      } else {
        ok = ok && KDX_WideCharToUtf8(made).rfind(expected, 0) == 0 &&
             KDX_WideCharToUtf8(named).rfind(expected, 0) == 0 &&
             jar == expected + "zavoderidirev.response";
      }
      if (!ok) {
        std::fprintf(stderr, "folder '%s' (expected '%s'), file '%s', name '%s', jar '%s'\n",
                     folder.c_str(), expected.c_str(), KDX_WideCharToUtf8(made).c_str(),
                     KDX_WideCharToUtf8(named).c_str(), jar.c_str());
      }
      return ok;
    });
    EXPECT_EQ(status, 0);
    // Nothing landed in the current folder, in the victim's folder or at a link's target.
    EXPECT_TRUE(fs::is_empty(cwd, ec));
    EXPECT_TRUE(fs::is_empty(victimFolder, ec));
    EXPECT_FALSE(qvtest::PathExists(nowhere));
    if (c.expected != kNone) {
      struct stat st;
      ASSERT_TRUE(StatOf(expected.substr(0, expected.size() - 1), &st));
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, uid);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    fs::remove_all(tmpPath, ec);
  }
}

}  // namespace
