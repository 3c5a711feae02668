// Code page 936 entry names and their Unicode Path block: written, read back, and read by
// Info-ZIP unzip, python3's zipfile, bsdtar and 7z; names that code page 936 cannot hold.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "qvutils/zip.h"
#include "support/temp_dir.h"
#include "zip/zip_format.h"
#include "zip/zip_test_util.h"
#include "zip/zip_writer.h"

namespace {

using qvtest::ShellQuote;
using qvtest::TempDir;
using qvtest::Wide;

// Names whose code page 936 bytes are also valid UTF-8 ("目录" is C4BF C2BC, "位" CEBB, which as
// UTF-8 read "Ŀ¼" and "λ"), beside the name they would meet, and a folder.
struct Named {
  const wchar_t* wide;
  const char* utf8;
  const char* content;
};
const Named kNames[] = {{L"\u76ee\u5f55.txt", "\u76ee\u5f55.txt", "mulu"},
                        {L"\u4f4d.txt", "\u4f4d.txt", "wei"},
                        {L"\u03bb.txt", "\u03bb.txt", "lambda"},
                        {L"\u4e2d\u6587/\u6570\u636e.bin", "\u4e2d\u6587/\u6570\u636e.bin", "data"},
                        {L"ascii.txt", "ascii.txt", "plain"}};

// Writes the names above with the library's writer.
void WriteNamed(const TempDir& dir, const std::string& zip) {
  std::unique_ptr<qv::zip::ZipWriter> writer;
  ASSERT_EQ(qv::zip::ZipWriter::Create(zip, 0600, &writer), 0u);
  int i = 0;
  for (const Named& n : kNames) {
    std::string source = dir / ("src" + std::to_string(i++));
    qvtest::WriteFile(source, n.content);
    ASSERT_EQ(writer->AddFile(n.wide, source), 0u);
  }
  ASSERT_EQ(writer->Close(), 0u);
}

// "name:content" lines of the regular files below root, sorted.
std::string Tree(const std::string& root) {
  return qvtest::RunCommand("cd " + ShellQuote(root) +
                            " && find . -type f | sort | while read -r f; do printf '%s:%s\\n' \"${f#./}\" \"$(cat \"$f\")\"; done");
}

std::string ExpectedTree() {
  std::vector<std::string> lines;
  for (const Named& n : kNames) lines.push_back(std::string(n.utf8) + ":" + n.content);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The names of the archive as python3's zipfile sees them, which ignores the Unicode Path block:
// per entry the stored bytes, the UTF-8 flag and, for the central and the local header, the
// block's version, whether its CRC-32 is that of the stored bytes, and its name.
const char* kPythonView = R"(
import sys, zipfile, zlib, struct
data = open(sys.argv[1], 'rb').read()
def block(extra, stored):
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from('<HH', extra, at)
        if tag == 0x7075:
            body = extra[at + 4:at + 4 + size]
            crc, = struct.unpack_from('<I', body, 1)
            return '%d %s %s' % (body[0], crc == zlib.crc32(stored), body[5:].decode('utf-8'))
        at += 4 + size
    return 'none'
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    stored = i.filename.encode('cp437')
    n, m = struct.unpack_from('<HH', data, i.header_offset + 26)
    local = data[i.header_offset + 30 + n:i.header_offset + 30 + n + m]
    print(stored.hex(), i.flag_bits & 0x800, '|', block(i.extra, stored), '|', block(local, stored))
)";

TEST(ZipNames, WriterNamesRoundTripAndOtherReadersSeeThem) {
  TempDir dir;
  WriteNamed(dir, dir / "n.zip");
  ASSERT_EQ(KDX_UnZipToDir(Wide(dir / "n.zip").c_str(), nullptr, Wide(dir / "lib").c_str()), 0);
  EXPECT_EQ(Tree(dir / "lib"), ExpectedTree());

  const std::string zip = ShellQuote(dir / "n.zip");
  std::string names;
  for (const Named& n : kNames) names += std::string(n.utf8) + "\n";
  struct Tool {
    const char* what;
    std::string list;     // prints the names, one a line
    std::string extract;  // into the folder $OUT
  } tools[] = {
      {"Info-ZIP unzip", "unzip -Z1 " + zip, "unzip -q " + zip + " -d \"$OUT\""},
      {"bsdtar", "bsdtar -tf " + zip, "mkdir -p \"$OUT\" && bsdtar -xf " + zip + " -C \"$OUT\""},
      {"7z", "7z l -slt -ba " + zip + " | sed -n 's/^Path = //p'", "7z x -bd -y -o\"$OUT\" " + zip + " >/dev/null"},
  };
  int k = 0;
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.what);
    std::string out = dir / ("by" + std::to_string(k++));
    int status = -1;
    EXPECT_EQ(qvtest::RunCommand("export LC_ALL=C.UTF-8; " + t.list + " 2>&1", &status), names);
    EXPECT_EQ(status, 0);
    std::string said = qvtest::RunCommand("export LC_ALL=C.UTF-8 OUT=" + ShellQuote(out) + "; " + t.extract + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(Tree(out), ExpectedTree());
  }

