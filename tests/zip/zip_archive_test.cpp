// Archive handles, the current writer of the compress exports, and KDX_UnZipToDir's containment.
#include "zip/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/zip.h"
#include "support/temp_dir.h"
#include "zip/zip_test_util.h"

namespace {

using namespace qv::zip;
using qvtest::ShellQuote;
using qvtest::TempDir;
using qvtest::Wide;

TEST(ZipArchive, HandlesAreCheckedForNullAndKind) {
  TempDir dir;
  void* writer = ZipWriterCreateFile(Wide(dir / "a.zip").c_str());
  ASSERT_TRUE(writer);
  qvtest::WriteFile(dir / "x", "x");
  void* reader_source = ZipWriterCreateFile(Wide(dir / "r.zip").c_str());
  ASSERT_EQ(ZipWriterAddFile(reader_source, L"x", Wide(dir / "x").c_str()), 0u);
  ASSERT_EQ(ZipWriterClose(reader_source), 0u);
  void* reader = ZipReaderOpenFile(Wide(dir / "r.zip").c_str());
  ASSERT_TRUE(reader);
  ZipEntryInfo info;
  for (void* handle : {static_cast<void*>(nullptr), writer}) {
    uint32_t expected = handle ? 0x00080000u : 0x00010000u;
    EXPECT_EQ(ZipReaderSetBaseDir(handle, L"/tmp"), expected);
    EXPECT_EQ(ZipReaderGetEntry(handle, -1, &info), expected);
    EXPECT_EQ(ZipReaderExtractToFile(handle, 0, L"x"), expected);
    EXPECT_EQ(ZipReaderClose(handle), expected);
  }
  for (void* handle : {static_cast<void*>(nullptr), reader}) {
    uint32_t expected = handle ? 0x00080000u : 0x00010000u;
    EXPECT_EQ(ZipWriterAddFile(handle, L"x", Wide(dir / "x").c_str()), expected);
    EXPECT_EQ(ZipWriterClose(handle), expected);
  }
  EXPECT_EQ(ZipReaderGetEntry(reader, -1, &info), 0u);
  EXPECT_EQ(info.index, 1);
  EXPECT_EQ(ZipReaderClose(reader), 0u);
  EXPECT_EQ(ZipWriterClose(writer), 0u);
  EXPECT_EQ(ZipReaderOpenFile(nullptr), nullptr);
  EXPECT_EQ(ZipWriterCreateFile(Wide(dir / "no/such/folder.zip").c_str()), nullptr);
}

TEST(ZipArchive, CompressExportsActOnlyOnTheCurrentWriter) {
  TempDir dir;
  qvtest::WriteFile(dir / "f.txt", "content");
  void* first = nullptr;
  KDX_InitCompressFile(&first, Wide(dir / "first.zip"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(KDX_AddCompressFile(first, L"in/first.txt", Wide(dir / "f.txt")));
  EXPECT_FALSE(KDX_AddCompressFile(first, L"missing", Wide(dir / "missing")));

  // A second init closes the first archive (its entry kept) and replaces the handle.
  void* second = nullptr;
  KDX_InitCompressFile(&second, Wide(dir / "second.zip"));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(KDX_AddCompressFile(first, L"late", Wide(dir / "f.txt")));
  EXPECT_FALSE(KDX_CloseCompressFile(first));
  EXPECT_TRUE(KDX_AddCompressFile(second, L"second.txt", Wide(dir / "f.txt")));
  EXPECT_TRUE(KDX_CloseCompressFile(second));
  EXPECT_FALSE(KDX_CloseCompressFile(second));
  EXPECT_FALSE(KDX_AddCompressFile(second, L"after", Wide(dir / "f.txt")));
  for (const char* zip : {"first.zip", "second.zip"}) {
    int status = -1;
    std::string out = qvtest::RunCommand("unzip -l " + ShellQuote(dir / zip), &status);
    EXPECT_EQ(status, 0) << out;
  }
  EXPECT_NE(qvtest::RunCommand("unzip -l " + ShellQuote(dir / "first.zip")).find("in/first.txt"), std::string::npos);

  // A new writer never answers to an old handle, wherever its record lands.
  void* third = nullptr;
  KDX_InitCompressFile(&third, Wide(dir / "third.zip"));
  EXPECT_NE(third, second);
  EXPECT_FALSE(KDX_AddCompressFile(second, L"x", Wide(dir / "f.txt")));
  EXPECT_TRUE(KDX_CloseCompressFile(third));

  void* failed = &dir;
  KDX_InitCompressFile(&failed, Wide(dir / "no/folder/x.zip"));
  EXPECT_EQ(failed, nullptr);
  EXPECT_FALSE(KDX_AddCompressFile(nullptr, L"x", Wide(dir / "f.txt")));
  EXPECT_FALSE(KDX_CloseCompressFile(nullptr));
}

TEST(ZipArchive, CurrentWriterIsSafeFromSeveralThreads) {
  TempDir dir;
  qvtest::WriteFile(dir / "f.txt", std::string(20000, 'q'));
  void* handle = nullptr;
  KDX_InitCompressFile(&handle, Wide(dir / "t.zip"));
  ASSERT_NE(handle, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> added{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (KDX_AddCompressFile(handle, L"t" + std::to_wstring(t) + L"/" + std::to_wstring(i), Wide(dir / "f.txt"))) ++added;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(added.load(), 80);
  EXPECT_TRUE(KDX_CloseCompressFile(handle));
  int status = -1;
  std::string out = qvtest::RunCommand("unzip -tq " + ShellQuote(dir / "t.zip"), &status);
  EXPECT_EQ(status, 0) << out;
}

// Builds an archive of (name, content) pairs with python3, names as UTF-8 bytes.
void MakeArchive(const TempDir& dir, const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
  for (const auto& e : entries) {
    script += "z.writestr(zipfile.ZipInfo(bytes.fromhex('";
    for (unsigned char c : e.first) { char b[3]; snprintf(b, 3, "%02x", c); script += b; }
    script += "').decode()), bytes.fromhex('";
    for (unsigned char c : e.second) { char b[3]; snprintf(b, 3, "%02x", c); script += b; }
    script += "'))\n";
  }
  script += "z.close()\n";
  int status = -1;
  std::string out = qvtest::Python(dir, script, ShellQuote(path), &status);
  ASSERT_EQ(status, 0) << out;
}

TEST(ZipArchive, UnzipResultCodes) {
  TempDir dir;
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "missing.zip").c_str(), nullptr, Wide(dir / "d1").c_str()), 10043);
  EXPECT_FALSE(qvtest::PathExists(dir / "d1"));
  EXPECT_EQ(KDX_UnZipToDir(nullptr, nullptr, Wide(dir / "d1").c_str()), 10043);
  qvtest::WriteFile(dir / "text.zip", "not an archive");
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "text.zip").c_str(), nullptr, Wide(dir / "d2").c_str()), 10049);
  EXPECT_TRUE(qvtest::PathExists(dir / "d2"));
  MakeArchive(dir, dir / "ok.zip", {{"a.txt", "a"}});
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "ok.zip").c_str(), nullptr, nullptr), 10011);
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "ok.zip").c_str(), nullptr, L""), 10011);
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "ok.zip").c_str(), nullptr, Wide(dir / "text.zip/sub").c_str()), 10011);
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "ok.zip").c_str(), nullptr, Wide(dir / "d3").c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(dir / "d3/a.txt"), "a");
  // An empty archive is walked as empty.
  void* w = ZipWriterCreateFile(Wide(dir / "empty.zip").c_str());
  ASSERT_EQ(ZipWriterClose(w), 0u);
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "empty.zip").c_str(), nullptr, Wide(dir / "d4").c_str()), 0);
}

