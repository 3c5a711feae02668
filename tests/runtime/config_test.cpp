// Tests of the layered configuration: lookup order across the user, tool and install files, paths.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "runtime/config.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes content to path (making its folder), or removes the file when content is null.
void Put(const std::string& path, const char* content) {
  // The result of remove is ignored, so null also works when there is no file. Table tests rely on
  // this to clear what the previous row left.
  if (!content) {
    std::remove(path.c_str());
    return;
  }
  // Needed because the user's folder may not exist before the first lookup; a folder that already
  // exists is no error.
  fs::create_directories(fs::path(path).parent_path());
  qvtest::WriteFile(path, content);
}

std::wstring Wide(const std::string& utf8) { return KDX_Utf8ToWideChar(utf8); }

// Writes up to three files per row and asks for the same key as text and as a number. The order is
// the user file, then the tool file if SetManagerToolFlag is on, then the install file; the first
// one holding the key decides, even with an empty value. All rows use the same paths in one
// process, so this also shows that a lookup outside a snapshot sees files changed since the last
// one.
TEST(ConfigLookup, FirstFileHoldingTheKeyWins) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string userFile = profile.userFile();
  const std::string install = qvtest::LibraryCopyDir() + "QuorvaneV5.ini";
  const std::string tool = qvtest::LibraryCopyDir() + "QuorvaneManagerTool.ini";

  struct Case {
    const char* why;
    const char* user;     // file contents; null: no file
    const char* tool;
    const char* install;
    bool managerTool;
    const char* text;     // string lookup of [net] k with default "def"
    int textFound;
    int number;           // integer lookup with default -7
    int numberFound;
  };
  // The switch userConfig is itself read from the install file. Missing, it leaves the user file
  // on; present but empty, it counts as 0 and turns it off. A found empty value reads as the
  // number 0, not as the default -7. In the last row the text keeps its leading blank, while the
  // number skips it and stops at the first letter: " 42abc" gives 42.
  const Case cases[] = {
      {"user file first when the switch is missing", "[net]\nk=2\n", nullptr, "[net]\nk=1\n",
       false, "2", 1, 2, 1},
      {"userConfig=0 switches the user file off", "[net]\nk=2\n", nullptr,
       "[version]\nuserConfig=0\n[net]\nk=1\n", false, "1", 1, 1, 1},
      {"userConfig=1 keeps it on", "[net]\nk=2\n", nullptr, "[version]\nuserConfig=1\n[net]\nk=1\n",
       false, "2", 1, 2, 1},
      {"an empty userConfig reads as 0", "[net]\nk=2\n", nullptr,
       "[version]\nuserConfig=\n[net]\nk=1\n", false, "1", 1, 1, 1},
      {"any non-zero userConfig keeps it on", "[net]\nk=2\n", nullptr,
       "[version]\nuserConfig=-1\n[net]\nk=1\n", false, "2", 1, 2, 1},
      {"present but empty in the user file hides the install value", "[net]\nk=\n", nullptr,
       "[net]\nk=1\n", false, "", 1, 0, 1},
      {"no file holds the key", "[net]\nother=2\n", "[net]\nk=3\n", "[net]\n", false, "def", 0,
       -7, 0},
      {"no files at all", nullptr, nullptr, nullptr, false, "def", 0, -7, 0},
      {"the tool file counts after SetManagerToolFlag(true)", nullptr, "[net]\nk=3\n",
       "[net]\nk=1\n", true, "3", 1, 3, 1},
      {"and no longer after SetManagerToolFlag(false)", nullptr, "[net]\nk=3\n", "[net]\nk=1\n",
       false, "1", 1, 1, 1},
      {"the user file beats the tool file", "[net]\nk=2\n", "[net]\nk=3\n", "[net]\nk=1\n", true,
       "2", 1, 2, 1},
      {"with the user file off the tool file comes next", "[net]\nk=2\n", "[net]\nk=3\n",
       "[version]\nuserConfig=0\n[net]\nk=1\n", true, "3", 1, 3, 1},
      {"present but empty in the tool file", nullptr, "[net]\nk=\n", "[net]\nk=1\n", true, "", 1,
       0, 1},
      {"sections match case-sensitively", "[NET]\nk=2\n", nullptr, "[net]\nk=1\n", false, "1", 1,
       1, 1},
      {"a number is read from the start of the text", "[net]\nk= 42abc\n", nullptr, nullptr, false,
       " 42abc", 1, 42, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Put(userFile, c.user);
    Put(tool, c.tool);
    Put(install, c.install);
    // The flag lasts for the whole process, so each row sets it; the last row leaves it off.
    SetManagerToolFlag(c.managerTool);

    // Neither "untouched" nor the 99 below is an expected result of a row, so a lookup that fails
    // to write its output is noticed, also when the key is missing.
    std::string text = "untouched";
    EXPECT_EQ(KDX_GetConfigByKey("net", "k", text, "def"), c.textFound);
    EXPECT_EQ(text, c.text);
    int number = 99;
    EXPECT_EQ(KDX_GetConfigByKey("net", "k", number, -7), c.numberFound);
    EXPECT_EQ(number, c.number);
  }
}