  // python3's zipfile takes the stored bytes: code page 936 (as its own "gbk" codec writes
  // them), no UTF-8 flag; both headers carry the block, version 1, over those bytes.
  int status = -1;
  std::string seen = qvtest::Python(dir, kPythonView, zip, &status);
  ASSERT_EQ(status, 0) << seen;
  std::string expected = qvtest::Python(
      dir, "import sys\nfor n in sys.argv[1:]:\n    b = n.encode('gbk').hex()\n"
           "    u = '1 True ' + n if not n.isascii() else 'none'\n    print(b, 0, '|', u, '|', u)\n",
      [] {
        std::string args;
        for (const Named& n : kNames) args += ShellQuote(n.utf8) + " ";
        return args;
      }());
  EXPECT_EQ(seen, expected);
}

// Archives of the same names made by other tools (UTF-8 names, with or without the UTF-8 flag)
// extract under those names.
TEST(ZipNames, OtherToolsArchivesExtractUnderTheirNames) {
  TempDir dir;
  std::string src = dir / "src";
  for (const Named& n : kNames) {
    std::string path = src + "/" + n.utf8;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ASSERT_FALSE(ec) << path << ": " << ec.message();
    qvtest::WriteFile(path, n.content);
  }
  const std::string zip = ShellQuote(dir / "t.zip");
  struct Tool {
    const char* what;
    std::string make;  // run in src
  } tools[] = {
      {"Info-ZIP zip", "zip -qr " + zip + " ."},
      {"bsdtar", "bsdtar --format zip -cf " + zip + " ."},
      {"7z", "7z a -bd " + zip + " . >/dev/null"},
      {"python3", "python3 -c 'import sys,zipfile,os\nwith zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                  "    for r, ds, fs in os.walk(\".\"):\n        for f in fs: z.write(os.path.join(r, f))' " + zip},
  };
  int k = 0;
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.what);
    int status = -1;
    (void)::unlink((dir / "t.zip").c_str());
    std::string said = qvtest::RunCommand("export LC_ALL=C.UTF-8; cd " + ShellQuote(src) + " && " + t.make + " 2>&1", &status);
    ASSERT_EQ(status, 0) << said;
    std::string out = dir / ("out" + std::to_string(k++));
    ASSERT_EQ(KDX_UnZipToDir(Wide(dir / "t.zip").c_str(), nullptr, Wide(out).c_str()), 0);
    EXPECT_EQ(Tree(out), ExpectedTree());
  }
}

// The reader's side of the block: taken only when it is version 1, belongs to the stored bytes
// and holds valid UTF-8; else the stored name stands.
TEST(ZipNames, UnicodePathBlockIsTakenOnlyWhenItBelongsToTheName) {
  const std::string stored = "\xd6\xd0\xce\xc4.txt";  // "中文.txt" in code page 936
  const std::wstring wide = L"\u4e2d\u6587.txt";
  const std::string good = qv::zip::UnicodePathBlock(stored, wide);
  ASSERT_EQ(good.substr(0, 5), std::string("\x75\x70\x0f\x00\x01", 5));  // id, size 1 + 4 + 10, version
  auto with = [&](size_t at, char byte) {
    std::string b = good;
    b[at] = byte;
    return b;
  };
  const std::string ut = std::string("UT\x05\x00\x07\x01\x02\x03\x04", 9);
  struct Case {
    const char* why;
    std::string extra;
    bool taken;
  } cases[] = {
      {"alone", good, true},
      {"after a UT block", ut + good, true},
      {"another CRC-32 (renamed since)", with(5, '\x00'), false},
      {"version 2", with(4, '\x02'), false},
      {"bad UTF-8 in the name", with(9, '\xff'), false},
      {"NUL in the name", with(11, '\x00'), false},
      {"cut short", good.substr(0, good.size() - 1), false},
      {"no name at all", std::string("\x75\x70\x05\x00\x01", 5) + good.substr(5, 4), false},
      {"none", ut, false},
      {"empty field", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::wstring name = L"unchanged";
    EXPECT_EQ(qv::zip::UnicodePathName(c.extra, stored, &name), c.taken);
    EXPECT_EQ(name, c.taken ? wide : L"unchanged");
  }
}

// An archive whose blocks lie in either header, or do not belong to their names; the block's
// name is made safe as every entry name is.
const char* kBlockArchive = R"(
import sys, zipfile, zlib, struct
def block(stored, name, crc=None):
    u = name.encode('utf-8')
    return struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(stored) if crc is None else crc) + u