TEST(ZipArchive, PrefixSelectsEntriesWithoutCaseAndSeparatorDifferences) {
  TempDir dir;
  MakeArchive(dir, dir / "p.zip", {{"docs/", ""}, {"docs/a.txt", "a"}, {"DOCS/sub/b.txt", "b"},
                                   {"docs\\c.txt", "c"}, {"other/d.txt", "d"}, {"docsx.txt", "x"}});
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "p.zip").c_str(), L"docs/", Wide(dir / "out").c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/a.txt"), "a");
  EXPECT_EQ(qvtest::ReadFile(dir / "out/sub/b.txt"), "b");
  EXPECT_EQ(qvtest::ReadFile(dir / "out/c.txt"), "c");
  EXPECT_FALSE(qvtest::PathExists(dir / "out/d.txt"));
  EXPECT_FALSE(qvtest::PathExists(dir / "out/other"));
  EXPECT_EQ(KDX_UnZipToDir(Wide(dir / "p.zip").c_str(), L"Docs", Wide(dir / "out2").c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(dir / "out2/a.txt"), "a");
  EXPECT_EQ(qvtest::ReadFile(dir / "out2/x.txt"), "x");  // "docsx.txt" less "docs"
}

TEST(ZipArchive, HostileNamesStayInsideTheDestination) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> entries = {
      {"../evil1", "1"}, {"..\\evil2", "2"}, {"a/../../evil3", "3"}, {"x/../../../in6", "6"},
      {"a/./../b/../../evil5", "5"}, {"sub\\..\\..\\evil6", "6"}, {"..", "7"}, {"a/..", "8"},
      {"/abs/in1", "A"}, {"C:\\drive\\in2", "B"}, {"\\\\server\\share\\in3", "C"},
      {"ok/../in4", "D"}, {"C:..\\evil9", "9"}, {"\\..\\evil10", "10"}, {"./in5", "E"}};
  MakeArchive(dir, dir / "h.zip", entries);
  ASSERT_EQ(::mkdir((dir / "root").c_str(), 0700), 0);
  ASSERT_EQ(KDX_UnZipToDir(Wide(dir / "h.zip").c_str(), nullptr, Wide(dir / "root/dest").c_str()), 0);
  std::string outside = qvtest::RunCommand("cd " + ShellQuote(dir.path()) + " && find . -path ./root/dest -prune -o -print | sort");
  EXPECT_EQ(outside, ".\n./h.zip\n./root\n./script.py\n");
  std::string inside = qvtest::RunCommand("cd " + ShellQuote(dir / "root/dest") + " && find . -type f | sort");
  // "x/../../../in6" is listed as "in6": the embedded parents are dropped with what precedes them.
  EXPECT_EQ(inside, "./abs/in1\n./drive/in2\n./in4\n./in5\n./in6\n./server/share/in3\n");

  struct Case {
    const wchar_t* name;
    bool contained;
    const wchar_t* target;
  } cases[] = {{L"../x", false, L""},       {L"a/../../x", false, L""}, {L"a\\..\\..\\x", false, L""},
               {L"a/../b", true, L"b"},     {L"//x", true, L"x"},       {L"Z:/x", true, L"x"},
               {L"d/", true, L"d/"},        {L"..", false, L""},        {L".", false, L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    std::wstring target;
    EXPECT_EQ(UnzipTarget(c.name, 0, &target), c.contained);
    if (c.contained) {
      EXPECT_EQ(target, c.target);
    }
  }
}