// Pins the section, key and default of each switch in this table and checks that ReadConfigSwitch
// follows the same file order as the general lookup. The key texts must match the ini files letter
// for letter, including "frushlevel".
TEST(ConfigLookup, IntegerSwitchesFollowTheRuleWithTheirOwnDefaults) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string userFile = profile.userFile();
  const std::string install = qvtest::LibraryCopyDir() + "QuorvaneV5.ini";

  struct Case {
    qv::ConfigSwitch which;
    const char* section;
    const char* key;
    int def;
  };
  const Case cases[] = {
      {qv::ConfigSwitch::kLanguageDefaultType, "language", "DefaultType", 0},
      {qv::ConfigSwitch::kLogMaxFileSize, "log", "max_file_size", 10485760},
      {qv::ConfigSwitch::kLogMaxFileNum, "log", "max_file_num", 3},
      {qv::ConfigSwitch::kLogLevel, "log", "loglevel", 3},
      {qv::ConfigSwitch::kLogFlushLevel, "log", "frushlevel", 3},
      {qv::ConfigSwitch::kLogTimeStatistic, "log", "timestatistic", 0},
      {qv::ConfigSwitch::kLogTimeInterval, "log", "timeinterval", 3},
      {qv::ConfigSwitch::kProxyUseProxy, "proxy", "useProxy", 0},
      {qv::ConfigSwitch::kProxyType, "proxy", "proxyType", 1},
      {qv::ConfigSwitch::kUseClientVersion, "version", "useClientVersion", 0},
      {qv::ConfigSwitch::kUseSTHeader, "QVPrintCtrl", "useSTHeader", 0},
      {qv::ConfigSwitch::kUseGroupHead, "Quillet", "useGroupHead", 0},
      {qv::ConfigSwitch::kIsHttps, "SERVER", "IsHttps", 0},
  };
  // One ini text holding every switch, each section once, with the value value(i).
  auto iniText = [&](const std::function<std::string(size_t)>& value) {
    // Collects the entries by section first, so that the six log keys share one [log] heading and
    // nothing depends on how a repeated section would be read.
    std::map<std::string, std::string> sections;
    for (size_t i = 0; i < std::size(cases); ++i)
      sections[cases[i].section] += std::string(cases[i].key) + "=" + value(i) + "\n";
    std::string text;
    for (const auto& [name, entries] : sections) text += "[" + name + "]\n" + entries;
    return text;
  };
  struct Layout {
    const char* why;
    std::string user;     // empty: no file
    std::string install;  // empty: no file
    std::function<int(size_t)> expected;
  };
  // The value 1000 + i differs for every switch and equals none of the defaults: loglevel, at
  // index 3, must read 1003. A switch that looks up another one's key therefore gets a wrong
  // number.
  const Layout layouts[] = {
      {"no file holds a switch: its own default", "", "", [&](size_t i) { return cases[i].def; }},
      {"the install file's value", "",
       iniText([](size_t i) { return std::to_string(1000 + i); }),
       [](size_t i) { return static_cast<int>(1000 + i); }},
      {"present but empty in the user file: 0, hiding the install file", iniText([](size_t) {
         return std::string();
       }),
       iniText([](size_t i) { return std::to_string(1000 + i); }), [](size_t) { return 0; }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.why);
    // A layout marks a missing file by an empty string, whereas Put expects null for it and would
    // write an empty file otherwise.
    Put(userFile, layout.user.empty() ? nullptr : layout.user.c_str());
    Put(install, layout.install.empty() ? nullptr : layout.install.c_str());
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].key);
      const qv::ConfigSwitchKey& row = qv::ConfigSwitchKeyOf(cases[i].which);
      EXPECT_STREQ(row.section, cases[i].section);
      EXPECT_STREQ(row.key, cases[i].key);
      EXPECT_EQ(row.def, cases[i].def);
      EXPECT_EQ(qv::ReadConfigSwitch(cases[i].which), layout.expected(i));
    }
  }
}

