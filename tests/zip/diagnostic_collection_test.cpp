// Support archives in a private user tree: what is collected, under which names, and when not.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "qvutils/zip.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/second_user.h"
#include "zip/zip_test_util.h"

namespace {

using qvtest::ShellQuote;

// The entry names of an archive, one per line, by python3's zipfile (after testzip()).
std::string Entries(const qvtest::TempDir& dir, const std::string& zip) {
  return qvtest::Python(dir, "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint(' '.join(i.filename for i in z.infolist()))\n",
                        ShellQuote(zip));
}

TEST(DiagnosticCollection, NothingToCollectKeepsTheOldArchive) {
  qvtest::PrivateInstall tree;
  std::string client = tree.appData() + "/QVClient";
  std::error_code ec;
  std::filesystem::create_directories(client, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(qvtest::WriteFile(client + "/QVClientService.zip", "old\n"));
  EXPECT_FALSE(KDX_CollectFileToZip());
  EXPECT_EQ(qvtest::ReadFile(client + "/QVClientService.zip"), "old\n");
}

TEST(DiagnosticCollection, ServiceArchiveHoldsTheLogsThatExistUnderBareNames) {
  qvtest::TempDir scratch;  // before the private tree moves TMPDIR
  qvtest::PrivateInstall tree;
  qvtest::WriteFile(tree.temp() + "/qv_gov.log", "gov log line\n");
  qvtest::WriteFile(scratch / "elsewhere.log", "must not be collected through a link");
  ASSERT_EQ(::symlink((scratch / "elsewhere.log").c_str(), (tree.temp() + "/qv_QuorvaneV5.log").c_str()), 0);
  std::string client = tree.appData() + "/QVClient";
  std::error_code ec;
  std::filesystem::create_directories(client, ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(qvtest::WriteFile(client + "/QVClientService.zip", "old\n"));
  ASSERT_TRUE(KDX_CollectFileToZip());
  std::string zip = client + "/QVClientService.zip";
  EXPECT_EQ(Entries(scratch, zip), "qv_gov.log\n");
  struct stat st;
  ASSERT_EQ(::stat(zip.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(qvtest::ReadFile(client + "/collection/qv_gov.log"), "gov log line\n");
  EXPECT_EQ(qvtest::RunCommand("ls -a " + ShellQuote(client) + " | grep -c tmp"), "0\n");
}

TEST(DiagnosticCollection, ManagerToolArchiveTakesEveryMatchingLog) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::TempDir scratch;  // before the private tree moves TMPDIR
  qvtest::PrivateInstall tree;
  tree.Put("QuorvaneV5.ini", "[log]\nlevel=1\n");
  std::wstring path = L"unchanged";
  EXPECT_FALSE(KDX_CollectFileToZip_QVCertManagerTool(path));  // the install file alone is not enough
  EXPECT_EQ(path, L"unchanged");

  qvtest::WriteFile(tree.temp() + "/qv_QVCertManagementTool.log", "a");
  qvtest::WriteFile(tree.temp() + "/qv_QVCertManagementTool.1.log", "b");
  qvtest::WriteFile(tree.temp() + "/qv_QVCertManagementTool.log.old", "not matching");
  ASSERT_EQ(::mkdir((tree.temp() + "/qv_QVCertManagementTool_dir.log").c_str(), 0700), 0);
  ASSERT_TRUE(KDX_CollectFileToZip_QVCertManagerTool(path));
  std::string zip = tree.appData() + "/QVClient/QVCertManagerToolLog.zip";
  EXPECT_EQ(path, qvtest::Wide(zip));
  std::string entries = Entries(scratch, zip);
  EXPECT_EQ(entries.rfind("QuorvaneV5.ini ", 0), 0u) << entries;
  EXPECT_NE(entries.find("qv_QVCertManagementTool.log"), std::string::npos) << entries;
  EXPECT_NE(entries.find("qv_QVCertManagementTool.1.log"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("_dir"), std::string::npos) << entries;
  EXPECT_EQ(entries.find(".old"), std::string::npos) << entries;
}

// What stands where the collection expects its own folders or files.
enum class Swap {
  kNothing,
  kCollectionLink,        // QVClient/collection is a link to a victim folder
  kClientLink,            // QVClient is a link to a victim folder
  kCollectionForeign,     // QVClient/collection belongs to another user
  kClientForeign,         // QVClient belongs to another user
  kSourceFifo,            // the log to collect is a FIFO
  kCopyFifo,              // a FIFO where the copy goes
  kArchiveFifo,           // a FIFO where the archive goes
  kRoamingLink,           // Roaming is another user's link to a victim folder (root)
  kRoamingForeign,        // the Roaming folder is another user's (root with that user's profile)
};

TEST(DiagnosticCollection, FoldersSwappedForLinksOrOwnedByOthersAreNeverWrittenInto) {
  // A call that waited on a FIFO would never return: the alarm ends the test process instead.
  ::alarm(30);
  struct Case {
    const char* why;
    Swap swap;
    bool needsSecondUser;
    bool collected;
  };
  const Case cases[] = {
      {"control: the user's own folders", Swap::kNothing, false, true},
      {"collection folder replaced by a link", Swap::kCollectionLink, false, false},
      {"client folder replaced by a link", Swap::kClientLink, false, false},
      {"collection folder of another user", Swap::kCollectionForeign, true, false},
      {"client folder of another user", Swap::kClientForeign, true, false},
      {"a FIFO as the log: skipped, the other log is collected", Swap::kSourceFifo, false, true},
      {"a FIFO where the copy goes is replaced", Swap::kCopyFifo, false, true},
      {"a FIFO where the archive goes is replaced", Swap::kArchiveFifo, false, true},
      {"as root, a Roaming folder that is another user's link", Swap::kRoamingLink, true, false},
      {"as root, another user's Roaming folder", Swap::kRoamingForeign, true, false},
  };
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string testTemp = tmpdir ? tmpdir : "/tmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.needsSecondUser && !qvtest::CanActAsSecondUser()) continue;
    setenv("TMPDIR", testTemp.c_str(), 1);  // the last case's private tree is gone
    qvtest::TempDir scratch;
    qvtest::PrivateInstall tree;
    const std::string victim = scratch / "victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0700), 0);
    qvtest::WriteFile(tree.temp() + "/qv_gov.log", "gov log line\n");
    qvtest::WriteFile(tree.temp() + "/qv_QuorvaneV5.log", "service log line\n");
    const std::string client = tree.appData() + "/QVClient";
    std::error_code made;
    std::filesystem::create_directories(tree.appData(), made);
    ASSERT_FALSE(made) << made.message();
    if (c.swap == Swap::kRoamingLink) {
      ASSERT_EQ(::rmdir(tree.appData().c_str()), 0);
      ASSERT_EQ(::symlink(victim.c_str(), tree.appData().c_str()), 0);
      qvtest::GiveTo(tree.appData(), qvtest::SecondUser());
    } else if (c.swap == Swap::kRoamingForeign) {
      qvtest::GiveTo(tree.appData(), qvtest::SecondUser());
    } else if (c.swap != Swap::kClientLink) {
      ASSERT_EQ(::mkdir(client.c_str(), 0700), 0);
    }
    switch (c.swap) {
      case Swap::kNothing: break;
      case Swap::kCollectionLink: ASSERT_EQ(::symlink(victim.c_str(), (client + "/collection").c_str()), 0); break;
      case Swap::kClientLink: ASSERT_EQ(::symlink(victim.c_str(), client.c_str()), 0); break;
      case Swap::kCollectionForeign:
        ASSERT_EQ(::mkdir((client + "/collection").c_str(), 0777), 0);
        qvtest::GiveTo(client + "/collection", qvtest::SecondUser());
        break;
      case Swap::kClientForeign: qvtest::GiveTo(client, qvtest::SecondUser()); break;
      case Swap::kSourceFifo:
        ASSERT_EQ(::unlink((tree.temp() + "/qv_gov.log").c_str()), 0);
        ASSERT_EQ(::mkfifo((tree.temp() + "/qv_gov.log").c_str(), 0600), 0);
        break;
      case Swap::kCopyFifo:
        ASSERT_EQ(::mkdir((client + "/collection").c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo((client + "/collection/qv_gov.log").c_str(), 0600), 0);
        break;
      case Swap::kArchiveFifo: ASSERT_EQ(::mkfifo((client + "/QVClientService.zip").c_str(), 0600), 0); break;
      case Swap::kRoamingLink: break;
      case Swap::kRoamingForeign: break;
    }

    EXPECT_EQ(KDX_CollectFileToZip(), c.collected);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(victim, ec)) << qvtest::RunCommand("ls -la " + ShellQuote(victim));
    if (c.swap == Swap::kRoamingForeign) {
      EXPECT_TRUE(std::filesystem::is_empty(tree.appData(), ec));
    }
    if (c.swap == Swap::kCollectionForeign) {
      EXPECT_TRUE(std::filesystem::is_empty(client + "/collection", ec));
      EXPECT_FALSE(qvtest::PathExists(client + "/QVClientService.zip"));
    }
    if (c.collected) {
      const std::string expected = c.swap == Swap::kSourceFifo ? "qv_QuorvaneV5.log\n"
                                                               : "qv_QuorvaneV5.log qv_gov.log\n";
      EXPECT_EQ(Entries(scratch, client + "/QVClientService.zip"), expected);
      struct stat st;
      ASSERT_EQ(::lstat((client + "/collection").c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, geteuid());
    }
  }
  ::alarm(0);
}

}  // namespace
