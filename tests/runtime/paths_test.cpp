// Tests of paths and modules: path parts, well-known folders, temporary names and library loading.
#include "qvutils/paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/code_page.h"
#include "runtime/paths.h"
#include "support/library_copy.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Hex;

// Expected values are mostly written in UTF-8; these two shorthands convert them with the
// library's own functions for comparison with wide results.
std::wstring Wide(const std::string& utf8) { return KDX_Utf8ToWideChar(utf8); }
std::string Utf8(const std::wstring& wide) { return KDX_WideCharToUtf8(wide); }

// The file a handle of the dynamic loader stands for, as the loader itself reports it.
std::string LoaderFileOf(void* handle) {
  // The link map belongs to the loader: it is not freed here and is valid only while the handle is
  // open.
  struct link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return "";
  // Resolving links gives the real file, as a name like libz.so.1 is often a link to a file with a
  // longer version number.
  return fs::canonical(map->l_name).string();
}

// A shared library that every Debian system has; copies of it serve as plug-ins.
std::string SystemZlibFile() {
  void* handle = dlopen("libz.so.1", RTLD_NOW);
  // The empty text makes the ASSERT_FALSE in the calling tests stop them before they copy
  // anything.
  if (!handle) return "";
  // The name has to be read before dlclose, because the loader's record may go away with the
  // handle.
  std::string file = LoaderFileOf(handle);
  dlclose(handle);
  return file;
}

// folder (which may end in '/') with links resolved and one trailing '/'.
std::string RealFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // canonical throws when the folder does not exist, so callers pass folders that are already
  // there.
  return fs::canonical(path).string() + "/";
}

// The folder of the file that holds the library's code (libQVUtils.so, or this program when it
// links the library's objects), with links resolved and a trailing '/'.
std::string LibraryFolder() {
  // dladdr tells which loaded file contains an address. One address comes from the library's code
  // and one from this test.
  Dl_info library, program;
  if (dladdr(reinterpret_cast<void*>(&KDX_GetCurTime), &library) == 0 ||
      dladdr(reinterpret_cast<void*>(&RealFolder), &program) == 0) {
    return "";
  }
  // Equal base addresses mean that both pieces of code are in the program itself. /proc/self/exe
  // then names the file reliably, whatever path the program was started with.
  if (library.dli_fbase == program.dli_fbase) {
    return fs::canonical("/proc/self/exe").parent_path().string() + "/";
  }
  return fs::canonical(library.dli_fname).parent_path().string() + "/";
}

// ---- Parts of a path ----

struct PartCase {
  // In every row, folder followed by baseName gives path back, so a split loses no character.
  const char* path;
  const char* baseName;
  const char* folder;
  // What follows the last dot of the base name, without the dot. "b.tar.gz" gives "gz", and a dot
  // in a folder name does not count.
  const char* suffix;
};

const PartCase kPartCases[] = {
    {"/a/b.txt", "b.txt", "/a/", "txt"},
    {"C:\\a\\b.tar.gz", "b.tar.gz", "C:\\a\\", "gz"},  // a drive is an ordinary name
    {"/a/b", "b", "/a/", ""},                          // no extension
    {"/a/", "", "/a/", ""},                            // trailing separator: a folder
    {"/", "", "/", ""},                                // the root
    {"b.txt", "b.txt", "", "txt"},                     // a bare name has no folder
    {"a\\b/c.d\\e", "e", "a\\b/c.d\\", ""},            // mixed separators; dot in a folder
    {"a/b\\c.TXT", "c.TXT", "a/b\\", "TXT"},           // the suffix keeps its case
    {"/a/.profile", ".profile", "/a/", "profile"},
    {"/a/b.", "b.", "/a/", ""},
    {"", "", "", ""},
};

TEST(PathParts, NarrowAndWideSplitAtBothSeparators) {
  for (const PartCase& c : kPartCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KDX_GetBaseName(c.path), c.baseName);
    EXPECT_EQ(KDX_GetFileDir(c.path), c.folder);
    EXPECT_EQ(KDX_GetFileSuffix(c.path), c.suffix);
    // Kept in a variable because the three calls below take a pointer into it.
    const std::wstring wide = Wide(c.path);
    EXPECT_EQ(KDX_GetBaseNameW(wide.c_str()), Wide(c.baseName));
    EXPECT_EQ(KDX_GetFileDirW(wide.c_str()), Wide(c.folder));
    EXPECT_EQ(KDX_GetFileSuffixW(wide.c_str()), Wide(c.suffix));
  }
  // A null path gives the same empty result as an empty one.
  EXPECT_EQ(KDX_GetBaseName(nullptr), "");
  EXPECT_EQ(KDX_GetFileDirW(nullptr), L"");
  EXPECT_EQ(KDX_GetFileSuffix(nullptr), "");
}