// Covers how stored text reaches the caller: protected pairs that hold plain text, section names
// that differ only in case, and the length limit. The 9000-byte value is longer than the limit, so
// exactly its first 8191 bytes must return.
TEST(ConfigLookup, ValuesComeBackAsStored) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string userFile = profile.userFile();
  const std::string longValue(9000, 'v');
  Put(userFile, ("[RIZOV]\nProjectKey=hello\n[rizov]\nProjectKey=lower\n"
                 "[big]\nk=" + longValue + "\n").c_str());
  Put(qvtest::LibraryCopyDir() + "QuorvaneV5.ini", "[Quillet]\nappSecret=plain\n");

  struct Case {
    const char* why;
    const char* section;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"a protected pair whose text is not encrypted comes back unchanged", "RIZOV", "ProjectKey",
       "hello"},
      {"a lower-case section is no protected pair", "rizov", "ProjectKey", "lower"},
      {"a protected key from the install file comes back as stored", "Quillet", "appSecret",
       "plain"},
      {"a value is cut to its first 8191 bytes", "big", "k", longValue.substr(0, 8191)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string value;
    EXPECT_EQ(KDX_GetConfigByKey(c.section, c.key, value, "def"), 1);
    EXPECT_EQ(value, c.expected);
  }

  std::string same = "kept";
  // Output and default are the same string here. The lookup must not clear the output before it
  // has taken the default, or "kept" would be lost.
  EXPECT_EQ(KDX_GetConfigByKey("net", "missing", same, same), 0);
  EXPECT_EQ(same, "kept");
}