entries = [  # stored name (code page 936), central extra, local extra, content
    ('\u4e2d\u6587.txt'.encode('gbk'), 'central \u4e2d.txt', None, b'1'),
    ('\u4e2d\u6587.txt'.encode('gbk'), None, 'local \u6587.txt', b'2'),
    ('\u76ee\u5f55.txt'.encode('gbk'), 'stale.txt', None, b'3'),   # CRC of another name
    (b'up.txt', '../../escape.txt', None, b'4'),
]
out = bytearray(); central = bytearray()
for stored, c, l, content in entries:
    crc = zlib.crc32(content)
    cx = block(stored, c, 0 if c == 'stale.txt' else None) if c else b''
    lx = block(stored, l) if l else b''
    offset = len(out)
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, len(content), len(content), len(stored), len(lx)) + stored + lx + content
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x0b17, 20, 0, 0, 0, 0x21, crc, len(content), len(content), len(stored), len(cx), 0, 0, 0, 0x20, offset) + stored + cx
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
open(sys.argv[1], 'wb').write(bytes(out + central + end))
)";

TEST(ZipNames, BlocksInEitherHeaderAndStaleBlocks) {
  TempDir dir;
  int status = -1;
  std::string py = qvtest::Python(dir, kBlockArchive, ShellQuote(dir / "b.zip"), &status);
  ASSERT_EQ(status, 0) << py;
  ASSERT_EQ(KDX_UnZipToDir(Wide(dir / "b.zip").c_str(), nullptr, Wide(dir / "out").c_str()), 0);
  // The stale block's entry falls back to the stored bytes, which pass as UTF-8 ("Ŀ¼.txt").
  EXPECT_EQ(Tree(dir / "out"), "central \u4e2d.txt:1\nescape.txt:4\nlocal \u6587.txt:2\n\u013f\u00bc.txt:3\n");
  EXPECT_FALSE(qvtest::PathExists(dir / "escape.txt"));
}

// Names that code page 936 has no form for are refused like names that do not fit, through the
// writer and the export alike; the archive stays valid and holds the other entries.
TEST(ZipNames, NamesWithoutACodePage936FormAreRefused) {
  TempDir dir;
  qvtest::WriteFile(dir / "f.txt", "f");
  struct Case {
    const char* why;
    std::wstring name;
    bool added;
  } cases[] = {
      {"emoji", L"\U0001F600.txt", false},
      {"Hangul", L"\ud55c\uad6d\uc5b4.txt", false},
      {"Hangul in a folder", L"\ud55c/a.txt", false},
      {"lone surrogate", std::wstring(1, wchar_t(0xD800)) + L".txt", false},
      {"beyond U+10FFFF", std::wstring(1, wchar_t(0x110000)) + L".txt", false},
      {"NUL inside", std::wstring(L"a\0b.txt", 7), false},
      {"a literal question mark", L"why?.txt", true},
      {"Chinese", L"\u4e2d\u6587.txt", true},
      {"euro sign (0x80)", L"\u20ac.txt", true},
      {"Greek", L"\u03bb.txt", true},
  };
  {
    std::unique_ptr<qv::zip::ZipWriter> writer;
    ASSERT_EQ(qv::zip::ZipWriter::Create(dir / "w.zip", 0600, &writer), 0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      EXPECT_EQ(writer->AddFile(c.name, dir / "f.txt"), c.added ? 0u : 0x00010000u);
    }
    ASSERT_EQ(writer->Close(), 0u);
  }
  void* handle = nullptr;
  KDX_InitCompressFile(&handle, Wide(dir / "e.zip"));
  ASSERT_NE(handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_AddCompressFile(handle, c.name, Wide(dir / "f.txt")), c.added);
  }
  EXPECT_FALSE(KDX_AddCompressFile(handle, L"p.txt", Wide(dir / "f.txt") + std::wstring(L"\0x", 2)));
  ASSERT_TRUE(KDX_CloseCompressFile(handle));
  for (const char* zip : {"w.zip", "e.zip"}) {
    SCOPED_TRACE(zip);
    int status = -1;
    std::string out = qvtest::RunCommand("export LC_ALL=C.UTF-8; unzip -Z1 " + ShellQuote(dir / zip) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "why?.txt\n\u4e2d\u6587.txt\n\u20ac.txt\n\u03bb.txt\n");
  }
}

}  // namespace