TEST(PathParts, ChineseNamesSplitByCharacters) {
  // Code page 936: the second byte of 乗 (81 5C) is a backslash byte, not a separator.
  const std::string gbkPath = "/\xD6\xD0\xCE\xC4/\x81\x5C.txt";  // /中文/乗.txt
  // Split byte by byte, the 5C would pass for a separator and the base name would shrink to
  // ".txt". Hex makes a mismatch readable, since these bytes are not UTF-8.
  EXPECT_EQ(Hex(KDX_GetBaseName(gbkPath.c_str())), Hex("\x81\x5C.txt"));
  EXPECT_EQ(Hex(KDX_GetFileDir(gbkPath.c_str())), Hex("/\xD6\xD0\xCE\xC4/"));
  EXPECT_EQ(KDX_GetFileSuffix(gbkPath.c_str()), "txt");

  const std::string utf8Path = "/\xE4\xB8\xAD\xE6\x96\x87/\xE4\xB9\x97.txt";
  // Text given in UTF-8 comes back in UTF-8; it is not turned into code page 936 on the way.
  EXPECT_EQ(KDX_GetBaseName(utf8Path.c_str()), "\xE4\xB9\x97.txt");
  EXPECT_EQ(KDX_GetFileDir(utf8Path.c_str()), "/\xE4\xB8\xAD\xE6\x96\x87/");

  EXPECT_EQ(KDX_GetBaseNameW(L"/数据/目录.文本"), L"目录.文本");
  EXPECT_EQ(KDX_GetFileDirW(L"/数据/目录.文本"), L"/数据/");
  EXPECT_EQ(KDX_GetFileSuffixW(L"/数据/目录.文本"), L"文本");
}

TEST(PathParts, PathsOfPathMaxUnitsAreRefusedNotCut) {
  // This path has 1 + 4000 + 6 = 4007 characters, under the 4096 of PATH_MAX. The next one has
  // 4103.
  const std::string fits = "/" + std::string(4000, 'a') + "/b.txt";
  EXPECT_EQ(KDX_GetBaseName(fits.c_str()), "b.txt");
  const std::string tooLong = "/" + std::string(4096, 'a') + "/b.txt";
  // An empty result cannot be mistaken for a part of some other, shortened path.
  EXPECT_EQ(KDX_GetBaseName(tooLong.c_str()), "");
  EXPECT_EQ(KDX_GetFileDirW(Wide(tooLong).c_str()), L"");
}

// ---- Well-known folders ----

