// Zip writer: archives checked by unzip -t, zipinfo and python3's zipfile; headers, limits, errors.
#include "zip/zip_writer.h"

#include <csignal>
#include <sstream>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "zip/zip_format.h"
#include "zip/zip_test_util.h"

namespace {

using qv::zip::ZipWriter;
using qvtest::TempDir;

// The second is odd, which separates the two clocks of an entry: DOS times count in steps of two
// seconds and read back as 22:20:30, while the UT block keeps 22:20:31.
constexpr long long kWhen = 1700000431;  // 2023-11-14 22:20:31 UTC

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed Create
// therefore still returns, possibly with a null pointer, and a caller must check that before using
// the writer.
std::unique_ptr<ZipWriter> NewWriter(const std::string& path) {
  std::unique_ptr<ZipWriter> writer;
  EXPECT_EQ(ZipWriter::Create(path, 0600, &writer), 0u);
  return writer;
}

// Reads an archive with python3's zipfile: one line per entry "name|method|flag|crc|csize|size|
// external|date|extra-hex|sha of content", after testzip()'s verdict.
const char* kDescribe = R"(
import sys, zipfile, hashlib
z = zipfile.ZipFile(sys.argv[1])
print("testzip", z.testzip())
for i in z.infolist():
    data = z.read(i)
    name = i.orig_filename.encode('cp437' if not i.flag_bits & 0x800 else 'utf-8', 'surrogateescape')
    print(name.hex(), i.compress_type, i.flag_bits, "%08x" % i.CRC, i.compress_size, i.file_size,
          "%08x" % i.external_attr, "%04d-%02d-%02dT%02d:%02d:%02d" % i.date_time, i.extra.hex(),
          hashlib.sha256(data).hexdigest(), i.create_system, i.header_offset)
)";

