// Zip reader: archives of Info-ZIP zip, python3 and the writer read back byte for byte; names,
// attributes, times; refused entries leave no file.
#include "zip/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "zip/zip_format.h"
#include "zip/zip_test_util.h"
#include "zip/zip_writer.h"

namespace {

using qv::zip::ZipEntryInfo;
using qv::zip::ZipReader;
using qvtest::ShellQuote;
using qvtest::TempDir;

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return from a function with a
// result. A failed open therefore still returns, possibly with a null pointer, so callers check it
// with ASSERT_TRUE before they use it.
std::unique_ptr<ZipReader> OpenReader(const std::string& path) {
  std::unique_ptr<ZipReader> reader;
  EXPECT_EQ(ZipReader::Open(path, &reader), 0u) << path;
  return reader;
}

// Encodes one to three bytes per character, so input has to stay at or below U+FFFF. U+4E2D
// becomes E4 B8 AD: 0xE0 | 4, 0x80 | 0x38, 0x80 | 0x2D.
std::string Utf8(const wchar_t* wide) {
  std::string out;
  for (; *wide; ++wide) {
    char32_t c = static_cast<char32_t>(*wide);
    if (c < 0x80) out += char(c);
    else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
    else { out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
  }
  return out;
}

// Extracts every entry under its listed name below out; returns "name:size" lines.
std::string ExtractAll(ZipReader& reader, const std::string& out) {
  // Wide widens byte by byte without decoding, so the path of the output folder must be plain
  // ASCII.
  reader.SetBaseDir(qvtest::Wide(out));
  ZipEntryInfo info;
  // Index -1 asks about the archive as a whole; info.index then holds the number of entries and
  // bounds the loop below.
  EXPECT_EQ(reader.GetEntry(-1, &info), 0u);
  std::string listing;
  for (int i = 0; i < info.index; ++i) {
    ZipEntryInfo entry;
    EXPECT_EQ(reader.GetEntry(i, &entry), 0u) << i;
    // EXPECT lets the loop go on after a failed entry, so one run reports every entry that fails.
    // Folder entries go through the same call as files.
    EXPECT_EQ(reader.ExtractToFile(i, entry.name), 0u) << Utf8(entry.name);
    // A line is the name, followed by " dir" when attribute bit 0x10 (directory) is set.
    listing += Utf8(entry.name) + ((entry.attributes & 0x10) ? " dir" : "") + "\n";
  }
  return listing;
}

TEST(ZipReader, InfoZipArchiveReadsBackByteForByte) {
  TempDir dir;
  // Random bytes hardly compress, while the numbered text lines below compress well, so the two
  // files put different loads on the decoder.
  std::string big = qvtest::RandomBytes(300000, 11);
  ASSERT_EQ(::mkdir((dir / "src").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "src/sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "src/emptydir").c_str(), 0700), 0);
  qvtest::WriteFile(dir / "src/sub/big.bin", big);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  qvtest::WriteFile(dir / "src/text.txt", text);
  qvtest::WriteFile(dir / "src/empty", "");
  int status = -1;
  // Running zip inside src keeps the stored names relative to it. With -O the second run writes
  // its result to stored.zip and leaves infozip.zip as the first run made it; && makes status
  // cover both.
  qvtest::RunCommand("cd " + ShellQuote(dir / "src") + " && zip -qr ../infozip.zip . && zip -q0 ../infozip.zip text.txt -O ../stored.zip", &status);
  ASSERT_EQ(status, 0);
  auto reader = OpenReader(dir / "infozip.zip");
  ASSERT_TRUE(reader);
  std::string listing = ExtractAll(*reader, dir / "out");
  EXPECT_NE(listing.find("emptydir/ dir"), std::string::npos) << listing;
  EXPECT_EQ(qvtest::ReadFile(dir / "out/sub/big.bin"), big);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/text.txt"), text);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/empty"), "");
  // Nothing lies inside emptydir, so only the extraction of its own entry can have made this
  // folder.
  struct stat st;
  ASSERT_EQ(::stat((dir / "out/emptydir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The times must agree to the second. The DOS time of a zip record counts in steps of two
  // seconds and could not give back an odd one.
  struct stat source;
  ASSERT_EQ(::stat((dir / "src/text.txt").c_str(), &source), 0);
  ASSERT_EQ(::stat((dir / "out/text.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, source.st_mtime);  // from the UT block
}

const char* kPythonArchive = R"(
import sys, zipfile
out = sys.argv[1]
with zipfile.ZipFile(out, 'w') as z:
    z.writestr(zipfile.ZipInfo('stored.txt'), b'stored bytes')
    i = zipfile.ZipInfo('deflated.txt'); i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, b'deflated ' * 1000)
    z.writestr(zipfile.ZipInfo('\u4e2d\u6587-utf8.txt'), b'utf8 flag')     # python sets 0x800
    z.writestr(zipfile.ZipInfo('XXXX-gbk.txt'), b'gbk name')               # renamed below
    i = zipfile.ZipInfo('plain/'); i.external_attr = 0                     # no directory bit
    z.writestr(i, b'')
    z.writestr(zipfile.ZipInfo('plain/inner.txt'), b'inner')
data = open(out, 'rb').read().replace(b'XXXX-gbk.txt', '\u4e2d\u6587-gbk.txt'.encode('gbk'))
open(out, 'wb').write(data)
)";

TEST(ZipReader, PythonArchiveReadsBackWithBothNameEncodings) {
  TempDir dir;
  int status = -1;
  std::string out = qvtest::Python(dir, kPythonArchive, ShellQuote(dir / "py.zip"), &status);
  ASSERT_EQ(status, 0) << out;
  auto reader = OpenReader(dir / "py.zip");
  ASSERT_TRUE(reader);
  std::string listing = ExtractAll(*reader, dir / "out");
  // The exact comparison also fixes the order, which is that of the archive's directory. "plain/"
  // has no directory attribute, yet it must be listed as a folder because of its trailing slash.
  EXPECT_EQ(listing, "stored.txt\ndeflated.txt\n\u4e2d\u6587-utf8.txt\n\u4e2d\u6587-gbk.txt\nplain/ dir\nplain/inner.txt\n");
  EXPECT_EQ(qvtest::ReadFile(dir / "out/stored.txt"), "stored bytes");
  std::string deflated;
  for (int i = 0; i < 1000; ++i) deflated += "deflated ";
  EXPECT_EQ(qvtest::ReadFile(dir / "out/deflated.txt"), deflated);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/\u4e2d\u6587-utf8.txt"), "utf8 flag");
  EXPECT_EQ(qvtest::ReadFile(dir / "out/\u4e2d\u6587-gbk.txt"), "gbk name");
  // This file can exist only if "plain/" was made as a folder and not as an empty file.
  EXPECT_EQ(qvtest::ReadFile(dir / "out/plain/inner.txt"), "inner");
}

TEST(ZipReader, WriterArchiveRoundTripsGbkNamesTimesAndAttributes) {
  TempDir dir;
  std::string data = qvtest::RandomBytes(50000, 5) + std::string(50000, 'z');
  // The modification time is an odd number of seconds, which the two-second DOS time cannot hold,
  // so the checks below pass only if a finer time is stored and read.
  qvtest::WriteFileAt(dir / "src.bin", data, 1700000431, 1600000000);
  qvtest::WriteFile(dir / "ro.txt", "read only");
  ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
  {
    // The inner scope destroys the writer before the archive is opened for reading, and Close is
    // called explicitly so that its result can be checked.
    std::unique_ptr<qv::zip::ZipWriter> writer;
    ASSERT_EQ(qv::zip::ZipWriter::Create(dir / "w.zip", 0600, &writer), 0u);
    ASSERT_EQ(writer->AddFile(L"\u65e5\u5fd7/\u6570\u636e.bin", dir / "src.bin"), 0u);
    ASSERT_EQ(writer->AddFile(L"ro.txt", dir / "ro.txt"), 0u);
    ASSERT_EQ(writer->Close(), 0u);
  }
  auto reader = OpenReader(dir / "w.zip");
  ASSERT_TRUE(reader);
  ZipEntryInfo info;
  ASSERT_EQ(reader->GetEntry(0, &info), 0u);
  EXPECT_EQ(std::wstring(info.name), L"\u65e5\u5fd7/\u6570\u636e.bin");
  // 0x20 is the archive bit. The second entry, made from a file of mode 0444, adds the read-only
  // bit 0x01 and gives 0x21.
  EXPECT_EQ(info.attributes, 0x20u);
  EXPECT_EQ(info.uncompressed_size, data.size());
  EXPECT_EQ(qv::zip::UnixFromFileTime(info.modification_time), 1700000431);
  EXPECT_EQ(qv::zip::UnixFromFileTime(info.access_time), 1600000000);  // as it was before reading
  ASSERT_EQ(reader->GetEntry(1, &info), 0u);
  EXPECT_EQ(info.attributes, 0x21u);
  std::string listing = ExtractAll(*reader, dir / "out");
  struct stat st;
  // The times are taken before ReadFile opens the file, since reading may move the access time
  // that is compared here.
  ASSERT_EQ(::stat((dir / "out/\u65e5\u5fd7/\u6570\u636e.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1700000431);
  EXPECT_EQ(st.st_atime, 1600000000);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/\u65e5\u5fd7/\u6570\u636e.bin"), data);
  ASSERT_EQ(::stat((dir / "out/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // Extracting again replaces the read-only copy (a new file renamed over it).
  EXPECT_EQ(reader->ExtractToFile(1, L"ro.txt"), 0u);
}

TEST(ZipReader, IndexesCountsAndEmptyArchives) {
  TempDir dir;
  {
    std::unique_ptr<qv::zip::ZipWriter> writer;
    ASSERT_EQ(qv::zip::ZipWriter::Create(dir / "empty.zip", 0600, &writer), 0u);
    ASSERT_EQ(writer->Close(), 0u);
  }
  auto reader = OpenReader(dir / "empty.zip");
  ASSERT_TRUE(reader);
  ZipEntryInfo info;
  // The preset 77 shows that GetEntry really writes the count: a call that left info alone would
  // fail the check for 0.
  info.index = 77;
  EXPECT_EQ(reader->GetEntry(-1, &info), 0u);
  EXPECT_EQ(info.index, 0);
  EXPECT_EQ(info.name[0], L'\0');
  // Valid indexes run from 0 to count - 1, with -1 as the special case. In an empty archive 0 is
  // already out of range, and GetEntry and ExtractToFile answer with the same code.
  EXPECT_EQ(reader->GetEntry(0, &info), 0x00010000u);
  EXPECT_EQ(reader->GetEntry(-2, &info), 0x00010000u);
  EXPECT_EQ(reader->ExtractToFile(0, L"x"), 0x00010000u);

  qvtest::WriteFile(dir / "not.zip", "this is not an archive at all, just text");
  std::unique_ptr<ZipReader> none;
  // A file without zip structure, a missing path and a folder give the same code, and the pointer
  // is still null after all three.
  EXPECT_EQ(ZipReader::Open(dir / "not.zip", &none), 0x00000200u);
  EXPECT_EQ(ZipReader::Open(dir / "missing.zip", &none), 0x00000200u);
  EXPECT_EQ(ZipReader::Open(dir.path(), &none), 0x00000200u);
  EXPECT_FALSE(none);
}

// Entries that must not be extracted: nothing is created and an existing file stays as it was.
const char* kHostileArchive = R"(
import sys, zipfile, struct, zlib
out = sys.argv[1]
with zipfile.ZipFile(out, 'w') as z:
    z.writestr(zipfile.ZipInfo('good.txt'), b'good')
    z.writestr(zipfile.ZipInfo('crc.txt'), b'0123456789')
    i = zipfile.ZipInfo('bzip.txt'); i.compress_type = zipfile.ZIP_BZIP2
    z.writestr(i, b'bzip2 data ' * 10)
data = bytearray(open(out, 'rb').read())
at = data.find(b'0123456789'); data[at] ^= 1          # corrupt the stored bytes
open(out, 'wb').write(bytes(data))
)";

TEST(ZipReader, CorruptOrUnsupportedEntriesLeaveNoFile) {
  TempDir dir;
  int status = -1;
  std::string py = qvtest::Python(dir, kHostileArchive, ShellQuote(dir / "h.zip"), &status);
  ASSERT_EQ(status, 0) << py;
  // An older file waits at the target path. The CRC can be judged only after all the data has been
  // decoded, so the failure must come without this file having been touched.
  qvtest::WriteFile(dir / "crc.txt", "old content");
  auto reader = OpenReader(dir / "h.zip");
  ASSERT_TRUE(reader);
  reader->SetBaseDir(qvtest::Wide(dir.path()));
  EXPECT_EQ(reader->ExtractToFile(1, L"crc.txt"), 0x05000000u);
  EXPECT_EQ(qvtest::ReadFile(dir / "crc.txt"), "old content");
  EXPECT_EQ(reader->ExtractToFile(2, L"bzip.txt"), 0x05000000u);
  EXPECT_FALSE(qvtest::PathExists(dir / "bzip.txt"));
  // The entry itself is good, as the next call shows; it is the target name given by the caller
  // that is refused.
  EXPECT_EQ(reader->ExtractToFile(0, L"../good.txt"), 0x00000200u);  // never climbs
  EXPECT_EQ(reader->ExtractToFile(0, L"good.txt"), 0u);              // still usable
  // The names searched for begin with a dot, so ls lists them only with -a.
  std::string left = qvtest::RunCommand("ls -a " + ShellQuote(dir.path()));
  EXPECT_EQ(left.find(".qvz-"), std::string::npos) << left;
}

TEST(ZipReader, EncryptedEntryFailsBeforeTheTargetIsCreated) {
  TempDir dir;
  qvtest::WriteFile(dir / "secret.txt", "secret");
  int status = -1;
  qvtest::RunCommand("cd " + ShellQuote(dir.path()) + " && zip -q -P pw enc.zip secret.txt", &status);
  ASSERT_EQ(status, 0);
  // With the source file gone, a secret.txt found at the end could only come from the extraction.
  ASSERT_EQ(::unlink((dir / "secret.txt").c_str()), 0);
  auto reader = OpenReader(dir / "enc.zip");
  ASSERT_TRUE(reader);
  reader->SetBaseDir(qvtest::Wide(dir.path()));
  // Encryption has a code of its own, distinct from the 0x05000000 given for damaged data or an
  // unsupported method.
  EXPECT_EQ(reader->ExtractToFile(0, L"secret.txt"), 0x00001000u);
  EXPECT_FALSE(qvtest::PathExists(dir / "secret.txt"));
}

// Two central records naming one local header (the overlapping-entry bomb), and one entry that
// claims far more than its data can give.
const char* kBombArchive = R"(
import sys, struct, zlib
data = zlib.compressobj(9, zlib.DEFLATED, -15)
payload = data.compress(b'\0' * 100000) + data.flush()
crc = zlib.crc32(b'\0' * 100000)
name = b'k'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(payload), 100000, 1, 0) + name + payload
central = b''
for n, usize in ((b'a', 100000), (b'b', 100000)):
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(payload), usize, 1, 0, 0, 0, 0, 0, 0) + n
claim = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, 0, 1, 2000, 1, 0) + b'c' + b'x'
coff = len(local)
central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, 0, 1, 2000, 1, 0, 0, 0, 0, 0, coff) + b'c'
body = local + claim
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(central), len(body), 0)
open(sys.argv[1], 'wb').write(body + central + end)
)";

// Records a and b both point to the local header at offset 0 and share its data. Record c has its
// own header behind that data, but claims 2000 bytes from a single stored byte.
TEST(ZipReader, OverlappingEntriesAndExcessiveRatioAreRefused) {
  TempDir dir;
  int status = -1;
  std::string py = qvtest::Python(dir, kBombArchive, ShellQuote(dir / "bomb.zip"), &status);
  ASSERT_EQ(status, 0) << py;
  auto reader = OpenReader(dir / "bomb.zip");
  ASSERT_TRUE(reader);
  reader->SetBaseDir(qvtest::Wide(dir.path()));
  EXPECT_EQ(reader->ExtractToFile(0, L"a"), 0u);  // the first of the group is the entry itself
  // The data behind b is sound, as a has just been extracted from it; b is refused only for
  // sharing it.
  EXPECT_EQ(reader->ExtractToFile(1, L"b"), 0x05000000u);
  EXPECT_EQ(reader->ExtractToFile(2, L"c"), 0x05000000u);
  EXPECT_FALSE(qvtest::PathExists(dir / "b"));
  EXPECT_FALSE(qvtest::PathExists(dir / "c"));
}

TEST(ZipReader, OverlapGroupsOnPlainRecords) {
  auto place = [](uint64_t start, uint64_t size) {
    qv::zip::EntryPlace p;
    p.data_known = true;
    p.data_start = start;
    p.compressed_size = size;
    return p;
  };
  // The places are deliberately not in order of their start, so the marks must come back at the
  // original indexes.
  std::vector<qv::zip::EntryPlace> places = {place(100, 50), place(0, 10), place(120, 5),
                                             place(10, 90), place(140, 0), place(60, 50)};
  // Overlap is passed on through neighbours: 3 [10,100) meets 5 [60,110), which meets 0 [100,150),
  // which contains 2. So 0, 2, 3 and 5 form one group, in which the lowest index, 0, stays clear.
  // 3 is marked although it never meets 0 itself. 4 starts inside 0 but has no bytes, so it stays
  // clear too.
  qv::zip::MarkOverlaps(&places);
  // 0 [100,150) overlaps 2 [120,125) and 5 [60,110): 5 and 2 are refused, 0 is the first.
  // 1 [0,10) and 3 [10,100) only touch; 4 is empty. 3 overlaps 5 as well, so 3 is first there.
  std::vector<bool> expected = {false, false, true, true, false, true};
  for (size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(places[i].overlaps, expected[i]);
  }
  // Deflate can give at most 258 bytes for 2 bits, which is 4 * 258 = 1032 bytes for one
  // compressed byte. Exactly 1032 is accepted, one more is not.
  qv::zip::EntryPlace ratio;
  ratio.compressed_size = 1;
  ratio.uncompressed_size = 1032;
  EXPECT_FALSE(qv::zip::ClaimsTooMuch(ratio));
  ratio.uncompressed_size = 1033;
  EXPECT_TRUE(qv::zip::ClaimsTooMuch(ratio));
}

TEST(ZipReader, NamesAreStrippedOfDrivesRootsAndEmbeddedParents) {
  struct Case {
    const wchar_t* stored;
    const wchar_t* listed;
  } cases[] = {{L"C:\\dir\\a.txt", L"dir\\a.txt"}, {L"/etc/x", L"etc/x"},
               {L"a/../../b.txt", L"../b.txt"}, {L"a/b/../c.txt", L"c.txt"},
               {L"\\\\server\\share\\f", L"server\\share\\f"}, {L"x:/y:/z", L"z"},
               {L"a\\..\\b/../c", L"c"}, {L"../up", L"../up"}, {L"ends/..", L"ends/.."}};
  // Everything up to an embedded parent step is dropped, not just one folder: "a/b/../c.txt" gives
  // "c.txt", not "a/c.txt". Drives and roots are cut repeatedly, so "x:/y:/z" shrinks to "z". A
  // parent step at the very start or end is kept; names that climb are left for ExtractToFile to
  // refuse.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.stored));
    EXPECT_EQ(qv::zip::StripEntryName(c.stored), c.listed);
  }
}

TEST(ZipReader, AttributesAndExtendedTimesOnPlainRecords) {
  // Host 3 is Unix, with the file mode in the upper 16 bits: 0x81A4 is a regular file with mode
  // 0644, 0x8124 one with 0444, which adds read-only, and 0x41ED a folder with 0755, which adds
  // 0x10.
  EXPECT_EQ(qv::zip::EntryAttributes(3, 0x81A40000), 0x20u);
  EXPECT_EQ(qv::zip::EntryAttributes(3, 0x81240000), 0x21u);
  EXPECT_EQ(qv::zip::EntryAttributes(3, 0x41ED0000), 0x30u);
  // For hosts 0 and 11 the DOS attributes in the low bits are used directly, and the upper half is
  // ignored.
  EXPECT_EQ(qv::zip::EntryAttributes(0, 0xFFFF0027), 0x27u);
  EXPECT_EQ(qv::zip::EntryAttributes(11, 0x10), 0x10u);
  // "UT" with only the modification time, after an unrelated block.
  std::string extra = std::string("\x0a\x00\x02\x00xy", 6) + std::string("UT\x05\x00\x01\x10\x20\x30\x40", 9);
  // The explicit lengths 6 and 9 keep the zero bytes inside the literals. The first block is
  // skipped by its own size of 2; in the UT block flag 1 announces only the modification time, and
  // the bytes 10 20 30 40 are read lowest first.
  qv::zip::ExtendedTimes t = qv::zip::ParseExtendedTimes(extra);
  EXPECT_TRUE(t.hasModify);
  EXPECT_FALSE(t.hasAccess);
  EXPECT_FALSE(t.hasCreate);
  EXPECT_EQ(t.modify, 0x40302010);
  // A truncated block yields only the times that lie wholly inside it.
  t = qv::zip::ParseExtendedTimes(std::string("UT\x09\x00\x07\x01\x00\x00\x00\x02\x00", 11));
  // Flags 7 announce three times, but after the flag byte only 6 bytes are there: 4 for the
  // modification time and 2 of the 4 that the access time needs.
  EXPECT_TRUE(t.hasModify);
  EXPECT_FALSE(t.hasAccess);
}

// Targets that already exist: a file is replaced by a new one, a folder stays with its content
// (the entry fails); folders that go away between two extractions are made again.
TEST(ZipReader, ExistingTargetsAndFoldersThatGoAway) {
  TempDir dir;
  int status = -1;
  std::string py = qvtest::Python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('sub/a.txt', b'new a')
    z.writestr('sub/b.txt', b'new b')
    z.writestr('c.txt', b'new c')
)", ShellQuote(dir / "t.zip"), &status);
  ASSERT_EQ(status, 0) << py;
  ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "out/sub").c_str(), 0700), 0);
  qvtest::WriteFile(dir / "out/sub/a.txt", "old a");
  // A folder with content stands where entry 1 wants to put a file, so that file cannot take its
  // place.
  ASSERT_EQ(::mkdir((dir / "out/sub/b.txt").c_str(), 0700), 0);
  qvtest::WriteFile(dir / "out/sub/b.txt/keep", "kept");
  struct stat before;
  ASSERT_EQ(::stat((dir / "out/sub/a.txt").c_str(), &before), 0);
  auto reader = OpenReader(dir / "t.zip");
  ASSERT_TRUE(reader);
  reader->SetBaseDir(qvtest::Wide(dir / "out"));
  EXPECT_EQ(reader->ExtractToFile(0, L"sub/a.txt"), 0u);
  EXPECT_EQ(reader->ExtractToFile(1, L"sub/b.txt"), 0x00000200u);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/sub/a.txt"), "new a");
  struct stat after;
  ASSERT_EQ(::stat((dir / "out/sub/a.txt").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, not the old one written over
  EXPECT_EQ(qvtest::ReadFile(dir / "out/sub/b.txt/keep"), "kept");
  // The caller removes the folders the reader has used; the next entries make them again.
  std::error_code ec;
  // The archive lies beside out, not in it, so the open reader keeps its source. The base folder
  // itself goes too, and a reader that relied on having made or seen these folders before would
  // fail in the next calls.
  std::filesystem::remove_all(dir / "out", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(reader->ExtractToFile(0, L"sub/a.txt"), 0u);
  EXPECT_EQ(reader->ExtractToFile(2, L"c.txt"), 0u);
  EXPECT_EQ(qvtest::ReadFile(dir / "out/sub/a.txt"), "new a");
  EXPECT_EQ(qvtest::ReadFile(dir / "out/c.txt"), "new c");
  std::string left = qvtest::RunCommand("find " + ShellQuote(dir / "out") + " -name '.qvz-*'");
  EXPECT_EQ(left, "");
}

}  // namespace

// A ZIP64 end record may claim two billion entries over an empty directory: the open must fail
// on the missing records, without reserving room for every claimed one first.
TEST(ZipReader, ClaimedEntryCountIsNotTrustedBeforeTheRecordsAreRead) {
  TempDir dir;
  // Appends the value lowest byte first, as zip fields are stored: 0x06064B50 becomes 50 4B 06 06.
  auto put = [](std::string* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
  };
  const uint64_t claimed = 0x7FFFFFFF;
  std::string bytes(4, '\0');   // the unzip layer takes a record at offset 0 for none
  put(&bytes, 0x06064B50, 4);  // ZIP64 end of central directory record
  // The size field leaves out the signature and itself: the record has 56 bytes, and 56 - 12 = 44.
  put(&bytes, 44, 8);
  put(&bytes, 45, 2);
  put(&bytes, 45, 2);
  put(&bytes, 0, 4);
  put(&bytes, 0, 4);
  put(&bytes, claimed, 8);
  put(&bytes, claimed, 8);
  put(&bytes, 0, 8);  // directory size
  // The directory is empty, so its offset is also where the ZIP64 record starts, right after the 4
  // leading bytes. The locator below gives the same offset for the record.
  put(&bytes, 4, 8);  // directory offset
  put(&bytes, 0x07064B50, 4);  // its locator
  put(&bytes, 0, 4);
  put(&bytes, 4, 8);
  put(&bytes, 1, 4);
  put(&bytes, 0x06054B50, 4);  // end record pointing on to the ZIP64 one
  put(&bytes, 0, 2);
  put(&bytes, 0, 2);
  // Fields filled with ones mean that the real value is in the ZIP64 record.
  put(&bytes, 0xFFFF, 2);
  put(&bytes, 0xFFFF, 2);
  put(&bytes, 0xFFFFFFFF, 4);
  put(&bytes, 0xFFFFFFFF, 4);
  put(&bytes, 0, 2);
  qvtest::WriteFile(dir / "claims.zip", bytes);
  std::unique_ptr<ZipReader> reader;
  // The failure must arrive as an ordinary error code with no reader handed out, not as an
  // exception from a huge allocation.
  EXPECT_EQ(ZipReader::Open(dir / "claims.zip", &reader), 0x00000200u);
  EXPECT_FALSE(reader);
}
