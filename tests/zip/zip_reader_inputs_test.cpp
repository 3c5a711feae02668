// Archives as they arrive: files that are not archives, cut downloads, comments up to the
// longest, bytes in front of the archive; what the reader and KDX_UnZipToDir make of each.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/zip.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zip_test_util.h"

namespace {

using qv::zip::ZipReader;
using qvtest::ShellQuote;
using qvtest::TempDir;
using qvtest::Wide;

constexpr long long kModify = 1700000431;  // an odd second: a DOS time cannot hold it
constexpr long long kAccess = 1600000000;

// An Info-ZIP archive of a text (deflated) and a random file (stored by zip, it cannot shrink).
std::string InfoZipArchive(const TempDir& dir) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  std::error_code ec;
  std::filesystem::create_directories(dir / "src", ec);
  if (ec) {
    ADD_FAILURE() << "cannot make " << dir / "src" << ": " << ec.message();
    return std::string();
  }
  qvtest::WriteFileAt(dir / "src/t.txt", text, kModify, kAccess);
  qvtest::WriteFileAt(dir / "src/r.bin", qvtest::RandomBytes(3000, 2), kModify, kAccess);
  int status = -1;
  std::string said = qvtest::RunCommand("cd " + ShellQuote(dir / "src") + " && zip -q ../iz.zip t.txt r.bin 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  return qvtest::ReadFile(dir / "iz.zip");
}

// Regular files below root as "name size" lines.
std::string Listing(const std::string& root) {
  return qvtest::RunCommand("cd " + ShellQuote(root) + " && find . -type f -printf '%P %s\\n' | sort");
}

TEST(ZipReaderInputs, NotAnArchiveOrCutShortIsRefused) {
  TempDir dir;
  const std::string whole = InfoZipArchive(dir);
  ASSERT_GE(whole.size(), 22u);
  const size_t end = whole.size() - 22;
  ASSERT_EQ(whole.compare(end, 4, "PK\5\6"), 0);
  auto cut = [&](size_t into) { return whole.substr(0, end + into); };
  std::string far = whole;
  far.replace(end + 16, 4, std::string("\0\xff\xff\x7f", 4));  // the directory's offset: past the file
  std::string signatures;
  while (signatures.size() < 70 * 1024) signatures += "PK\5\6";
  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"the 5 bytes xPK\\5\\6", std::string("xPK\5\6", 5)},
      {"cut 4 bytes into the end record", cut(4)},
      {"cut 5 bytes into the end record", cut(5)},
      {"cut 6 bytes into the end record", cut(6)},
      {"cut 7 bytes into the end record", cut(7)},
      {"cut 8 bytes into the end record", cut(8)},
      {"cut 16 bytes into the end record", cut(16)},
      {"cut 21 bytes into the end record", cut(21)},
      {"cut inside the central directory", whole.substr(0, end - 10)},
      {"70 KiB of end-record signatures", signatures},
      {"a central directory outside the file", far},
      {"an empty file", ""},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string zip = dir / ("bad" + std::to_string(k) + ".zip");
    std::string out = dir / ("out" + std::to_string(k++));
    qvtest::WriteFile(zip, c.bytes);
    std::unique_ptr<ZipReader> reader;
    EXPECT_EQ(ZipReader::Open(zip, &reader), 0x00000200u);
    EXPECT_EQ(KDX_UnZipToDir(Wide(zip).c_str(), nullptr, Wide(out).c_str()), 10049);
    EXPECT_TRUE(qvtest::PathExists(out));
    EXPECT_EQ(Listing(out), "");
  }
  // The whole archive, beside them, extracts.
  qvtest::WriteFile(dir / "whole.zip", whole);
  ASSERT_EQ(KDX_UnZipToDir(Wide(dir / "whole.zip").c_str(), nullptr, Wide(dir / "whole").c_str()), 0);
  EXPECT_EQ(Listing(dir / "whole"), "r.bin 3000\nt.txt " + std::to_string(qvtest::ReadFile(dir / "src/t.txt").size()) + "\n");
}