TEST(ZipArchive, LinksInsideTheDestinationAreNeverWrittenThrough) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "outside").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0700), 0);
  qvtest::WriteFile(dir / "outside/target.txt", "outside file");
  qvtest::WriteFile(dir / "outside/orig.txt", "hard linked");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "dest/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside/target.txt").c_str(), (dir / "dest/file-link").c_str()), 0);
  ASSERT_EQ(::link((dir / "outside/orig.txt").c_str(), (dir / "dest/hard").c_str()), 0);
  MakeArchive(dir, dir / "l.zip", {{"link/planted.txt", "planted"}, {"file-link", "replaced link"},
                                   {"hard", "replaced hard link"}, {"link/", ""}});
  ASSERT_EQ(KDX_UnZipToDir(Wide(dir / "l.zip").c_str(), nullptr, Wide(dir / "dest").c_str()), 0);
  EXPECT_FALSE(qvtest::PathExists(dir / "outside/planted.txt"));
  EXPECT_EQ(qvtest::ReadFile(dir / "outside/target.txt"), "outside file");
  EXPECT_EQ(qvtest::ReadFile(dir / "outside/orig.txt"), "hard linked");
  EXPECT_EQ(qvtest::ReadFile(dir / "dest/file-link"), "replaced link");
  EXPECT_EQ(qvtest::ReadFile(dir / "dest/hard"), "replaced hard link");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "dest/file-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(::lstat((dir / "dest/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Extracted files and the folders extraction makes take the caller's umask, as any new file
// does: files 0666, read-only entries 0444, folders 0777, each less the umask.
TEST(ZipArchive, ExtractionHonoursTheUmask) {
  TempDir dir;
  const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, mode in (('f.txt', 0o100644), ('ro.txt', 0o100444), ('x.sh', 0o100755),
                       ('d/', 0o40755), ('sub/deep/g.txt', 0o100600)):
        i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = mode << 16
        if name.endswith('/'): i.external_attr |= 0x10
        z.writestr(i, b'' if name.endswith('/') else name.encode())
)";
  int status = -1;
  std::string said = qvtest::Python(dir, script, ShellQuote(dir / "m.zip"), &status);
  ASSERT_EQ(status, 0) << said;
  const mode_t saved = ::umask(022);
  for (mode_t mask : {022, 077, 027, 002, 0}) {
    SCOPED_TRACE(mask);
    std::string out = dir / ("out" + std::to_string(mask)) + "/dest";
    ::umask(mask);
    long rc = KDX_UnZipToDir(Wide(dir / "m.zip").c_str(), nullptr, Wide(out).c_str());
    ::umask(022);
    ASSERT_EQ(rc, 0);
    struct Expect {
      const char* path;
      unsigned mode;
    } expected[] = {{"", 0777}, {"/f.txt", 0666}, {"/ro.txt", 0444}, {"/x.sh", 0666},
                    {"/d", 0777}, {"/sub", 0777}, {"/sub/deep", 0777}, {"/sub/deep/g.txt", 0666}};
    for (const Expect& e : expected) {
      struct stat st;
      ASSERT_EQ(::stat((out + e.path).c_str(), &st), 0) << e.path;
      EXPECT_EQ(st.st_mode & 07777, e.mode & ~mask) << e.path;
    }
    EXPECT_EQ(qvtest::ReadFile(out + "/ro.txt"), "ro.txt");
  }
  ::umask(saved);
}

}  // namespace
