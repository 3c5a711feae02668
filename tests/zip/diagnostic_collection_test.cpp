// Support archives in a private user tree: what is collected, under which names, and when not.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qvutils/zip.h"
#include "support/library_copy.h"
#include "support/private_install.h"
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
  ASSERT_EQ(qvtest::RunCommand("mkdir -p " + ShellQuote(client) + " && echo old > " + ShellQuote(client + "/QVClientService.zip") + " && echo $?"), "0\n");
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
  ASSERT_EQ(qvtest::RunCommand("mkdir -p " + ShellQuote(client) + " && echo old > " + ShellQuote(client + "/QVClientService.zip") + " && echo $?"), "0\n");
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

}  // namespace
