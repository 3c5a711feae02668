// Tests of the user ini file in a privileged process: used only while it is the process's own,
// and an ordinary user's own links kept as they always worked.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const wchar_t* const kBatch = L"{\"sectionList\":[{\"net\":{\"w\":\"2\"}}]}";

std::string Lookup(const std::string& key) {
  std::string value;
  KDX_GetConfigByKey("net", key, value, "def");
  return value;
}

// A profile whose folders and user file are root's own, with a way to hand parts of it to the
// second user; the install file holds k=install.
class RootProfile {
 public:
  RootProfile() {
    profile_.Put("QuorvaneV5.ini", "[net]\nk=install\n");
    Reset();
  }
  // Root's own tree again: every folder root's and closed, the user file a regular file.
  void Reset() {
    fs::remove_all(client());
    fs::create_directories(client());
    for (const std::string& folder : Chain()) {
      EXPECT_EQ(lchown(folder.c_str(), 0, 0), 0);
      chmod(folder.c_str(), folder == client() ? 0700 : 0755);
    }
    qvtest::WriteFile(file(), "[net]\nk=user\n");
    chmod(file().c_str(), 0600);
  }
  // The profile's folders from HOME down to QVClient.
  std::vector<std::string> Chain() const {
    std::vector<std::string> chain;
    for (fs::path at = client(); at != fs::path(profile_.path()); at = at.parent_path())
      chain.insert(chain.begin(), at.string());
    return chain;
  }
  std::string roaming() const { return profile_.appData(); }
  std::string client() const { return roaming() + "/QVClient"; }
  std::string file() const { return client() + "/QuorvaneV5_User.ini"; }
  std::string install() const { return qvtest::LibraryCopyDir() + "QuorvaneV5.ini"; }

 private:
  qvtest::PrivateInstall profile_;
};

TEST(UserConfigOwner, AsRootAUserFileThatIsNotItsOwnIsNeitherReadNorWritten) {
  QV_REQUIRE_SECOND_USER();
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  RootProfile tree;
  const qvtest::UserIds other = qvtest::SecondUser();
  // Root's files the other user's links point at.
  qvtest::TempDir victims;
  const std::string victim = victims / "passwd";
  const std::string victimText = "root:x:0:0:root:/root:/bin/bash\n";
  qvtest::WriteFile(victim, victimText);
  const std::string victimIni = victims / "QuorvaneV5_User.ini";
  const std::string victimIniText = "[net]\nk=victim\n";
  qvtest::WriteFile(victimIni, victimIniText);

  auto giveChain = [&](const std::string& upTo) {
    for (const std::string& folder : tree.Chain()) {
      qvtest::GiveTo(folder, other);
      if (folder == upTo) break;
    }
  };
  auto linkFile = [&](const std::string& target) {
    fs::remove(tree.file());
    fs::create_symlink(target, tree.file());
    qvtest::GiveTo(tree.file(), other);
  };
  struct Case {
    const char* why;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"another user's profile, the user file a link to a root file",
       [&] {
         giveChain(tree.client());
         linkFile(victim);
       }},
      {"another user's profile, the user file a link to a root ini file",
       [&] {
         giveChain(tree.client());
         linkFile(victimIni);
       }},
      {"root's QVClient and file in another user's Roaming folder (it could swap them)",
       [&] { giveChain(tree.roaming()); }},
      {"another user's QVClient folder holding root's file",
       [&] { qvtest::GiveTo(tree.client(), other); }},
      {"another user's regular file in root's QVClient folder",
       [&] { qvtest::GiveTo(tree.file(), other); }},
      {"QVClient a link of another user to a root folder",
       [&] {
         fs::remove_all(tree.client());
         fs::create_symlink(victims.path(), tree.client());
         qvtest::GiveTo(tree.client(), other);
       }},
      {"root's user file that others may write", [&] { chmod(tree.file().c_str(), 0666); }},
      {"root's QVClient folder that others may write",
       [&] { chmod(tree.client().c_str(), 0777); }},
  };

  // The control: root's own profile is read and written.
  EXPECT_EQ(Lookup("k"), "user");
  EXPECT_EQ(KDX_SetUserConfig("net", "w", "1"), 1);
  EXPECT_EQ(KDX_SetUserConfig(kBatch), 0);
  EXPECT_EQ(KDX_DeleteConfigByKey("net", "w"), 1);
  EXPECT_EQ(qvtest::ReadFile(tree.file()), "[net]\nk=user\n");
  EXPECT_FALSE(GetUserIniFilePath().empty());

  const std::string installText = qvtest::ReadFile(tree.install());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    tree.Reset();
    c.plant();
    EXPECT_EQ(Lookup("k"), "install") << "the user file counts as absent";
    EXPECT_EQ(KDX_SetUserConfig("net", "w", "1"), 0);
    EXPECT_EQ(KDX_SetUserConfig(kBatch), 10059);
    EXPECT_EQ(KDX_DeleteConfigByKey("net", "k"), 0);
    EXPECT_EQ(GetUserIniFilePath(), L"") << "nor is it handed out for support archives";
    EXPECT_EQ(qvtest::ReadFile(victim), victimText);
    EXPECT_EQ(qvtest::ReadFile(victimIni), victimIniText);
    EXPECT_EQ(qvtest::ReadFile(tree.install()), installText) << "the delete went on to it";
    if (!fs::is_symlink(tree.client()) && !fs::is_symlink(tree.file())) {
      EXPECT_EQ(qvtest::ReadFile(tree.file()), "[net]\nk=user\n");
    }
  }

  tree.Reset();
  EXPECT_EQ(Lookup("k"), "user") << "the control again";
  EXPECT_EQ(KDX_SetUserConfig("net", "w", "3"), 1);
  EXPECT_EQ(Lookup("w"), "3");
}