TEST(Folders, TemporaryFolderComesFromTmpdirWhenItIsAFolder) {
  qvtest::TempDir dir;
  fs::create_directories(dir / "tmp");
  fs::create_directories(dir / "临时");
  qvtest::WriteFile(dir / "file", "x");
  // The folder the library falls back to: one for each user id, with a trailing '/'.
  const std::string fallback = qvtest::PrivateTempFolderOf(geteuid());

  struct Case {
    const char* why;
    std::string tmpdir;  // "" unsets TMPDIR
    std::string expected;
  };
  const Case cases[] = {
      {"a folder", dir / "tmp", dir / "tmp/"},
      {"trailing separators are not doubled", dir / "tmp//", dir / "tmp/"},
      {"a regular file is no folder", dir / "file", fallback},
      {"a missing folder", dir / "missing", fallback},
      {"unset", "", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every row sets or clears TMPDIR itself, so no value is left over from the row before.
    if (c.tmpdir.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", c.tmpdir.c_str(), 1);
    EXPECT_EQ(KDX_GetSysTempPathW(), Wide(c.expected));
    EXPECT_EQ(KDX_GetSysTempPath(), c.expected);
  }

  // The fallback rows above have made the folder. It must belong to the effective user, and the
  // mask 077 shows that group and others have no rights in it.
  struct stat st;
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u);

  // A Chinese folder name: the wide text holds the characters, the narrow one is code page 936.
  setenv("TMPDIR", (dir / "临时").c_str(), 1);
  EXPECT_EQ(KDX_GetSysTempPathW(), Wide(dir.path()) + L"/临时/");
  EXPECT_EQ(Hex(KDX_GetSysTempPath()), Hex(dir.path() + "/\xC1\xD9\xCA\xB1/"));
}

// Runs body in a child process under the unused user and group id uid; returns its exit status.
int RunAsOtherUser(uid_t uid, const std::function<int()>& body) {
  // A process that has given up root cannot take it back, so this happens in a child and the test
  // itself stays root.
  pid_t pid = fork();
  if (pid == 0) {
    // The user id goes last: without root the process could no longer change its groups. 100 marks
    // a failure here, apart from the numbers that body returns.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(100);
    // _exit skips the exit handlers and buffered output copied from the parent. Test macros in the
    // child would not reach the parent's results, so body reports by number.
    _exit(body());
  }
  int status = 0;
  // -1 stands for a failed fork or wait and for a child ended by a signal, none of which has an
  // exit status.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Folders, PrivateTemporaryFolderIsRefusedUnlessItIsTheUsersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  // A user id of its own per run, so that /tmp/qvclient-<uid> belongs to this test alone.
  const uid_t uid = 3000000000u + static_cast<uid_t>(getpid());
  const std::string folder = qvtest::PrivateTempFolderOf(uid);
  // Without the trailing '/', calls such as lstat and unlink act on a link itself instead of the
  // folder behind it.
  const std::string path = folder.substr(0, folder.size() - 1);
  // A folder the other user can reach: the test's own temporary folder may lie below a folder
  // that only root may enter.
  qvtest::TempDir reachable("/tmp");
  // The other user also needs to write here, since it makes the target of the link in this folder.
  ASSERT_EQ(chmod(reachable.path().c_str(), 0777), 0);
  std::error_code ec;
  // The error_code form does not throw when something cannot be removed.
  fs::remove_all(path, ec);

  // Made by someone else (here root) before the user asked for it.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  // The mode is 0700 as required, so the owner is the only thing wrong with this folder. The child
  // returns 0 when the library refuses it.
  EXPECT_EQ(RunAsOtherUser(uid, [] {
              unsetenv("TMPDIR");
              return KDX_GetSysTempPathW().empty() ? 0 : 1;
            }),
            0)
      << "a folder owned by another user was accepted";
  // Root has to clear its own folder away; in a sticky /tmp the other user could not, and the next
  // check needs the name to be free.
  fs::remove_all(path, ec);

  const std::string target = reachable / "private";
  // Each step leaves the name free or in a known state for the next, so their order matters. The
  // return value is the number of the check that failed.
  int status = RunAsOtherUser(uid, [&] {
    unsetenv("TMPDIR");
    // With no mask in the way, the mode found below is the one the library asked for.
    umask(0);
    // Missing: made with mode 0700 and used.
    if (KDX_GetSysTempPathW() != Wide(folder)) return 1;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) return 2;
    // Group-writable, or readable by others: refused.
    if (chmod(path.c_str(), 0770) != 0 || !KDX_GetSysTempPathW().empty()) return 3;
    // A single read bit for others is enough for a refusal, even though the owner is right.
    if (chmod(path.c_str(), 0704) != 0 || !KDX_GetSysTempPathW().empty()) return 4;
    if (rmdir(path.c_str()) != 0) return 5;
    // A regular file in its place: refused.
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    // The file has the right owner and mode 0600, so only its type can be the reason for the
    // refusal.
    if (fd < 0) return 6;
    close(fd);
    if (!KDX_GetSysTempPathW().empty()) return 7;
    if (unlink(path.c_str()) != 0) return 8;
    // A link to a private folder of the user: refused, a link is not the folder itself.
    if (mkdir(target.c_str(), 0700) != 0 || symlink(target.c_str(), path.c_str()) != 0) return 9;
    // The target belongs to this user and has mode 0700, so a check that followed the link would
    // accept it.
    if (!KDX_GetSysTempPathW().empty()) return 10;
    return 0;
  });
  EXPECT_EQ(status, 0) << "failed check number " << status;
  fs::remove_all(path, ec);
}