// One snapshot is one reading of each file: it answers every lookup of a request by the same
// rules as KDX_GetConfigByKey, and a file changed meanwhile counts from the next snapshot on.
TEST(ConfigSnapshot, OneReadingOfEachFileAndTheNextOneSeesChanges) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string userFile = profile.userFile();
  const std::string install = qvtest::LibraryCopyDir() + "QuorvaneV5.ini";
  const std::string tool = qvtest::LibraryCopyDir() + "QuorvaneManagerTool.ini";
  // Each file gives k a different number (user 2, tool 3, install 1), so an answer shows which
  // file it came from. The keys "tool" and "only" exist in a single file each and show whether
  // that file is consulted at all.
  Put(userFile, "[net]\nk=2\nempty=\n[RIZOV]\nProjectKey=plain\n");
  Put(tool, "[net]\nk=3\ntool=t\n");
  Put(install, "[version]\nuserConfig=1\n[net]\nk=1\nonly=i\n[RIZOV]\nProjectKey=stored\n");

  struct Lookup {
    const char* section;
    const char* key;
    const char* text;  // string lookup with default "def"
    int textFound;
    int number;        // integer lookup with default -7
  };
  // One found flag serves both reads, since text and number must agree on whether the key exists.
  // A found text without leading digits, such as "i", reads as 0, while a missing key gives -7.
  auto check = [](qv::ConfigSnapshot& settings, const std::vector<Lookup>& lookups) {
    for (const Lookup& l : lookups) {
      SCOPED_TRACE(std::string(l.section) + "/" + l.key);
      std::string text = "untouched";
      EXPECT_EQ(settings.GetString(l.section, l.key, text, "def"), l.textFound);
      EXPECT_EQ(text, l.text);
      int number = 99;
      EXPECT_EQ(settings.GetInt(l.section, l.key, number, -7), l.textFound);
      EXPECT_EQ(number, l.number);
    }
  };

  SetManagerToolFlag(false);
  qv::ConfigSnapshot first;
  // These lookups have to come before the files are rewritten: a snapshot reads a file when it is
  // first needed, and this is what fixes the old contents in it.
  check(first, {{"net", "k", "2", 1, 2},
                {"net", "empty", "", 1, 0},
                {"net", "only", "i", 1, 0},
                {"net", "tool", "def", 0, -7},
                {"RIZOV", "ProjectKey", "plain", 1, 0},
                {"net", "missing", "def", 0, -7}});

  // Changed after the first reading: the snapshot keeps what it read, the next one sees it.
  Put(userFile, "[net]\nk=20\n");
  Put(install, "[version]\nuserConfig=0\n[net]\nk=1\n[RIZOV]\nProjectKey=stored\n");
  // The user file now says 20 and the install file has lost "only", yet this snapshot still
  // answers 2 and "i".
  check(first, {{"net", "k", "2", 1, 2}, {"net", "only", "i", 1, 0}});
  SetManagerToolFlag(true);
  qv::ConfigSnapshot next;  // the switch is off: the tool file, then the install file
  // "stored" shows that the user file is skipped and that the tool file, which lacks this key,
  // passes the lookup on to the install file. "only" is gone because this snapshot read the new
  // install file.
  check(next, {{"net", "k", "3", 1, 3},
               {"net", "tool", "t", 1, 0},
               {"RIZOV", "ProjectKey", "stored", 1, 0},
               {"net", "only", "def", 0, -7}});
  SetManagerToolFlag(false);

  // The given files only, in the given order.
  qv::ConfigSnapshot installFirst({qv::ConfigLayer::kInstall, qv::ConfigLayer::kUser});
  check(installFirst, {{"net", "k", "1", 1, 1}});
  // The install file still says userConfig=0, but a layer named explicitly is read regardless, so
  // k is 20. ProjectKey now exists only in the install file, which is not in the list, and so the
  // default comes back.
  qv::ConfigSnapshot userOnly({qv::ConfigLayer::kUser});
  check(userOnly, {{"net", "k", "20", 1, 20}, {"RIZOV", "ProjectKey", "def", 0, -7}});

  // A file that is missing when first needed holds nothing for the whole snapshot.
  Put(userFile, nullptr);
  qv::ConfigSnapshot withoutUser({qv::ConfigLayer::kUser});
  // This first lookup records that the file is absent; the file written afterwards must not show
  // up in the same snapshot.
  check(withoutUser, {{"net", "k", "def", 0, -7}});
  Put(userFile, "[net]\nk=4\n");
  check(withoutUser, {{"net", "k", "def", 0, -7}});

  std::string same = "kept";
  qv::ConfigSnapshot settings;
  EXPECT_EQ(settings.GetString("net", "missing", same, same), 0);
  EXPECT_EQ(same, "kept");

  // The per-file reads: a miss leaves a string untouched and makes a number 0.
  Put(userFile, "[net]\nk=5\n[RIZOV]\nProjectKey=plain\n");
  // The switch is off, yet the reads of the user file below succeed: the per-file functions leave
  // it to the caller to ask for the switch. In the same way the tool file is read although the
  // manager tool flag is off.
  EXPECT_EQ(qv::IsUserConfigEnabled(), 0);
  std::string text = "kept";
  EXPECT_EQ(qv::ReadUserConfigString("net", "missing", text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(qv::ReadUserConfigString("RIZOV", "ProjectKey", text), 1);
  EXPECT_EQ(text, "plain");
  EXPECT_EQ(qv::ReadManagerToolConfigString("net", "tool", text), 1);
  EXPECT_EQ(text, "t");
  int number = 9;
  // These functions take no default, so the 9 must be replaced by 0, and only the return value
  // tells a missing key from a stored 0.
  EXPECT_EQ(qv::ReadUserConfigInt("net", "missing", number), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(qv::ReadUserConfigInt("net", "k", number), 1);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(qv::ReadManagerToolConfigInt("net", "k", number), 1);
  EXPECT_EQ(number, 3);
}

// Checks where each file is expected and what a lookup may create on disk. The install, tool and
// seal files are found from the library's own folder, the user file from AppData.
TEST(ConfigPaths, FilesLieBesideTheLibraryAndUnderAppData) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  const std::string userFile = profile.userFile();
  const std::string folder = profile.appData() + "/QVClient";

  std::string value;
  EXPECT_EQ(KDX_GetConfigByKey("net", "k", value, "def"), 0);
  // The first lookup makes the user's folder, private, but not the file.
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits, leaving the permissions: 0700 gives access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(qvtest::PathExists(userFile));

  const std::string dir = qvtest::LibraryCopyDir();
  EXPECT_EQ(GetIniFilePath(), Wide(dir + "QuorvaneV5.ini"));
  EXPECT_EQ(GetManagerToolIniFilePath(), Wide(dir + "QuorvaneManagerTool.ini"));
  EXPECT_EQ(GetOesIniFilePath(), Wide(dir + "plugins/seal/qvoes/qvoes.ini"));
  EXPECT_EQ(GetUserIniFilePath(), Wide(userFile));
}

TEST(ConfigPaths, RelativeAppDataNeverReadsTheCurrentDirectory) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // Set after the private install is made, so that this value is the one in force for the lookup.
  setenv("APPDATA", "relative", 1);
  // Lies exactly where the relative path would lead from the folder entered below. If it were
  // read, the value would be "user" instead of "install".
  Put(profile / "cwd/relative/QVClient/QuorvaneV5_User.ini", "[net]\nk=user\n");
  Put(qvtest::LibraryCopyDir() + "QuorvaneV5.ini", "[net]\nk=install\n");
  ASSERT_EQ(chdir((profile / "cwd").c_str()), 0);

  std::string value;
  EXPECT_EQ(KDX_GetConfigByKey("net", "k", value, "def"), 1);
  EXPECT_EQ(value, "install");
  // Leaves the profile's folder again, so that later relative paths do not resolve inside it.
  ASSERT_EQ(chdir("/"), 0);
}