TEST(UserConfigOwner, AsRootNoFolderIsMadeInAnotherUsersProfile) {
  QV_REQUIRE_SECOND_USER();
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const qvtest::UserIds other = qvtest::SecondUser();
  // The other user's profile as sudo -E hands it on: its folders exist, QVClient does not.
  const std::string home = profile / "home";
  fs::create_directories(profile.appData());
  for (fs::path at = profile.appData(); at != fs::path(profile.path()); at = at.parent_path())
    qvtest::GiveTo(at.string(), other);
  EXPECT_EQ(KDX_SetUserConfig("net", "w", "1"), 0);
  EXPECT_FALSE(qvtest::PathExists(profile.appData() + "/QVClient"));
  EXPECT_EQ(Lookup("w"), "def");
}

TEST(UserConfigOwner, AsRootAnotherUsersLinkAboveTheUserFileIsNotFollowed) {
  QV_REQUIRE_SECOND_USER();
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  RootProfile tree;
  // Root's own folder holding a user file of root's, which the other user's link names.
  qvtest::TempDir victims;
  const std::string victimClient = victims / "QVClient";
  fs::create_directories(victimClient);
  chmod(victimClient.c_str(), 0700);
  const std::string victimIni = victimClient + "/QuorvaneV5_User.ini";
  qvtest::WriteFile(victimIni, "[net]\nk=victim\n");
  chmod(victimIni.c_str(), 0600);
  EXPECT_EQ(Lookup("k"), "user") << "the control: root's own profile";
  fs::remove_all(tree.roaming());
  fs::create_symlink(victims.path(), tree.roaming());
  qvtest::GiveTo(tree.roaming(), qvtest::SecondUser());
  EXPECT_EQ(Lookup("k"), "install");
  EXPECT_EQ(KDX_SetUserConfig("net", "w", "1"), 0);
  EXPECT_EQ(qvtest::ReadFile(victimIni), "[net]\nk=victim\n");
}

// An ordinary user whose user file is a link to a file of its own: read and written through the
// link, as it always was.
bool OwnLinkedUserFileWorks(const std::string& home) {
  setenv("TMPDIR", home.c_str(), 1);
  qvtest::PrivateInstall profile;
  const std::string client = profile.appData() + "/QVClient";
  fs::create_directories(client);
  const std::string mine = profile / "home/my-settings.ini";
  qvtest::WriteFile(mine, "[net]\nk=mine\n");
  fs::create_symlink(mine, client + "/QuorvaneV5_User.ini");
  EXPECT_EQ(Lookup("k"), "mine");
  EXPECT_EQ(KDX_SetUserConfig("net", "w", "1"), 1);
  EXPECT_NE(qvtest::ReadFile(mine).find("\nw=1\n"), std::string::npos) << qvtest::ReadFile(mine);
  EXPECT_TRUE(fs::is_symlink(client + "/QuorvaneV5_User.ini"));
  EXPECT_EQ(KDX_SetUserConfig(kBatch), 0);
  EXPECT_EQ(KDX_DeleteConfigByKey("net", "k"), 1);
  EXPECT_EQ(qvtest::ReadFile(mine), "[net]\nw=2\n");
  return !::testing::Test::HasFailure();
}

TEST(UserConfigOwner, AnOrdinaryUsersOwnLinkedUserFileIsReadAndWrittenThroughTheLink) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  if (!qvtest::CanActAsSecondUser()) {
    qvtest::TempDir home;
    OwnLinkedUserFileWorks(home.path());
    return;
  }
  // Run as root: the ordinary user is the second user, in a folder of its own.
  qvtest::SharedDir shared;
  const qvtest::UserIds user = qvtest::SecondUser();
  const std::string home = shared / "own";
  fs::create_directories(home);
  chmod(home.c_str(), 0700);
  qvtest::GiveTo(home, user);
  EXPECT_EQ(qvtest::RunAsUser(user, [&] { return OwnLinkedUserFileWorks(home); }), 0);
}

}  // namespace