TEST(Folders, AppDataFolderFollowsTheEnvironment) {
  qvtest::TempDir dir;
  const std::string home = dir / "home";
  struct Case {
    const char* why;
    const char* localAppData;  // null: unset
    const char* xdgDataHome;   // null: unset
    const char* home;          // null: unset
    std::wstring expected;
  };
  // These strings outlive the table, which holds only pointers into them.
  const std::string local = dir / "Users/li/AppData/Local";
  const std::string localWithSeparator = local + "/";
  const std::string xdg = dir / "data";
  const Case cases[] = {
      {"parent of LOCALAPPDATA", local.c_str(), xdg.c_str(), home.c_str(),
       Wide(dir / "Users/li/AppData")},
      {"LOCALAPPDATA with a trailing separator", localWithSeparator.c_str(), nullptr, nullptr,
       Wide(dir / "Users/li/AppData")},
      {"XDG_DATA_HOME", nullptr, xdg.c_str(), home.c_str(), Wide(xdg + "/AppData")},
      {"a relative XDG_DATA_HOME is ignored", nullptr, "data", home.c_str(),
       Wide(home + "/.local/share/AppData")},
      {"HOME", "", "", home.c_str(), Wide(home + "/.local/share/AppData")},
      {"nothing to go by", nullptr, nullptr, nullptr, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::pair<const char*, const char*> vars[] = {
        {"LOCALAPPDATA", c.localAppData}, {"XDG_DATA_HOME", c.xdgDataHome}, {"HOME", c.home}};
    // Every row sets or clears all three variables, so neither the environment nor an earlier row
    // can decide the result. An empty value is set as such, and the "HOME" row expects it to count
    // as unset.
    for (const auto& [name, value] : vars) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    // None of these folders is created by the test: the result is worked out from text alone. For
    // LOCALAPPDATA the last level is cut off, so /Users/li/AppData/Local gives /Users/li/AppData.
    EXPECT_EQ(KDX_GetAppdataPathW(), c.expected);
  }

  // The cut is made on the wide text: a name without a form in code page 936 survives.
  const std::string korean = dir / "\xED\x95\x9C/AppData/Local";  // 한
  setenv("LOCALAPPDATA", korean.c_str(), 1);
  EXPECT_EQ(KDX_GetAppdataPathW(), Wide(dir.path()) + L"/한/AppData");
  // The narrow form is code page 936: 用户 is D3C3 BBA7.
  setenv("LOCALAPPDATA", (dir / "用户/AppData/Local").c_str(), 1);
  EXPECT_EQ(Hex(KDX_GetAppdataPath()), Hex(dir.path() + "/\xD3\xC3\xBB\xA7/AppData"));
}

TEST(Folders, CurrentDirectoryChangesWithEverySpelling) {
  qvtest::TempDir dir;
  // The system reports the current directory with links resolved, so the expected paths start from
  // a resolved root.
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/中文");
  fs::create_directories(root + "/plain");
  // The current directory belongs to the whole process and is put back at the end.
  const std::string before = fs::current_path().string();

  // The folder on disk is named in UTF-8, so the library has to convert the GBK spelling to find
  // it.
  EXPECT_TRUE(KDX_SetCurrentDirectory(root + "/\xD6\xD0\xCE\xC4"));  // GBK
  EXPECT_EQ(KDX_GetCurrentDirectoryW(), Wide(root) + L"/中文");
  EXPECT_EQ(Hex(KDX_GetCurrentDirectory()), Hex(root + "/\xD6\xD0\xCE\xC4"));
  EXPECT_TRUE(KDX_SetCurrentDirectory(std::string("/")));
  // The root keeps its one separator; other folders are reported without a trailing one.
  EXPECT_EQ(KDX_GetCurrentDirectoryW(), L"/");
  EXPECT_TRUE(KDX_SetCurrentDirectory(Wide(root + "/plain")));
  EXPECT_EQ(KDX_GetCurrentDirectory(), root + "/plain");
  EXPECT_TRUE(KDX_SetCurrentDirectory(root + "/\xE4\xB8\xAD\xE6\x96\x87"));  // UTF-8
  EXPECT_EQ(KDX_GetCurrentDirectoryW(), Wide(root) + L"/中文");

  // A failed change must leave the current directory as it was, which the check after the two
  // attempts confirms.
  EXPECT_FALSE(KDX_SetCurrentDirectory(root + "/missing"));
  EXPECT_FALSE(KDX_SetCurrentDirectory(std::wstring()));
  EXPECT_EQ(KDX_GetCurrentDirectoryW(), Wide(root) + L"/中文");

  // A removed current directory has no name.
  fs::create_directories(root + "/gone");
  // Fatal, because the rest makes sense only if the folder removed next really is the current one.
  ASSERT_TRUE(KDX_SetCurrentDirectory(root + "/gone"));
  fs::remove(root + "/gone");
  EXPECT_EQ(KDX_GetCurrentDirectoryW(), L"");
  fs::current_path(before);
}

TEST(Folders, CurrentTimeIsMillisecondsSinceTheEpoch) {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // A pointer of the declared type binds.
  int64_t (*const curTime)() = &KDX_GetCurTime;
  // The value is taken between two readings of the same clock in the same unit, so the limits need
  // no tolerance.
  const int64_t before = now();
  const int64_t t = curTime();
  const int64_t after = now();
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

TEST(Folders, EnvironmentReferencesExpandWithDefaults) {
  qvtest::TempDir dir;
  const std::string home = dir / "home";
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", dir.path().c_str(), 1);
  setenv("QVTEST_SET", "value", 1);
  setenv("QVTEST_EMPTY", "", 1);
  // Clears the names that have defaults, so that the expected values come from HOME and TMPDIR and
  // not from the machine's environment.
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "XDG_DATA_HOME", "TEMP", "TMP", "USERPROFILE",
                           "ProgramFiles", "QVTEST_UNSET"}) {
    unsetenv(name);
  }
  const std::string appData = home + "/.local/share/AppData";
  struct Case {
    std::string text;
    std::string expected;
  };
  // A variable set to empty text expands to nothing, while an unset one without a default stays as
  // written, percent signs included. Names with defaults match in any case, as %LocalAppData%
  // shows, and %TEMP% carries no trailing separator.
  const Case cases[] = {
      {"%QVTEST_SET%/x", "value/x"},
      {"a%QVTEST_SET%b%QVTEST_SET%c", "avaluebvaluec"},
      {"%QVTEST_EMPTY%x", "x"},
      {"%QVTEST_UNSET%/x", "%QVTEST_UNSET%/x"},  // unknown: kept as written
      {"%%", "%%"},
      {"50% of %QVTEST_SET", "50% of %QVTEST_SET"},  // no closing '%'
      {"%APPDATA%/QVClient/", appData + "/Roaming/QVClient/"},
      {"%LocalAppData%", appData + "/Local"},
      {"%TEMP%/f", dir.path() + "/f"},
      {"%TMP%", dir.path()},
      {"%USERPROFILE%", home},
      {"%ProgramFiles%/QVClient", "/opt/QVClient"},
      {"%ProgramFiles(x86)%", "/opt"},
      {"no references", "no references"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qv::ExpandEnvironmentUtf8(c.text), c.expected);
  }
  // A set variable wins over the default; wide text expands the same way.
  setenv("APPDATA", (dir / "roam").c_str(), 1);
  EXPECT_EQ(qv::ExpandEnvironment(L"%APPDATA%/用户"), Wide(dir / "roam") + L"/用户");
}