TEST(ZipReaderInputs, CommentsUpToTheLongestOpen) {
  TempDir dir;
  const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    i = zipfile.ZipInfo('a.txt'); i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, b'comment case ' * 50)
    z.comment = b'c' * int(sys.argv[2])
)";
  for (int length : {0, 1000, 65513, 65514, 65520, 65534, 65535}) {
    SCOPED_TRACE(length);
    std::string zip = dir / ("c" + std::to_string(length) + ".zip");
    int status = -1;
    std::string said = qvtest::Python(dir, script, ShellQuote(zip) + " " + std::to_string(length), &status);
    ASSERT_EQ(status, 0) << said;
    said = qvtest::RunCommand("unzip -tq " + ShellQuote(zip) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;  // a valid archive for Info-ZIP too
    std::string out = dir / ("out" + std::to_string(length));
    ASSERT_EQ(KDX_UnZipToDir(Wide(zip).c_str(), nullptr, Wide(out).c_str()), 0);
    EXPECT_EQ(Listing(out), "a.txt 650\n");
  }
}

// Bytes in front of an archive (a self-extractor's stub): Info-ZIP's "zip -A" adjusts the
// offsets to count them; a stub simply put in front leaves them counting from the archive's own
// start. Either way the entries keep their data and their times from the "UT" block.
TEST(ZipReaderInputs, BytesInFrontWithAndWithoutAdjustedOffsets) {
  TempDir dir;
  const std::string archive = InfoZipArchive(dir);
  std::string stub = "#!/bin/sh\necho self-extractor\nexit 0\n";
  stub += std::string(4096 - stub.size(), '\0');
  qvtest::WriteFile(dir / "plain.zip", archive);
  qvtest::WriteFile(dir / "stub.zip", stub + archive);
  qvtest::WriteFile(dir / "adjusted.zip", stub + archive);
  int status = -1;
  std::string said = qvtest::RunCommand("zip -qA " + ShellQuote(dir / "adjusted.zip") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  ASSERT_NE(qvtest::ReadFile(dir / "adjusted.zip"), qvtest::ReadFile(dir / "stub.zip"));
  const std::string text = qvtest::ReadFile(dir / "src/t.txt");
  for (const char* name : {"plain.zip", "stub.zip", "adjusted.zip"}) {
    SCOPED_TRACE(name);
    std::string out = dir / (std::string("out-") + name);
    ASSERT_EQ(KDX_UnZipToDir(Wide(dir / name).c_str(), nullptr, Wide(out).c_str()), 0);
    for (const char* file : {"/t.txt", "/r.bin"}) {  // before reading them changes the access time
      struct stat st;
      ASSERT_EQ(::stat((out + file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, kModify) << file;
      EXPECT_EQ(st.st_atime, kAccess) << file;
    }
    EXPECT_EQ(qvtest::ReadFile(out + "/t.txt"), text);
    EXPECT_EQ(qvtest::ReadFile(out + "/r.bin"), qvtest::ReadFile(dir / "src/r.bin"));
    std::unique_ptr<ZipReader> reader;
    ASSERT_EQ(ZipReader::Open(dir / name, &reader), 0u);
    qv::zip::ZipEntryInfo info;
    ASSERT_EQ(reader->GetEntry(0, &info), 0u);
    EXPECT_EQ(qv::zip::UnixFromFileTime(info.modification_time), kModify);
    EXPECT_EQ(qv::zip::UnixFromFileTime(info.access_time), kAccess);
  }
}

TEST(ZipReaderInputs, EndRecordSearchOnPlainBytes) {
  const std::string record = std::string("PK\5\6", 4) + std::string(18, '\0');
  struct Case {
    const char* why;
    std::string tail;
    int64_t at;
  } cases[] = {
      {"the record alone", record, 0},
      {"after other bytes", "abc" + record, 3},
      {"with a comment", "ab" + record + "comment", 2},
      {"the last of two", record + record, 22},
      {"a signature in the last 21 bytes is no record", record + std::string("PK\5\6", 4), 0},
      {"a record one byte short", record.substr(0, 21), -1},
      {"nothing", std::string(100, 'x'), -1},
      {"too short for any record", "PK\5\6", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::zip::FindEndRecord(c.tail), c.at);
  }
}

}  // namespace
