// Tests of the web-server folder lookup and of folder listings on a temporary tree.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds small real folder trees and ini files, then checks what KDX_EnumDir lists and which
// folder KDX_GetQVNginxDir picks. The listing tests pass their paths through Wide and compare
// through Sorted, because a directory is read in no fixed order. KDX_EnumDir adds to the vector it
// is given, so the tests seed or clear that vector between calls. Tests that depend on settings
// write them to a private install before the first call that reads them.
std::wstring Wide(const std::string& s) { return KDX_Utf8ToWideChar(s); }

std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(EnumDir, ListsFoldersByThePatternBehindWhatTheVectorHeld) {
  qvtest::TempDir dir;
  for (const char* d : {"a", "b", "data1", "\xe4\xb8\xad"}) fs::create_directories(dir / d);
  qvtest::WriteFile(dir / "file.txt", "x");
  qvtest::WriteFile(dir / "datafile", "x");
  // A link to a folder is listed like a folder, while the two regular files above must stay out of
  // the result.
  fs::create_directory_symlink(dir / "a", dir / "link");

  // The seed entry shows that a listing is appended behind what the vector holds; it is erased
  // before the names are compared.
  std::vector<std::wstring> names = {L"held"};
  EXPECT_EQ(KDX_EnumDir(Wide(dir.path() + "/").c_str(), names), 0);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], L"held");
  names.erase(names.begin());
  EXPECT_EQ(Sorted(names),
            (std::vector<std::wstring>{L".", L"..", L"a", L"b", L"data1", L"link", L"\x4e2d"}));

  // Without the trailing '/', the last part is a prefix in the parent folder.
  names.clear();
  // "datafile" has the prefix "da" too, but it is a regular file, so "data1" is the only match.
  EXPECT_EQ(KDX_EnumDir(Wide(dir / "da").c_str(), names), 0);
  EXPECT_EQ(names, std::vector<std::wstring>{L"data1"});

  // A Windows-style trailing separator ends the folder part as '/' does.
  names.clear();
  EXPECT_EQ(KDX_EnumDir(Wide(dir.path() + "\\").c_str(), names), 0);
  EXPECT_EQ(names.size(), 7u);
  names.clear();
  EXPECT_EQ(KDX_EnumDir(Wide(dir.path() + "\\da").c_str(), names), 0);
  EXPECT_EQ(names, std::vector<std::wstring>{L"data1"});
}

TEST(EnumDir, BadFoldersGiveTheirCodeAndLogTheLiteralErrorText) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  qvtest::TempDir dir;
  qvtest::WriteFile(dir / "file", "x");
  std::vector<std::wstring> names = {L"held"};
  EXPECT_EQ(KDX_EnumDir(L"", names), 10005);
  EXPECT_EQ(KDX_EnumDir(nullptr, names), 10005);
  // An unreadable folder still returns 0 and adds nothing; only the log tells the cases apart. On
  // Linux "missing/" is error 2, "file/" is error 20 (not a directory) and the 5000-byte name is
  // error 36 (name too long).
  EXPECT_EQ(KDX_EnumDir(Wide(dir / "missing/").c_str(), names), 0);
  EXPECT_EQ(KDX_EnumDir(Wide(dir / "file/").c_str(), names), 0);
  EXPECT_EQ(KDX_EnumDir(Wide(dir / "nothing").c_str(), names), 0);
  EXPECT_EQ(KDX_EnumDir(Wide("/" + std::string(5000, 'x') + "/").c_str(), names), 0);
  EXPECT_EQ(names, std::vector<std::wstring>{L"held"});

  const std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  // The log holds a backslash and the letter n as two characters, then a real CR LF. The backslash
  // right after the digits keeps "Error:2" from matching inside "Error:20".
  for (const char* error : {"FindFirstFile Error:2\\n\">\r\n", "FindFirstFile Error:20\\n\">\r\n",
                            "FindFirstFile Error:36\\n\">\r\n"}) {
    SCOPED_TRACE(error);
    EXPECT_NE(log.find(std::string("[error] <system\\system [")), std::string::npos) << log;
    EXPECT_NE(log.find(error), std::string::npos) << log;
  }
}

TEST(QVNginxDir, TheSettingThenTheInstallPlaces) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  qvtest::TempDir programs;
  setenv("ProgramFiles", programs.path().c_str(), 1);
  // A machine may have the server in one of these fixed places, and then an empty result cannot be
  // expected.
  const bool fallbackInstalled = fs::exists("/opt/qvnginx/qvnginx.exe") ||
                                 fs::exists("/usr/local/qvnginx/qvnginx.exe");
  if (!fallbackInstalled) {
    EXPECT_EQ(KDX_GetQVNginxDir(), "");
  }

  fs::create_directories(programs / "qvnginx");
  if (!fallbackInstalled) {
    EXPECT_EQ(KDX_GetQVNginxDir(), "") << "the folder alone is not enough";
  }
  qvtest::WriteFile(programs / "qvnginx/qvnginx.exe", "");
  EXPECT_EQ(KDX_GetQVNginxDir(), programs.path() + "/qvnginx/");

  profile.Put("QuorvaneV5.ini", "[QVClientService]\nnginx_path=/srv/web\n");
  EXPECT_EQ(KDX_GetQVNginxDir(), "/srv/web") << "the setting as it stands, unchecked";

  // As root the user's own file cannot move the folder; otherwise its value wins.
  ASSERT_TRUE(profile.PutUserFile("[QVClientService]\nnginx_path=/home/u/evil\n"));
  EXPECT_EQ(KDX_GetQVNginxDir(), geteuid() == 0 ? "/srv/web" : "/home/u/evil");
  unsetenv("ProgramFiles");
}

}  // namespace