TEST(ConfigPaths, AppDataBlockedByAFileFallsThroughToTheInstallFile) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // A regular file where the AppData folder should be: its folders cannot be made.
  qvtest::WriteFile(profile / "blocker", "");
  // No folder can be made beneath a regular file, not even by root, whereas a folder without write
  // permission would not stop root.
  setenv("APPDATA", (profile / "blocker/Roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (profile / "blocker/Local").c_str(), 1);
  Put(qvtest::LibraryCopyDir() + "QuorvaneV5.ini", "[net]\nk=install\n[log]\nloglevel=1\n");

  // The failed folder creation is reported through the log, whose set-up reads this
  // configuration: the first lookup must neither hang nor recurse.
  std::string value;
  // The failure to make the user's folder must not end the lookup; the user layer just holds
  // nothing and the install file answers.
  EXPECT_EQ(KDX_GetConfigByKey("net", "k", value, "def"), 1);
  EXPECT_EQ(value, "install");
  // Proves that the log still works after being set up in the middle of that lookup. Its file lies
  // in the profile's temp folder, which the blocked AppData paths do not affect.
  QV_WriteLog(QV_LOG_ERROR, "after %s", "lookup");
  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  EXPECT_NE(log.find("] [error] after lookup\r\n"), std::string::npos) << log;
}

}  // namespace