// Seven entries from four sources go through one writer, then three independent readers judge the
// result. The rows parsed from python's output keep the order of the AddFile calls, so rows[n] is
// the entry of call n, counted from 0.
TEST(ZipWriter, ArchivePassesUnzipZipinfoAndPython) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "2024-05-01 12:00:00 [info] line " + std::to_string(i % 37) + "\n";
  std::string random = qvtest::RandomBytes(70000, 7);
  // Access and modification times differ, but the central directory carries just the latter; the
  // local header test is where the access time shows up.
  qvtest::WriteFileAt(dir / "log.txt", text, kWhen, kWhen - 100);
  qvtest::WriteFileAt(dir / "blob.gz", random, kWhen, kWhen);
  qvtest::WriteFileAt(dir / "empty", "", kWhen, kWhen);
  qvtest::WriteFileAt(dir / "random.bin", random, kWhen, kWhen);

  auto writer = NewWriter(dir / "out.zip");
  ASSERT_TRUE(writer);
  // The backslash has to come out as a forward slash, the separator zip uses; zipinfo's listing
  // and the hex name in rows[0] both check it.
  EXPECT_EQ(writer->AddFile(L"logs\\log.txt", dir / "log.txt"), 0u);
  EXPECT_EQ(writer->AddFile(L"blob.gz", dir / "blob.gz"), 0u);
  EXPECT_EQ(writer->AddFile(L"empty", dir / "empty"), 0u);
  // The same empty source under a .zip name: the method follows the entry name, so rows[2] is
  // deflated and rows[3] stored.
  EXPECT_EQ(writer->AddFile(L"empty.zip", dir / "empty"), 0u);
  EXPECT_EQ(writer->AddFile(L"random.bin", dir / "random.bin"), 0u);
  EXPECT_EQ(writer->AddFile(L"\u4e2d\u6587.txt", dir / "log.txt"), 0u);
  EXPECT_EQ(writer->AddFile(L"random.bin", dir / "random.bin"), 0u);  // duplicates are allowed
  EXPECT_EQ(writer->Close(), 0u);

  int status = -1;
  std::string test = qvtest::RunCommand("unzip -t " + qvtest::ShellQuote(dir / "out.zip") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << test;
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;

  std::string info = qvtest::RunCommand("zipinfo -l " + qvtest::ShellQuote(dir / "out.zip") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  // zipinfo takes the X (maximum compression) from flag bit 1, the same bit that gives the flag
  // value 2 in rows[0].
  EXPECT_NE(info.find("defX") , std::string::npos) << info;
  EXPECT_NE(info.find("stor"), std::string::npos) << info;
  EXPECT_NE(info.find("-rw-a--     2.3 ntf"), std::string::npos) << info;
  EXPECT_NE(info.find("logs/log.txt"), std::string::npos) << info;
  std::string verbose = qvtest::RunCommand("zipinfo -v " + qvtest::ShellQuote(dir / "out.zip") + " 2>&1");
  // Without a data descriptor after the data, CRC and sizes must stand in the local header itself.
  EXPECT_EQ(verbose.find("extended local header:                          yes"), std::string::npos);
  EXPECT_NE(verbose.find("(UT extra field modtime): 2023 Nov 14 22:20:31 UTC"), std::string::npos) << verbose;
  // These are the upper three bytes of the external attributes 0x81800020: 0x8180 is a regular
  // file with mode 0600. The low byte, 0x20, is the DOS archive bit checked next.
  EXPECT_NE(verbose.find("non-MSDOS external file attributes:             818000 hex"), std::string::npos);
  EXPECT_NE(verbose.find("MS-DOS file attributes (20 hex):                arc"), std::string::npos);
  // Five bytes are the flags byte plus one 32-bit time.
  EXPECT_NE(verbose.find("subfield with ID 0x5455 (universal time) and 5 data bytes"), std::string::npos);
  std::string described = qvtest::Python(dir, kDescribe, qvtest::ShellQuote(dir / "out.zip"), &status);
  ASSERT_EQ(status, 0) << described;
  std::istringstream lines(described);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "testzip None");
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    // Splitting on white space works because the script prints names and extra fields in hex and
    // joins date and time with a T. An entry without an extra field would shift the later columns
    // by one.
    for (std::string f; fields >> f;) row.push_back(f);
    rows.push_back(row);
  }
  // This must stay an ASSERT, since the checks below index rows up to 6.
  ASSERT_EQ(rows.size(), 7u);
  std::string text_sha = qvtest::RunCommand("sha256sum " + qvtest::ShellQuote(dir / "log.txt")).substr(0, 64);
  // name hex, method, flag, ..., external, date, extra, sha
  EXPECT_EQ(rows[0][0], "6c6f67732f6c6f672e747874");  // logs/log.txt
  EXPECT_EQ(rows[0][1], "8");
  EXPECT_EQ(rows[0][2], "2");
  EXPECT_EQ(rows[0][6], "81800020");
  EXPECT_EQ(rows[0][7], "2023-11-14T22:20:30");
  // "UT", size 5, flags 7, modification time (the central form python reports).
  EXPECT_EQ(rows[0][8], "55540500" "07" "aff25365");
  EXPECT_EQ(rows[0][9], text_sha);
  EXPECT_EQ(rows[0][10], "11");
  EXPECT_EQ(rows[1][1], "0");  // .gz stored
  EXPECT_EQ(rows[1][2], "0");
  EXPECT_EQ(rows[2][1], "8");  // empty deflated: the empty stream
  EXPECT_EQ(rows[2][3], "00000000");
  // A deflate stream with no content still takes two bytes, whereas the stored empty entry takes
  // none.
  EXPECT_EQ(rows[2][4], "2");
  EXPECT_EQ(rows[3][1], "0");  // empty stored
  EXPECT_EQ(rows[3][4], "0");
  EXPECT_EQ(rows[5][0], "d6d0cec42e747874");  // code page 936 bytes, no UTF-8 flag
  EXPECT_EQ(rows[5][2], "2");
  EXPECT_EQ(rows[4][9], rows[6][9]);
}

