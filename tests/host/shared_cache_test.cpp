// Tests of the shared-memory cache: block layout, writer and reader in one and in two processes,
// and blocks that are not the user's own.
#include "qvutils/shared_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/shared_cache.h"
#include "qvutils/code_page.h"

namespace {

// A block name of this test process alone, removed again when the test ends.
class SharedCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { ::shm_unlink(name_.c_str()); }
  bool Exists() const { return ::access(("/dev/shm" + name_).c_str(), F_OK) == 0; }
  std::string name_ = "/qvtest_cache_" + std::to_string(::getpid());
};

TEST(SharedCacheLayout, TextsEncodeAsUtf16LittleEndianWithinTheBlock) {
  struct Case {
    const char* why;
    std::wstring text;
    bool fits;
    size_t units;
  };
  const Case cases[] = {
      {"empty", L"", true, 0},
      {"ASCII", L"abc", true, 3},
      {"CJK", L"\x4e2d\x6587", true, 2},
      {"beyond the BMP takes a surrogate pair", L"\x1F600", true, 2},
      {"127 units fit", std::wstring(127, L'x'), true, 127},
      {"128 units do not", std::wstring(128, L'x'), false, 0},
      {"a pair that would make 128 units", std::wstring(126, L'x') + L"\x1F600", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    uint8_t block[qv::kCacheBlockSize];
    std::memset(block, 0xAA, sizeof block);
    ASSERT_EQ(qv::EncodeCacheBlock(c.text, block), c.fits);
    if (!c.fits) {
      EXPECT_EQ(block[0], 0xAA);  // untouched
      continue;
    }
    for (size_t i = 2 * c.units; i < sizeof block; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(qv::DecodeCacheBlock(block, sizeof block), c.text);
  }
  uint8_t pair[qv::kCacheBlockSize];
  ASSERT_TRUE(qv::EncodeCacheBlock(L"\x1F600", pair));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pair), 4), std::string("\x3D\xD8\x00\xDE", 4));
}

TEST(SharedCacheLayout, DecodingStopsAtTheNulOrTheEndAndMendsLoneSurrogates) {
  uint8_t full[qv::kCacheBlockSize];
  for (size_t i = 0; i < sizeof full; i += 2) full[i] = 'z', full[i + 1] = 0;
  EXPECT_EQ(qv::DecodeCacheBlock(full, sizeof full), std::wstring(128, L'z'));
  const uint8_t odd[] = {'a', 0, 'b'};
  EXPECT_EQ(qv::DecodeCacheBlock(odd, sizeof odd), L"a");
  const uint8_t lone[] = {0x00, 0xD8, 'a', 0, 0x00, 0xDC, 0, 0};
  EXPECT_EQ(qv::DecodeCacheBlock(lone, sizeof lone), L"\xFFFD" L"a\xFFFD");
  const uint8_t high_at_end[] = {0x00, 0xD8};
  EXPECT_EQ(qv::DecodeCacheBlock(high_at_end, sizeof high_at_end), L"\xFFFD");
}

TEST_F(SharedCacheTest, LaterShorterTextReplacesTheWholeTextAndTooLongTextIsRefused) {
  qv::CacheBlock writer(name_);
  qv::CacheBlock reader(name_);
  std::string text = "unchanged";
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(Exists()) << "a reader never makes the block";

  ASSERT_TRUE(writer.Write("abcdef"));
  ASSERT_TRUE(writer.Write("xy"));
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "xy");

  EXPECT_FALSE(writer.Write(std::string(128, 'q')));
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "xy");

  const std::string gbk = "\xD6\xD0\xCE\xC4";  // two CJK characters in code page 936
  ASSERT_TRUE(writer.Write(gbk));
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, gbk);

  ASSERT_TRUE(writer.Write(""));
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "");

  struct stat st;
  ASSERT_EQ(::stat(("/dev/shm" + name_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 256);
}

TEST_F(SharedCacheTest, TextOutlivesTheWriteCallButNotTheWritingProcess) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qv::CacheBlock writer(name_);
    char done = writer.Write("from the child") ? 'y' : 'n';
    (void)!::write(ready[1], &done, 1);
    char go;
    (void)!::read(release[0], &go, 1);
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ASSERT_EQ(done, 'y');
  qv::CacheBlock reader(name_);
  std::string text;
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "from the child");

  ASSERT_EQ(::write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(Exists()) << "the dead writer's block is removed";

  // A writer that comes after works on a fresh block.
  qv::CacheBlock writer(name_);
  ASSERT_TRUE(writer.Write("again"));
  ASSERT_TRUE(reader.Read(text));
  EXPECT_EQ(text, "again");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(SharedCacheTest, BlocksThatAreNotTheUsersOwnAreNeitherWrittenNorRead) {
  struct Case {
    const char* why;
    uid_t owner;
    mode_t mode;
    off_t size;
  };
  const Case cases[] = {
      {"squatted by another user", 12345, 0600, 256},
      {"open to others", ::geteuid(), 0606, 256},
      {"open to the group", ::geteuid(), 0660, 256},
      {"wrong size", ::geteuid(), 0600, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ::shm_unlink(name_.c_str());
    int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, c.size), 0);
    ASSERT_EQ(::write(fd, "s\0q\0", 4), 4);
    ASSERT_EQ(::fchmod(fd, c.mode), 0);
    if (c.owner != ::geteuid()) {
      if (::geteuid() != 0) {
        ::close(fd);
        continue;  // only root can hand an object to someone else
      }
      ASSERT_EQ(::fchown(fd, c.owner, c.owner), 0);
    }
    qv::CacheBlock writer(name_);
    EXPECT_FALSE(writer.Write("mine"));
    std::string text = "unchanged";
    EXPECT_FALSE(writer.Read(text));
    EXPECT_EQ(text, "unchanged");
    char first[4] = {};
    ASSERT_EQ(::pread(fd, first, 4, 0), 4);
    EXPECT_EQ(std::string(first, 4), std::string("s\0q\0", 4));
    ::close(fd);
  }
}

TEST(SharedCache, ExportedFunctionsUseTheUsersBlock) {
  std::string name = qv::UserCacheBlockName();
  EXPECT_EQ(name, "/CacheFileMappingName." + std::to_string(::geteuid()));
  ASSERT_TRUE(KDX_OpenCacheFileMapWrite("token-42"));
  std::string text;
  ASSERT_TRUE(KDX_OpenCacheFileMapRead(text));
  EXPECT_EQ(text, "token-42");
  EXPECT_FALSE(KDX_OpenCacheFileMapWrite(std::string(200, 'x')));
  ASSERT_TRUE(KDX_OpenCacheFileMapRead(text));
  EXPECT_EQ(text, "token-42");
}

}  // namespace
