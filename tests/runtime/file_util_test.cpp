// Tests of the file helpers on real files: whole-file I/O, deletes of trees, checks, folders.
#include "qvutils/file_util.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/code_page.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Hex;
using qvtest::PathExists;
using qvtest::ReadFile;
using qvtest::WriteFile;

std::wstring Wide(const std::string& utf8) { return KDX_Utf8ToWideChar(utf8); }

// Seconds since the epoch of a local date and time (month 1 to 12).
time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

class FileUtil : public qvtest::TempDirTest {
 protected:
  std::string At(const std::string& name) const { return dir_ / name; }
  std::wstring WideAt(const std::string& name) const { return Wide(dir_ / name); }
};

// ---- Whole-file reads and writes ----

TEST_F(FileUtil, WriteAllThenReadAllGivesTheBytesBack) {
  const std::string bytes("a\0b\r\n\xFF\x80 end", 11);
  ASSERT_TRUE(KDX_WriteAll(WideAt("f.bin").c_str(), bytes.data(), bytes.size()));
  EXPECT_EQ(Hex(KDX_ReadAll(WideAt("f.bin").c_str())), Hex(bytes));
  EXPECT_EQ(KDX_GetSize(WideAt("f.bin").c_str()), 11);

  // A larger file, read in several transfers.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  ASSERT_TRUE(KDX_WriteAll(WideAt("big").c_str(), big.data(), big.size()));
  EXPECT_TRUE(KDX_ReadAll(WideAt("big").c_str()) == big);

  // Size 0 gives an empty file; an existing file is replaced whole.
  ASSERT_TRUE(KDX_WriteAll(WideAt("f.bin").c_str(), nullptr, 0));
  EXPECT_EQ(KDX_GetSize(WideAt("f.bin").c_str()), 0);
  EXPECT_EQ(KDX_ReadAll(WideAt("f.bin").c_str()), "");

  // No temporary file is left beside the written ones.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(FileUtil, WriteAllKeepsModesAndNeverDestroysTheOldFileOnFailure) {
  umask(022);
  ASSERT_TRUE(KDX_WriteAll(WideAt("new").c_str(), "x", 1));
  struct stat st;
  ASSERT_EQ(stat(At("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file is private

  WriteFile(At("shared"), "old");
  ASSERT_EQ(chmod(At("shared").c_str(), 0644), 0);
  ASSERT_TRUE(KDX_WriteAll(WideAt("shared").c_str(), "new", 3));
  ASSERT_EQ(stat(At("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(At("shared")), "new");

  // Writes that cannot take place leave everything as it was.
  fs::create_directories(At("folder"));
  WriteFile(At("folder/inside"), "kept");
  struct Case {
    const char* why;
    std::wstring path;
    const void* data;
    size_t size;
  };
  const Case cases[] = {
      {"a folder where the file should be", WideAt("folder"), "abc", 3},
      {"a regular file where a folder should be", WideAt("shared/x"), "abc", 3},
      {"a missing folder on the way", WideAt("missing/x"), "abc", 3},
      {"no data for a non-zero size", WideAt("shared"), nullptr, 3},
      {"an empty path", L"", "abc", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(KDX_WriteAll(c.path.c_str(), c.data, c.size));
  }
  EXPECT_FALSE(KDX_WriteAll(nullptr, "abc", 3));
  EXPECT_EQ(ReadFile(At("shared")), "new");
  EXPECT_EQ(ReadFile(At("folder/inside")), "kept");
  EXPECT_FALSE(PathExists(At("missing")));
}

TEST_F(FileUtil, ReadsAndSizesAcceptRegularFilesOnly) {
  WriteFile(At("five"), "12345");
  WriteFile(At("twenty"), "abcdefghijklmnopqrst");
  WriteFile(At("empty"), "");
  fs::create_directories(At("folder"));
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);

  struct Case {
    const char* why;
    std::string name;
    long long size;
    std::string all;
  };
  const Case cases[] = {
      {"a file", "five", 5, "12345"},
      {"an empty file", "empty", 0, ""},
      {"a missing file", "missing", -1, ""},
      {"a folder has no size", "folder", -1, ""},
      {"a pipe is not read (and does not block)", "fifo", -1, ""},
      {"a regular file on the way gives ENOTDIR", "five/x", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_GetSize(WideAt(c.name).c_str()), c.size);
    EXPECT_EQ(KDX_GetSize(At(c.name).c_str()), c.size);
    EXPECT_EQ(KDX_ReadAll(WideAt(c.name).c_str()), c.all);
    EXPECT_EQ(KDX_ReadFile(WideAt(c.name).c_str(), 3), c.size >= 3 ? c.all.substr(0, 3) : "");
  }

  EXPECT_EQ(KDX_ReadFile(WideAt("five").c_str(), 10), "");  // shorter than asked
  EXPECT_EQ(KDX_ReadFile(WideAt("twenty").c_str(), 10), "abcdefghij");
  EXPECT_EQ(KDX_ReadFile(WideAt("twenty").c_str(), 20), "abcdefghijklmnopqrst");
  EXPECT_EQ(KDX_ReadFile(WideAt("twenty").c_str(), 0), "");
  EXPECT_EQ(KDX_ReadAll(nullptr), "");
  EXPECT_EQ(KDX_GetSize(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(KDX_GetSize(L""), -1);
}

// ---- Deleting files and trees ----

TEST_F(FileUtil, DeleteFileRemovesOneEntryAndNeverAFolder) {
  WriteFile(At("file"), "x");
  WriteFile(At("target"), "target");
  fs::create_symlink(At("target"), At("link"));
  fs::create_directories(At("folder"));

  struct Case {
    const char* why;
    std::string name;
    bool deleted;
  };
  const Case cases[] = {
      {"a file", "file", true},
      {"a missing file in an existing folder", "missing", true},
      {"a missing folder on the way", "nowhere/missing", false},
      {"a regular file on the way", "target/x", false},
      {"a folder", "folder", false},
      {"a link, not its target", "link", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_DeleteFile(WideAt(c.name).c_str()), c.deleted);
  }
  EXPECT_FALSE(PathExists(At("file")));
  EXPECT_FALSE(PathExists(At("link")));
  EXPECT_EQ(ReadFile(At("target")), "target");
  EXPECT_TRUE(fs::is_directory(At("folder")));
  EXPECT_FALSE(KDX_DeleteFile(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(KDX_DeleteFile(L""));
}

TEST_F(FileUtil, DeleteFileExRemovesATreeButNothingOutsideIt) {
  // Outside the tree: a folder and a file that links inside the tree point at.
  fs::create_directories(At("outside/deep"));
  WriteFile(At("outside/keep.txt"), "keep");
  WriteFile(At("outside/deep/keep2.txt"), "keep2");

  const std::string tree = At("tree");
  fs::create_directories(tree + "/a/b/c");
  fs::create_directories(tree + "/empty");
  WriteFile(tree + "/top.txt", "1");
  WriteFile(tree + "/a/b/c/leaf.txt", "2");
  fs::create_directory_symlink(At("outside"), tree + "/a/to_outside");
  fs::create_symlink(At("outside/keep.txt"), tree + "/a/b/to_file");
  fs::create_symlink(At("nothing"), tree + "/dangling");
  ASSERT_EQ(mkfifo((tree + "/a/fifo").c_str(), 0600), 0);

  EXPECT_TRUE(KDX_DeleteFileEx(Wide(tree).c_str()));
  EXPECT_FALSE(PathExists(tree));
  EXPECT_EQ(ReadFile(At("outside/keep.txt")), "keep");
  EXPECT_EQ(ReadFile(At("outside/deep/keep2.txt")), "keep2");
}

TEST_F(FileUtil, DeleteFileExOfALinkRemovesTheLinkOnly) {
  fs::create_directories(At("real"));
  WriteFile(At("real/inside.txt"), "inside");
  for (const char* spelling : {"link", "link/", "link//"}) {
    SCOPED_TRACE(spelling);
    fs::create_directory_symlink(At("real"), At("link"));
    EXPECT_TRUE(KDX_DeleteFileEx(WideAt(spelling).c_str()));
    EXPECT_FALSE(PathExists(At("link")));
    EXPECT_EQ(ReadFile(At("real/inside.txt")), "inside");
  }
}

TEST_F(FileUtil, DeleteFileExIsTrueExactlyWhenNothingIsLeft) {
  WriteFile(At("file"), "x");
  fs::create_directories(At("empty"));
  struct Case {
    const char* why;
    std::string name;
  };
  const Case cases[] = {
      {"a file", "file"},
      {"an empty folder", "empty"},
      {"a missing path", "missing"},
      {"a missing folder on the way", "missing/x/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(KDX_DeleteFileEx(WideAt(c.name).c_str()));
    EXPECT_FALSE(PathExists(At(c.name)));
  }
  EXPECT_FALSE(KDX_DeleteFileEx(nullptr));
  EXPECT_FALSE(KDX_DeleteFileEx(L""));
  // Entries that even root cannot remove: the kernel's own table of descriptors.
  EXPECT_FALSE(KDX_DeleteFileEx(L"/proc/self/fdinfo"));
  EXPECT_TRUE(PathExists("/proc/self/fdinfo/0"));
}

TEST_F(FileUtil, DeleteFileExCountsEntriesRemovedMeanwhileAsDeleted) {
  // Several deleters race over the same tree: every one ends with the tree gone.
  const std::string tree = At("tree");
  for (int i = 0; i < 40; ++i) {
    fs::create_directories(tree + "/d" + std::to_string(i) + "/sub");
    WriteFile(tree + "/d" + std::to_string(i) + "/sub/f", "x");
    WriteFile(tree + "/f" + std::to_string(i), "x");
  }
  std::atomic<int> trueCount{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      if (KDX_DeleteFileEx(Wide(tree).c_str())) ++trueCount;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(trueCount.load(), 6);
  EXPECT_FALSE(PathExists(tree));
}

TEST_F(FileUtil, DeleteFileExOfAFolderSwappedForALinkDuringTheWalk) {
  // Another process exchanges a folder of the tree with a link to an outside folder while the
  // walk runs: the walk must never reach into the outside folder, and when it says true the
  // path must be gone, not left holding the link.
  fs::create_directories(At("outside"));
  WriteFile(At("outside/keep.txt"), "keep");
  WriteFile(At("probe"), "");
  if (renameat2(AT_FDCWD, At("probe").c_str(), AT_FDCWD, At("outside").c_str(),
                RENAME_EXCHANGE) != 0) {
    GTEST_SKIP() << "this file system cannot exchange entries: " << std::strerror(errno);
  }
  ASSERT_EQ(renameat2(AT_FDCWD, At("probe").c_str(), AT_FDCWD, At("outside").c_str(),
                      RENAME_EXCHANGE),
            0);
  const std::string link = At("swap_link");
  const std::string tree = At("tree");
  const auto build = [&] {
    fs::create_directories(tree + "/sub");
    for (int i = 0; i < 60; ++i) {
      WriteFile(tree + "/f" + std::to_string(i), "x");
      WriteFile(tree + "/sub/g" + std::to_string(i), "x");
    }
  };
  build();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(KDX_DeleteFileEx(Wide(tree).c_str()));
  const auto walk = std::chrono::steady_clock::now() - start;

  struct Case {
    const char* why;
    std::string swapped;
  };
  const Case cases[] = {
      {"the folder given", tree},
      {"a folder inside it", tree + "/sub"},
  };
  constexpr int kRounds = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      build();
      fs::create_directory_symlink(At("outside"), link);
      std::atomic<bool> go{false};
      std::thread swapper([&] {
        while (!go.load()) {
        }
        // Rounds spread the exchange over the time a walk takes; an exchange that comes too
        // late finds nothing to exchange.
        const auto at = std::chrono::steady_clock::now() + walk * round / kRounds;
        while (std::chrono::steady_clock::now() < at) {
        }
        (void)renameat2(AT_FDCWD, c.swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      });
      go = true;
      const bool deleted = KDX_DeleteFileEx(Wide(tree).c_str());
      swapper.join();
      EXPECT_TRUE(deleted);
      EXPECT_FALSE(PathExists(tree));
      ASSERT_EQ(ReadFile(At("outside/keep.txt")), "keep");
      fs::remove_all(link);  // the link, or the folder that was exchanged for it
    }
  }
}

// Runs body on a thread with a stack of stackSize bytes.
void RunOnSmallStack(size_t stackSize, void (*body)(void*), void* arg) {
  struct Call {
    void (*body)(void*);
    void* arg;
  } call{body, arg};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  c->body(c->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

TEST_F(FileUtil, DeleteFileExOfADeepTreeFitsASmallStack) {
  // A tree far deeper than a caller's thread stack could follow level by level.
  constexpr int kDepth = 1000;
  struct rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < kDepth + 100) {
    if (files.rlim_max < kDepth + 100) GTEST_SKIP() << "too few descriptors for the walk";
    files.rlim_cur = kDepth + 100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  const std::string tree = At("deep");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  int fd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(mkdirat(fd, "d", 0700), 0);
    int inner = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(inner, 0);
    fd = inner;
  }
  close(openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  close(fd);

  struct Args {
    std::wstring path;
    bool deleted = false;
  } args{Wide(tree)};
  RunOnSmallStack(
      64 * 1024, [](void* p) {
        auto* a = static_cast<Args*>(p);
        a->deleted = KDX_DeleteFileEx(a->path.c_str());
      },
      &args);
  EXPECT_TRUE(args.deleted);
  EXPECT_FALSE(PathExists(tree));
}

// ---- Times, existence and checks ----

TEST_F(FileUtil, GetFileInfoGivesLocalTimeTextsOrLeavesThemAlone) {
  WriteFile(At("f"), "x");
  const struct timeval times[2] = {{LocalSeconds(2023, 12, 31, 23, 59, 58), 0},
                                   {LocalSeconds(2024, 3, 5, 9, 7, 2), 0}};
  ASSERT_EQ(utimes(At("f").c_str(), times), 0);

  std::string created = "c", access = "a", write = "w";
  ASSERT_TRUE(KDX_GetFileInfo(WideAt("f"), created, access, write));
  EXPECT_EQ(write, "2024-03-05-09-07-02");
  EXPECT_EQ(access, "2023-12-31-23-59-58");
  EXPECT_TRUE(std::regex_match(created, std::regex("[0-9]{4}(-[0-9]{2}){5}"))) << created;

  fs::create_directories(At("folder"));
  for (const char* name : {"missing", "folder", "f/x"}) {
    SCOPED_TRACE(name);
    created = "c", access = "a", write = "w";
    EXPECT_FALSE(KDX_GetFileInfo(WideAt(name), created, access, write));
    EXPECT_EQ(created + access + write, "caw");
  }
}

TEST_F(FileUtil, ExistsAndCheckFileNeverCreateOrBlock) {
  WriteFile(At("file"), "x");
  fs::create_directories(At("folder"));
  fs::create_symlink(At("file"), At("link"));
  fs::create_symlink(At("nothing"), At("dangling"));
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);

  struct Case {
    const char* why;
    std::string name;
    bool exists;
    long check;
  };
  const Case cases[] = {
      {"a file", "file", true, 0},
      {"a folder", "folder", false, 10052},
      {"a missing file", "missing", false, 10043},
      {"a regular file on the way", "file/x", false, 10043},
      {"a link counts by its target", "link", true, 0},
      {"a dangling link", "dangling", false, 10043},
      {"a pipe without reader: no file, and no waiting", "fifo", true, 10052},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_Exists(WideAt(c.name).c_str()), c.exists);
    EXPECT_EQ(KDX_Exists(At(c.name).c_str()), c.exists);
    EXPECT_EQ(KDX_CheckFile(WideAt(c.name).c_str()), c.check);
    EXPECT_EQ(KDX_CheckFile(At(c.name).c_str()), c.check);
  }
  EXPECT_FALSE(PathExists(At("missing")));
  EXPECT_FALSE(PathExists(At("nothing")));  // the link's target was not created
  EXPECT_EQ(ReadFile(At("file")), "x");
  EXPECT_FALSE(KDX_Exists(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(KDX_Exists(L""));
  EXPECT_EQ(KDX_CheckFile(static_cast<const wchar_t*>(nullptr)), 10043);
  EXPECT_EQ(KDX_CheckFile(""), 10043);
}

// ---- Making folders ----

TEST_F(FileUtil, MKDirMakesEveryMissingFolder) {
  const std::string root = dir_.path();
  struct Case {
    const char* why;
    std::string path;
    bool isDirectory;
    std::string expectedFolder;  // exists afterwards
    std::string notMade;         // must not exist afterwards ("" for none)
  };
  const Case cases[] = {
      {"a deep absolute folder", root + "/a/b/c/d", true, root + "/a/b/c/d", ""},
      {"the parent of a file", root + "/p/q/f.txt", false, root + "/p/q", root + "/p/q/f.txt"},
      {"a trailing separator", root + "/t/u/", true, root + "/t/u", ""},
      {"doubled separators", root + "//dd//ee", true, root + "/dd/ee", ""},
      {"folders that exist already", root + "/a/b", true, root + "/a/b", ""},
      {"the root", "/", true, "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(KDX_MKDir(Wide(c.path), c.isDirectory));
    EXPECT_TRUE(fs::is_directory(c.expectedFolder));
    if (!c.notMade.empty()) {
      EXPECT_FALSE(PathExists(c.notMade));
    }
  }
  // A bare file name has no parent to make.
  EXPECT_TRUE(KDX_MKDir(std::wstring(L"plain.txt"), false));
  EXPECT_FALSE(PathExists("plain.txt"));
}

TEST_F(FileUtil, MKDirFailsWhenSomethingElseIsInTheWay) {
  WriteFile(At("file"), "x");
  struct Case {
    const char* why;
    std::string path;
    bool isDirectory;
  };
  const Case cases[] = {
      {"a regular file on the way (ENOTDIR)", At("file/sub/deeper"), true},
      {"a regular file where the folder should be", At("file"), true},
      {"a regular file as the parent", At("file/new.txt"), false},
      {"an empty path", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(KDX_MKDir(Wide(c.path), c.isDirectory));
  }
  EXPECT_EQ(ReadFile(At("file")), "x");
}

TEST_F(FileUtil, MKDirTakesFoldersMadeMeanwhileByOthers) {
  const std::string deep = At("x/y/z/w/v");
  std::atomic<int> made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      if (KDX_MKDir(Wide(deep), true)) ++made;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made.load(), 8);
  EXPECT_TRUE(fs::is_directory(deep));
}

// ---- Same file, streams, and Chinese names in both encodings ----

TEST_F(FileUtil, IsSameFileComparesTextsThenTheFileItself) {
  WriteFile(At("a.txt"), "a");
  WriteFile(At("b.txt"), "b");
  fs::create_hard_link(At("a.txt"), At("hard.txt"));
  fs::create_symlink(At("a.txt"), At("soft.txt"));
  fs::create_directories(At("folder"));

  struct Case {
    const char* why;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"equal texts, even for a missing file", At("none"), At("none"), true},
      {"a hard link", At("a.txt"), At("hard.txt"), true},
      {"a symbolic link and its target", At("soft.txt"), At("a.txt"), true},
      {"two spellings of one path", At("a.txt"), dir_.path() + "/./a.txt", true},
      {"two different files", At("a.txt"), At("b.txt"), false},
      {"letter case matters", At("a.txt"), At("A.TXT"), false},
      {"a folder under two spellings", At("folder"), At("folder/."), false},
      {"an empty path", At("a.txt"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_IsSameFile(Wide(c.a).c_str(), Wide(c.b).c_str()), c.same);
    EXPECT_EQ(KDX_IsSameFile(c.a.c_str(), c.b.c_str()), c.same);
  }
  EXPECT_FALSE(KDX_IsSameFile(static_cast<const char*>(nullptr), "x"));
  EXPECT_FALSE(KDX_IsSameFile(L"", L""));
}

TEST_F(FileUtil, OpenFileMakesFoldersOnlyForWriting) {
  FILE* stream = reinterpret_cast<FILE*>(1);
  EXPECT_FALSE(KDX_OpenFile(&stream, At("r/missing.txt").c_str(), "rb"));
  EXPECT_EQ(stream, nullptr);
  EXPECT_FALSE(PathExists(At("r")));
  EXPECT_FALSE(KDX_OpenFile(&stream, At("a/missing.txt").c_str(), "ab"));
  EXPECT_FALSE(PathExists(At("a")));

  ASSERT_TRUE(KDX_OpenFile(&stream, WideAt("w/x/y/out.txt").c_str(), L"wb"));
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
  fputs("written", stream);
  fclose(stream);
  EXPECT_EQ(ReadFile(At("w/x/y/out.txt")), "written");

  FILE* untouched = reinterpret_cast<FILE*>(1);
  EXPECT_FALSE(KDX_OpenFile(&untouched, nullptr, "rb"));
  EXPECT_FALSE(KDX_OpenFile(&untouched, At("w/x/y/out.txt").c_str(), ""));
  EXPECT_FALSE(KDX_OpenFile(&untouched, L"", L"rb"));
  EXPECT_EQ(untouched, reinterpret_cast<FILE*>(1));
  EXPECT_FALSE(KDX_OpenFile(nullptr, At("w/x/y/out.txt").c_str(), "rb"));
}

TEST_F(FileUtil, ChineseNamesInGbkAndUtf8ReachTheSameFile) {
  // 中文/文件.txt: GBK D6D0 CEC4 / CEC4 BCFE (as iconv -t CP936 gives them).
  const std::string gbk = dir_.path() + "/\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt";
  const std::string utf8 = dir_.path() + "/中文/文件.txt";
  const std::wstring wide = Wide(dir_.path()) + L"/中文/文件.txt";

  ASSERT_TRUE(KDX_MKDir(gbk, false));
  EXPECT_TRUE(fs::is_directory(dir_.path() + "/中文"));
  FILE* stream = nullptr;
  ASSERT_TRUE(KDX_OpenFile(&stream, gbk.c_str(), "wb"));
  fputs("hello", stream);
  fclose(stream);
  EXPECT_EQ(ReadFile(utf8), "hello");

  EXPECT_TRUE(KDX_Exists(gbk.c_str()));
  EXPECT_TRUE(KDX_Exists(utf8.c_str()));
  EXPECT_TRUE(KDX_Exists(wide.c_str()));
  EXPECT_EQ(KDX_GetSize(gbk.c_str()), 5);
  EXPECT_EQ(KDX_GetSize(utf8.c_str()), 5);
  EXPECT_EQ(KDX_CheckFile(gbk.c_str()), 0);
  EXPECT_TRUE(KDX_IsSameFile(gbk.c_str(), utf8.c_str()));
  EXPECT_EQ(KDX_ReadAll(wide.c_str()), "hello");
  ASSERT_TRUE(KDX_OpenFile(&stream, utf8.c_str(), "rb"));
  char buffer[8] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof buffer, stream), 5u);
  fclose(stream);

  EXPECT_TRUE(KDX_DeleteFile(gbk.c_str()));
  EXPECT_FALSE(PathExists(utf8));
  EXPECT_TRUE(KDX_MKDir(utf8, true));
  EXPECT_TRUE(fs::is_directory(utf8));
  EXPECT_TRUE(KDX_DeleteFileEx(Wide(dir_.path() + "/中文").c_str()));
  EXPECT_FALSE(PathExists(dir_.path() + "/中文"));
}

}  // namespace