// ---- Temporary names and unique files ----

TEST(TemporaryFiles, NamesCountUpAcrossThreads) {
  qvtest::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string prefix = dir.path() + "/qvfile_";

  const std::wstring first = KDX_GetTempFilePathWithSuffix(nullptr);
  // The digits are a counter followed by nine digits of time. The counter must be at 1, so no
  // other name may have been made earlier in this process.
  EXPECT_TRUE(std::regex_match(Utf8(first), std::regex(prefix + "1[0-9]{9}\\.tmp"))) << Utf8(first);
  wchar_t suffix[] = L"pdf";
  // The suffix is given without its dot; a null one, as above, gives "tmp".
  const std::wstring second = KDX_GetTempFilePathWithSuffix(suffix);
  EXPECT_TRUE(std::regex_match(Utf8(second), std::regex(prefix + "2[0-9]{9}\\.pdf")))
      << Utf8(second);
  EXPECT_FALSE(fs::exists(Utf8(first)));  // a name only

  // The counter is taken atomically: no two threads see the same value.
  constexpr int kThreads = 8, kCalls = 200;
  std::vector<std::vector<std::wstring>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&names, t] {
      // Each thread appends to its own list, and the outer vector keeps its size while they run,
      // so no lock is needed.
      for (int i = 0; i < kCalls; ++i) names[t].push_back(KDX_GetTempFilePathWithSuffix(nullptr));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<long> counters;
  // The last nine digits are the time and all before them the counter: 17123045678 is counter 17
  // at 12:30:45.678.
  const std::regex shape(prefix + "([0-9]+)[0-9]{9}\\.tmp");
  for (const auto& list : names) {
    for (const std::wstring& name : list) {
      std::smatch m;
      const std::string text = Utf8(name);
      ASSERT_TRUE(std::regex_match(text, m, shape)) << text;
      counters.insert(std::stol(m[1]));
    }
  }
  // A set drops duplicates, so its size is 1600 only if no two calls got the same number.
  EXPECT_EQ(counters.size(), static_cast<size_t>(kThreads * kCalls));
  // The two names made above took 1 and 2. With the last number at 2 + 1600 = 1602, none has been
  // skipped either.
  EXPECT_EQ(*counters.begin(), 3);
  EXPECT_EQ(*counters.rbegin(), 2 + kThreads * kCalls);
}