// The exact bytes of a one-entry archive: local header with its UT block, data, central header,
// end record pointing at it.
TEST(ZipWriter, HeaderFieldsAndEndRecordLayout) {
  TempDir dir;
  qvtest::WriteFileAt(dir / "a.txt", "aaa", kWhen, kWhen - 1);
  auto writer = NewWriter(dir / "one.zip");
  ASSERT_EQ(writer->AddFile(L"a.txt", dir / "a.txt"), 0u);
  ASSERT_EQ(writer->Close(), 0u);
  std::string zip = qvtest::ReadFile(dir / "one.zip");
  // The explicit length keeps the embedded zero bytes. After the signature come version 20, flags
  // 2 and method 8, all little-endian.
  const std::string local = std::string("PK\3\4\x14\0\2\0\x08\0", 10);
  ASSERT_GE(zip.size(), 30u);
  EXPECT_EQ(zip.substr(0, 10), local);
  auto u16 = [&](size_t at) { return qv::zip::Get16(reinterpret_cast<const unsigned char*>(zip.data()) + at); };
  auto u32 = [&](size_t at) { return qv::zip::Get32(reinterpret_cast<const unsigned char*>(zip.data()) + at); };
  EXPECT_EQ(u32(14), crc32(0, reinterpret_cast<const Bytef*>("aaa"), 3));
  uint32_t csize = u32(18);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(u16(26), 5u);
  // The local UT block takes 17 bytes: 4 for ID and size, 1 for flags, and 3 times of 4 bytes. Its
  // size field is thus 13 (0x0d), and flags 7 announce modification, access and creation time in
  // that order.
  EXPECT_EQ(u16(28), 17u);
  EXPECT_EQ(zip.substr(35, 5), std::string("UT\x0d\0\x07", 5));
  // The block starts at 30 + 5 = 35 and its times at 40. kWhen is 0x6553F2AF, stored as AF F2 53
  // 65.
  EXPECT_EQ(u32(40), uint32_t(kWhen));
  EXPECT_EQ(u32(44), uint32_t(kWhen - 1));
  size_t central = 30 + 5 + 17 + csize;
  EXPECT_EQ(u32(central), 0x02014B50u);
  // High byte 0x0B is host system 11 (NTFS) and low byte 0x17 is 23, which zipinfo prints as 2.3.
  EXPECT_EQ(u16(central + 4), 0x0B17u);
  EXPECT_EQ(u16(central + 8), 2u);
  // The central UT block is shorter than the local one: 4 + 1 + 4 bytes, still with flags 7 but
  // with the modification time alone.
  EXPECT_EQ(u16(central + 30), 9u);
  EXPECT_EQ(u32(central + 42), 0u);
  size_t end = central + 46 + 5 + 9;
  // Exact equality proves that nothing precedes, separates or follows the parts, and that the end
  // record has no archive comment.
  ASSERT_EQ(zip.size(), end + 22);
  EXPECT_EQ(u32(end), 0x06054B50u);
  EXPECT_EQ(u16(end + 10), 1u);
  EXPECT_EQ(u32(end + 12), 46u + 5 + 9);
  EXPECT_EQ(u32(end + 16), central);
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  TempDir dir;
  auto writer = NewWriter(dir / "empty.zip");
  ASSERT_EQ(writer->Close(), 0u);
  EXPECT_EQ(writer->Close(), 0u);  // the directory is written once
  EXPECT_EQ(qvtest::ReadFile(dir / "empty.zip"), std::string("PK\5\6", 4) + std::string(18, '\0'));
  struct stat st;
  ASSERT_EQ(::stat((dir / "empty.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The match ignores case and looks at the last suffix of the last path component: "a.zip.bak" and
// "dir.zip/file" don't count, but a bare ".zip" does.
TEST(ZipWriter, StoredSuffixes) {
  struct Case {
    const wchar_t* name;
    bool stored;
  } cases[] = {{L"a.ZIP", true}, {L"a.tar.gz", true}, {L"x.Z", true}, {L".zip", true},
               {L"a.TgZ", true}, {L"a.arj", true}, {L"a.zip.bak", false}, {L"noDot", false},
               {L"dir.zip/file", false}, {L"a.gzip", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    EXPECT_EQ(qv::zip::IsStoredSuffix(c.name), c.stored);
  }
}

TEST(ZipWriter, DosTimesAreUtcAndClamped) {
  struct Case {
    long long seconds;
    uint32_t date, time;
  } cases[] = {
      {1700000431, ((2023 - 1980) << 9) | (11 << 5) | 14, (22 << 11) | (20 << 5) | 15},
      {0, (0 << 9) | (1 << 5) | 1, 0},                                    // before 1980
      {7258118400LL, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // 2200
      {951782400, ((2000 - 1980) << 9) | (2 << 5) | 29, 0},               // leap day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // The date is the high half: years since 1980 from bit 9, month from bit 5, then the day. The
    // time halves the seconds, so 31 becomes 15. Times outside the range clamp to 1980-01-01
    // 00:00:00 or 2107-12-31 23:59:58.
    uint32_t stamp = qv::zip::DosTimestampFromUnix(c.seconds);
    EXPECT_EQ(stamp >> 16, c.date);
    EXPECT_EQ(stamp & 0xFFFF, c.time);
  }
}

TEST(ZipWriter, AttributesOfReadOnlyAndExecutableSources) {
  TempDir dir;
  qvtest::WriteFile(dir / "ro", "x");
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
  qvtest::WriteFile(dir / "tool", "#!/bin/sh\n");
  ASSERT_EQ(::chmod((dir / "tool").c_str(), 0755), 0);
  // The smallest PE shape: "MZ" at the start, and at 0x3C the offset (0x40) of the "PE" signature.
  std::string pe(0x80, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x40;
  pe.replace(0x40, 4, std::string("PE\0\0", 4));
  qvtest::WriteFile(dir / "setup.exe", pe);
  ASSERT_EQ(::chmod((dir / "setup.exe").c_str(), 0644), 0);
  auto writer = NewWriter(dir / "a.zip");
  EXPECT_EQ(writer->AddFile(L"ro", dir / "ro"), 0u);
  EXPECT_EQ(writer->AddFile(L"tool", dir / "tool"), 0u);
  EXPECT_EQ(writer->AddFile(L"setup.exe", dir / "setup.exe"), 0u);
  ASSERT_EQ(writer->Close(), 0u);
  std::string out = qvtest::Python(dir, "import sys,zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): print('%08x' % i.external_attr)\n",
                                   qvtest::ShellQuote(dir / "a.zip"));
  // Modes come out reduced to the owner's bits: 0444 gives 0x8100 (0400) plus the DOS read-only
  // bit 1, and 0755 gives 0x81c0 (0700). The PE file gets 0700 as well, although its source has no
  // execute bit.
  EXPECT_EQ(out, "81000021\n81c00020\n81c00020\n");
}

// Every refusal has its code and leaves the archive writable and valid.
TEST(ZipWriter, RefusedSourcesAndNames) {
  TempDir dir;
  qvtest::WriteFile(dir / "ok.txt", "ok");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  // Code page 936 takes two bytes for this character, so 129 of them make 258 bytes and 130 make
  // 260. The limit therefore applies to the encoded bytes and not just to the character count.
  std::wstring gbk_fits(129, L'\u4e2d'), gbk_too_long(130, L'\u4e2d');
  struct Case {
    const char* why;
    std::wstring name;
    std::string source;
    uint32_t code;
  } cases[] = {
      {"empty name", L"", dir / "ok.txt", 0x00010000},
      {"260 characters", std::wstring(260, L'n'), dir / "ok.txt", 0x00010000},
      {"936 form of 260 bytes", gbk_too_long, dir / "ok.txt", 0x00010000},
      {"936 form of 258 bytes", gbk_fits, dir / "ok.txt", 0},
      {"missing source", L"m", dir / "missing", 0x00000200},
      {"FIFO (must not block)", L"f", dir / "fifo", 0x00000200},
      {"folder", L"d", dir / "folder", 0x00000200},
      {"the archive itself", L"self", dir / "a.zip", 0x00000200},
      {"read error", L"mem", "/proc/self/mem", 0x00000400},
      {"after the failures", L"ok.txt", dir / "ok.txt", 0},
  };
  auto writer = NewWriter(dir / "a.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The cases share one writer and their order matters: the last one shows that entries can
    // still be added after the refusals. Reading /proc/self/mem opens normally but fails at offset
    // 0, which is unmapped, hence 0x400 and not the 0x200 of a source that can't be used.
    EXPECT_EQ(writer->AddFile(c.name, c.source), c.code);
  }
  ASSERT_EQ(writer->Close(), 0u);
  int status = -1;
  std::string out = qvtest::Python(dir, "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nprint(z.testzip(), [len(i.filename) for i in z.infolist()])\n",
                                   qvtest::ShellQuote(dir / "a.zip"), &status);
  // Python decodes names without the UTF-8 flag as code page 437, one character per byte, so 258
  // is the byte length. Two lengths mean that no refused source left an entry behind.
  EXPECT_EQ(out, "None [258, 6]\n");
}

TEST(ZipWriter, NoZip64SourceOf4GiBIsRefusedBeforeWriting) {
  TempDir dir;
  int fd = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 0x100000000 is one more than a 32-bit size field can hold.
  ASSERT_EQ(::ftruncate(fd, 0x100000000LL), 0);  // sparse
  ::close(fd);
  auto writer = NewWriter(dir / "a.zip");
  EXPECT_EQ(writer->AddFile(L"big", dir / "big"), 0x00000400u);
  ASSERT_EQ(writer->Close(), 0u);
  // 22 bytes are the end record alone, so the refused entry left no header or data.
  EXPECT_EQ(qvtest::ReadFile(dir / "a.zip").size(), 22u);
}

TEST(ZipWriter, NoZip64The65536thEntryIsRefused) {
  TempDir dir;
  qvtest::WriteFile(dir / "e.gz", "");
  auto writer = NewWriter(dir / "a.zip");
  // The end record counts entries in 16 bits, so 65535 is the last count that fits. ASSERT stops
  // the loop at the first failure.
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(writer->AddFile(L"e.gz", dir / "e.gz"), 0u) << i;
  EXPECT_EQ(writer->AddFile(L"e.gz", dir / "e.gz"), 0x00000400u);
  ASSERT_EQ(writer->Close(), 0u);
  std::string out = qvtest::Python(dir, "import sys,zipfile\nprint(len(zipfile.ZipFile(sys.argv[1]).infolist()))\n",
                                   qvtest::ShellQuote(dir / "a.zip"));
  EXPECT_EQ(out, "65535\n");
}

// A write that the file system refuses (the file-size limit) fails the entry with 0x400.
TEST(ZipWriter, WriteFailureOfTheArchive) {
  TempDir dir;
  // The source must be written before the limit is set, as its 200000 bytes exceed it too.
  qvtest::WriteFile(dir / "r.bin", qvtest::RandomBytes(200000, 3));
  auto writer = NewWriter(dir / "a.zip");
  // By default SIGXFSZ would kill the test process; when it is ignored, the write fails with an
  // error that the writer can report.
  ASSERT_EQ(std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR, false);
  struct rlimit limit = {50000, 50000};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  EXPECT_EQ(writer->AddFile(L"r.bin", dir / "r.bin"), 0x00000400u);
  // The .gz name sends the same bytes through the stored path, where the call above used deflate.
  EXPECT_EQ(writer->AddFile(L"r.gz", dir / "r.bin"), 0x00000400u);
}

TEST(ZipWriter, ArchiveHeldByAnotherWriterIsNotReplaced) {
  TempDir dir;
  auto first = NewWriter(dir / "a.zip");
  qvtest::WriteFile(dir / "x", "x");
  ASSERT_EQ(first->AddFile(L"x", dir / "x"), 0u);
  std::unique_ptr<ZipWriter> second;
  // The refused Create must also leave the file's content alone: the first writer still has an
  // unfinished entry list, and unzip checks its archive after Close.
  EXPECT_EQ(ZipWriter::Create(dir / "a.zip", 0600, &second), 0x00000200u);
  EXPECT_EQ(ZipWriter::Create(dir / "folder-missing/a.zip", 0600, &second), 0x00000200u);
  EXPECT_FALSE(second);
  ASSERT_EQ(first->Close(), 0u);
  int status = -1;
  qvtest::RunCommand("unzip -tq " + qvtest::ShellQuote(dir / "a.zip"), &status);
  EXPECT_EQ(status, 0);
}

}  // namespace