TEST(TemporaryFiles, NamesCarryTheLocalTimeOfTheCall) {
  qvtest::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  // Eight hours east of UTC, so that a name made from UTC time cannot pass.
  setenv("TZ", "QVT-8", 1);
  // Makes the C library read TZ again. In its notation a minus sign means east of UTC.
  tzset();
  const auto nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const long long before = nowMs();
  const std::wstring name = KDX_GetTempFilePathWithSuffix(nullptr);
  const long long after = nowMs();

  std::smatch m;
  const std::string text = Utf8(name);
  ASSERT_TRUE(std::regex_match(text, m, std::regex(dir.path() + "/qvfile_1([0-9]{9})\\.tmp")))
      << text;
  // HHMMSS of the local time and three digits of milliseconds, of a moment during the call.
  std::set<std::string> moments;
  // Lists every millisecond of the window as text. A comparison of numbers would fail across
  // midnight, where 235959999 is followed by 000000000.
  for (long long ms = before; ms <= after; ++ms) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm local;
    ASSERT_NE(localtime_r(&seconds, &local), nullptr);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms % 1000));
    moments.insert(digits);
  }
  EXPECT_EQ(moments.count(m[1]), 1u) << m[1] << " is no moment between " << *moments.begin()
                                     << " and " << *moments.rbegin();
}

TEST(TemporaryFiles, CreateFileMakesANewEmptyFileInTheChosenFolder) {
  qvtest::TempDir dir;
  const std::string tmp = dir / "tmp";
  fs::create_directories(tmp);
  fs::create_directories(dir / "out");
  setenv("TMPDIR", tmp.c_str(), 1);
  // A fixed mask makes the check of the mode meaningful: a file asked for with 0666 would come out
  // as 0644, not 0600.
  umask(022);

  struct Case {
    const char* why;
    std::wstring folder;
    std::string expectedFolder;  // "" when nothing may be created
  };
  // Texts of fewer than two characters are ignored and relative ones start from TMPDIR. At most
  // one missing level is made, and failure gives an empty name.
  const Case cases[] = {
      {"empty text: the temporary folder", L"", tmp + "/"},
      {"one character is not used", L"x", tmp + "/"},
      {"a relative text lies under the temporary folder", L"sub", tmp + "/sub/"},
      {"a relative text with its separator", L"sub2/", tmp + "/sub2/"},
      {"an absolute folder", Wide(dir / "out"), dir / "out/"},
      {"an absolute folder whose last level is missing", Wide(dir / "new"), dir / "new/"},
      {"only the last level is made", Wide(dir / "a/b"), ""},
      {"a regular file where the folder should be", Wide(dir / "out/file/c"), ""},
  };
  // Must exist before the loop: the last row needs a regular file in the middle of its path. It is
  // also counted at the end.
  qvtest::WriteFile(dir / "out/file", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::wstring made = KDX_CreateFile(c.folder);
    if (c.expectedFolder.empty()) {
      EXPECT_EQ(made, L"");
      continue;
    }
    const std::string path = Utf8(made);
    // The name has four upper-case hex digits, which allows 65536 different names in one folder.
    EXPECT_TRUE(std::regex_match(path, std::regex(c.expectedFolder + "qv_[0-9A-F]{4}\\.tmp")))
        << path;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // The row with two missing levels must not leave the first of them behind.
  EXPECT_FALSE(fs::exists(dir / "a"));

  // Every call creates a file of its own, never one that is already there.
  std::set<std::wstring> seen;
  for (int i = 0; i < 300; ++i) {
    std::wstring made = KDX_CreateFile(Wide(dir / "out"));
    ASSERT_FALSE(made.empty());
    // insert reports false for a name that was handed out before.
    EXPECT_TRUE(seen.insert(made).second) << Utf8(made);
  }
  size_t files = 0;
  // Counts real files, so a name returned without its file would show up as a lower total.
  for (const auto& entry : fs::directory_iterator(dir / "out")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u + 1u + 300u);  // "file", the one of the table, and the 300
}

TEST(TemporaryFiles, NarrowCreateFileTakesAndGivesCodePage936) {
  qvtest::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string made = KDX_CreateFile(std::string("\xC1\xD9\xCA\xB1"));  // 临时, GBK
  const std::string prefix = dir.path() + "/\xC1\xD9\xCA\xB1/qv_";
  ASSERT_EQ(made.substr(0, prefix.size()), prefix) << Hex(made);
  // prefix ends in "qv_", so going back three characters keeps the file name whole while the
  // folder is spelled in UTF-8, as on disk.
  const std::string onDisk = dir.path() + "/临时/" + made.substr(prefix.size() - 3);
  EXPECT_TRUE(fs::is_regular_file(onDisk)) << onDisk;
  // The folder exists by now and a second file is made in it. The result is in code page 936
  // again, although the input was UTF-8.
  EXPECT_EQ(KDX_CreateFile(std::string("\xE4\xB8\xB4\xE6\x97\xB6")).substr(0, prefix.size()),
            prefix);  // the same folder given in UTF-8
}

// ---- Modules ----

TEST(Modules, SystemLibraryLoadsByBareNameAndIsFoundWhileLoaded) {
  const std::string zlib = SystemZlibFile();
  ASSERT_FALSE(zlib.empty());
  void* module = KDX_LoadLibrary("libz.so.1");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(dlsym(module, "zlibVersion"), nullptr);
  // The loader has one handle for a loaded library, so each way of asking gives the same pointer.
  EXPECT_EQ(KDX_GetModuleHandle("libz.so.1"), module);
  EXPECT_EQ(KDX_GetModuleHandle(L"libz.so.1"), module);
  EXPECT_EQ(KDX_GetModuleHandle(zlib.c_str()), module);  // by its file, links resolved
  EXPECT_EQ(KDX_GetModulePathW(module), Wide(fs::path(zlib).parent_path().string() + "/"));
  EXPECT_EQ(KDX_GetModuleName(module), fs::path(zlib).filename().string());
  void* again = KDX_LoadLibraryW(L"libz.so.1");
  // Loading again returns the same handle but counts as another use, which is why it gets a
  // KDX_FreeLibrary of its own.
  EXPECT_EQ(again, module);
  KDX_FreeLibrary(again);
  KDX_FreeLibrary(module);
  // A null handle is accepted and ignored.
  KDX_FreeLibrary(nullptr);

  // The handle lookup never loads anything.
  EXPECT_EQ(KDX_GetModuleHandle("libqvtest-not-a-library.so"), nullptr);
  EXPECT_EQ(KDX_LoadLibrary("libqvtest-not-a-library.so"), nullptr);
  EXPECT_EQ(KDX_LoadLibrary(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(KDX_LoadLibrary(""), nullptr);
  EXPECT_EQ(KDX_LoadLibraryW(nullptr), nullptr);
}

TEST(Modules, ProgramAndLibraryFoldersEndInASeparator) {
  const fs::path program = fs::read_symlink("/proc/self/exe");
  // A null module stands for the running program, as it does on Windows.
  EXPECT_EQ(KDX_GetModulePathW(nullptr), Wide(program.parent_path().string() + "/"));
  EXPECT_EQ(KDX_GetModuleNameW(nullptr), Wide(program.filename().string()));
  // The cast picks the narrow overload; a bare nullptr would fit the wide one just as well.
  void* self = KDX_GetModuleHandle(static_cast<const char*>(nullptr));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(KDX_GetModulePath(self), program.parent_path().string() + "/");

  const std::string folder = LibraryFolder();
  ASSERT_FALSE(folder.empty());
  // The expected folder is worked out separately, by LibraryFolder, from the address of a library
  // function.
  EXPECT_EQ(qv::LibraryFolderUtf8(), folder);
  EXPECT_EQ(qv::LibraryFolderW(), Wide(folder));
}

TEST(Modules, NothingIsLoadedFromTheCurrentDirectory) {
  const std::string zlib = SystemZlibFile();
  ASSERT_FALSE(zlib.empty());
  qvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/sub");
  // Real libraries are planted here, so a search of the current directory would succeed and be
  // noticed.
  fs::copy_file(zlib, root + "/libqvtest_planted.so");
  fs::copy_file(zlib, root + "/sub/libqvtest_planted.so");
  const fs::path before = fs::current_path();
  fs::current_path(root);

  // Covers a bare name, an explicit "./" and a subfolder with either separator.
  for (const char* path : {"libqvtest_planted.so", "./libqvtest_planted.so",
                           "sub/libqvtest_planted.so", "sub\\libqvtest_planted.so"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(KDX_LoadLibrary(path), nullptr);
  }
  // The file itself loads: only its place made the attempts above fail.
  void* module = KDX_LoadLibrary((root + "/libqvtest_planted.so").c_str());
  EXPECT_NE(module, nullptr);
  KDX_FreeLibrary(module);
  EXPECT_EQ(fs::current_path(), fs::path(root));  // never changed by a load
  // Goes back before dir is destroyed, so the process does not stay in a deleted folder.
  fs::current_path(before);
}

TEST(Modules, RelativePathsAndFileNamesAreTriedBesideTheLibrary) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  const std::string zlib = SystemZlibFile();
  ASSERT_FALSE(zlib.empty());
  const std::string beside = qvtest::LibraryCopyDir();
  // Checks that the running library code really comes from the copy's folder; otherwise the files
  // placed below would not lie beside it.
  ASSERT_EQ(LibraryFolder(), RealFolder(beside));
  fs::create_directories(beside + "plugins");
  fs::copy_file(zlib, beside + "libqvtest_beside.so");
  fs::copy_file(zlib, beside + "plugins/libqvtest_plugin.so");

  struct Case {
    const char* why;
    std::string path;
    std::string expectedFolder;
  };
  const Case cases[] = {
      {"a bare name", "libqvtest_beside.so", beside},
      {"a relative path", "plugins/libqvtest_plugin.so", beside + "plugins/"},
      {"a missing absolute path: its file name", "/nonexistent/libqvtest_beside.so", beside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    void* module = KDX_LoadLibrary(c.path.c_str());
    ASSERT_NE(module, nullptr);
    // Shows which file was loaded. The expected folder has its links resolved to match the path
    // that is reported.
    EXPECT_EQ(KDX_GetModulePath(module), RealFolder(c.expectedFolder));
    // Released before the next row, because the first and third rows lead to the same file and
    // each should load it anew.
    KDX_FreeLibrary(module);
  }
}

TEST(Modules, LoadExpandsEnvironmentReferences) {
  const std::string zlib = SystemZlibFile();
  ASSERT_FALSE(zlib.empty());
  qvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  const std::string home = root + "/home";
  const std::string appData = home + "/.local/share/AppData";
  // The same file name lies in four folders, so the folder of the loaded module tells which
  // reference was expanded.
  for (const std::string& folder :
       {root + "/tmp", root + "/plug", appData + "/Local", appData + "/Roaming"}) {
    fs::create_directories(folder);
    fs::copy_file(zlib, folder + "/libqvtest_env.so");
  }
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("QVTEST_PLUGINS", (root + "/plug").c_str(), 1);
  for (const char* name :
       {"TEMP", "TMP", "APPDATA", "LOCALAPPDATA", "XDG_DATA_HOME", "QVTEST_UNSET"}) {
    // With these unset, %TEMP% and %tmp% follow TMPDIR, and the two AppData names follow HOME.
    unsetenv(name);
  }

  struct Case {
    const char* path;
    std::string expectedFolder;  // "": nothing loads
  };
  const Case cases[] = {
      {"%QVTEST_PLUGINS%/libqvtest_env.so", root + "/plug/"},
      {"%TEMP%/libqvtest_env.so", root + "/tmp/"},
      {"%tmp%/libqvtest_env.so", root + "/tmp/"},
      {"%LOCALAPPDATA%/libqvtest_env.so", appData + "/Local/"},
      {"%APPDATA%/libqvtest_env.so", appData + "/Roaming/"},
      {"%QVTEST_UNSET%/libqvtest_env.so", ""},
      {"%QVTEST_PLUGINS/libqvtest_env.so", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    void* module = KDX_LoadLibrary(c.path);
    // An unset or unclosed reference stays in the path as written, which leaves a relative path
    // that leads to no file.
    if (c.expectedFolder.empty()) {
      EXPECT_EQ(module, nullptr);
      continue;
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(KDX_GetModulePath(module), c.expectedFolder);
    KDX_FreeLibrary(module);
  }
}

}  // namespace
