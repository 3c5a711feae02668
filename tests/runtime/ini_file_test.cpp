// Tests of the ini engine (grammar, byte-exact writes and deletes, encodings, data safety)
// and of the whole-file read and atomic replace it stands on.
#include "qvutils/ini_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/edit_lock.h"
#include "platform/file_io.h"
#include "qvutils/code_page.h"
#include "runtime/ini_file.h"
#include "support/all_at_once.h"
#include "support/flock_holder.h"
#include "support/planted_entry.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Converts UTF-8 text with the iconv command (an oracle independent of the library).
std::string Iconv(const qvtest::TempDir& dir, const std::string& to, const std::string& utf8) {
  // Each call overwrites the same iconv.in and leaves it in the folder, so a test that lists that
  // folder with Entries must not convert text there first. Nothing is quoted for the shell, so the
  // folder's path must be free of blanks and shell characters.
  std::string in = dir / "iconv.in";
  qvtest::WriteFile(in, utf8);
  // Starting at -1 makes the check below fail if the command never reports a status.
  int status = -1;
  std::string out = qvtest::RunCommand("iconv -f UTF-8 -t " + to + " " + in, &status);
  EXPECT_EQ(status, 0) << "iconv to " << to;
  return out;
}

// The names in folder, without the lock files that writes leave beside their files.
std::set<std::string> Entries(const std::string& folder) {
  // A set gives the caller a sorted list without regard to the order of the directory walk, so it
  // can be compared with a literal set. Folders and links are listed as well as files.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // For .profile.ini.lock, 17 characters long, rfind gives 12, which is 17 - 5. The size test
    // must come first: for a four-character name such as .abc, size() - 5 wraps to the largest
    // size_t, which equals the npos that rfind returns, and the name would pass for a lock file.
    const bool lock = name.size() > 6 && name[0] == '.' && name.rfind(".lock") == name.size() - 5;
    if (!lock) names.insert(name);
  }
  return names;
}

// Only the nine permission bits are kept, so the result compares directly with an octal literal.
// The status call follows symbolic links, and it needs no right to read the file itself, which
// lets it report mode 0.
unsigned Mode(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions()) & 0777u;
}

// Fixture that gives each test its own folder and the name of an ini file in it. The file is not
// created here, because several tests depend on starting without one.
class IniFileTest : public qvtest::TempDirTest {
 protected:
  // Both members name the same file: file_ is for looking at the bytes on disk directly, path_ for
  // the functions under test, which take a wide path. path_ is built from file_ and so has to be
  // declared after it.
  std::string file_ = dir_ / "profile.ini";
  std::wstring path_ = KDX_Utf8ToWideChar(file_);

  // Reads section/key with a generous buffer; returns the value, or "<missing>".
  std::string Read(const std::string& section, const std::string& key) {
    // Values longer than 511 bytes come back cut, which a test with longer values has to allow
    // for.
    char out[512];
    int rc = KDX_ReadProfileString(section.c_str(), key.c_str(), out, sizeof out, "<missing>",
                                   path_.c_str());
    std::string value(out);
    // The return code is checked against the text on each read: 0 must go with the default and 1
    // with a stored value. A stored value that is literally <missing> would therefore fail here.
    EXPECT_EQ(rc, value == "<missing>" ? 0 : 1) << section << "/" << key;
    return value;
  }
};

// One compact text covers the whole line grammar: comments, CR LF, odd spacing, case,
// entries on a header's line, repeated sections and names that are not what they seem.
TEST_F(IniFileTest, ReadsTheWholeLineGrammar) {
  // The order of the lines matters. " k=space" stands before "k=a=b", so a reader that trimmed
  // keys would return space for k. The last [net] repeats host, so a reader that let later
  // sections win would not return example. The [cr] part has no line feed at all, and [a] follows
  // directly on its carriage return.
  qvtest::WriteFile(file_,
                    "top=0\n"
                    "[net]\r\n"
                    "host=example\r\n"
                    ";port=1\n"
                    "#port=2\n"
                    "name = x\n"
                    " k=space\n"
                    "=nokey\n"
                    "plain line\n"
                    "k=a=b\n"
                    "K=upper\n"
                    "empty=\n"
                    "dup=first\n"
                    "dup=second\n"
                    "[ net ]\n"
                    "pad=1\n"
                    "[NET]\n"
                    "host=upper\n"
                    "[hdr]first=on header\n"
                    "[lead]\n"
                    "  \t lead=skipped\n"
                    "[net]\n"
                    "later=2\n"
                    "host=not first\n"
                    "[cr]\rk=cr\r"
                    "[a]k=1;comment\n");
  // Each row is one lookup in the text above; the last field states the rule it checks and is
  // shown when the row fails.
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // "<missing>" when not found
    const char* why;
  } cases[] = {
      {"net", "host", "example", "CR LF lines read as line feeds"},
      {"net", ";port", "<missing>", "comment lines are no entries"},
      {"net", "#port", "2", "'#' is no comment character"},
      {"net", "name ", " x", "key and value are not trimmed"},
      {"net", "name", "<missing>", "the key holds its trailing space"},
      {"net", "k", "a=b", "only the first '=' counts"},
      {"net", " k", "space", "leading white space belongs to the key past the first line"},
      {"net", "K", "upper", "keys are case-sensitive"},
      {"net", "empty", "", "an empty value is found"},
      {"net", "dup", "first", "the first entry of a key wins"},
      {"net", "", "<missing>", "a line starting with '=' is no entry"},
      {"net", "plain line", "<missing>", "a line without '=' is no entry"},
      {"net", "later", "2", "a repeated section is searched in turn"},
      {"net", "top", "<missing>", "entries before any header belong to no section"},
      {" net ", "pad", "1", "section names keep their spaces"},
      {"NET", "host", "upper", "section names are case-sensitive"},
      {"hdr", "first", "on header", "an entry may stand on the header's line"},
      {"lead", "lead", "skipped", "white space after the header is skipped"},
      {"cr", "k", "cr", "a lone carriage return ends a line"},
      {"a", "k", "1;comment", "the value runs to the end of the line"},
      {"missing", "host", "<missing>", "an unknown section finds nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Read(c.section, c.key), c.value);
  }
}

// Positions are byte offsets into the text. In "[a]\nk=12\n" the name a stands at 1, the line feed
// at 3, k at 4 and the value at 6 and 7, so the value's end, 8, is one past its last byte. In the
// third row the second a stands at 13 and 16 is the length of the text; the offsets of the absent
// entry are -1. Rows with empty braces expect the same as a default ProfilePositions.
TEST(IniFileEngine, ReportsPositionsOfSectionKeyAndValue) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    bool found;
    qv::ProfilePositions expected;
    const char* why;
  } cases[] = {
      {"[a]\nk=12\n", "a", "k", true, {1, 4, 4, 4, 6, 8}, "a plain entry"},
      {"[a]k=1", "a", "k", true, {1, 3, 3, 3, 5, 6}, "an entry on the header's line"},
      {"[a]\nj=1\n[b]\n[a]\n", "a", "k", false, {13, 16, -1, -1, -1, -1},
       "not found: the last occurrence of the section"},
      {"[a]\n", "b", "k", false, {}, "no such section"},
      {"", "a", "k", false, {}, "an empty text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new object for each row keeps offsets found in an earlier row from making a later one
    // pass.
    qv::ProfilePositions p;
    EXPECT_EQ(qv::FindProfileKey(c.section, c.key, c.text, &p), c.found);
    EXPECT_EQ(p.sectionStart, c.expected.sectionStart);
    EXPECT_EQ(p.sectionEnd, c.expected.sectionEnd);
    EXPECT_EQ(p.keyStart, c.expected.keyStart);
    EXPECT_EQ(p.keyEnd, c.expected.keyEnd);
    EXPECT_EQ(p.valueStart, c.expected.valueStart);
    EXPECT_EQ(p.valueEnd, c.expected.valueEnd);
  }
}

// The loader's decoding, fed with bytes: where it stops and how characters are counted.
TEST(IniFileEngine, DecodesFileBytesByByteOrderMark) {
  // Builds texts right at the character limit from a unit that may be more than one byte long.
  auto repeat = [](const std::string& unit, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::string zhong = "\xD6\xD0";  // one character, two bytes in code page 936
  // The explicit length is needed because the bytes contain NULs, at which a plain literal would
  // end. They are the little-endian mark, U+4E2D, a carriage return and a line feed.
  const std::string utf16 = std::string("\xFF\xFE\x2D\x4E\x0D\x00\x0A\x00", 8);
  // moreBytes tells the decoder that the file goes on behind the given bytes, so the result is
  // incomplete even if all of them decode. The limit rows pin down the unit: 32767 two-byte
  // characters make 65534 bytes and still fit, while one more letter is dropped and clears
  // complete. 32766 letters with a CR LF are 32768 bytes but 32767 characters, and fit too. A
  // character that decodes but has no code page 936 form becomes a question mark and leaves
  // complete set.
  struct Case {
    std::string bytes;
    bool moreBytes;
    std::string text;
    bool complete;
    const char* why;
  } cases[] = {
      {"", false, "", true, "an empty file"},
      {"a\r\nb\rc\r\n", false, "a\nb\rc\n", true, "CR LF folds, a lone CR stays"},
      {zhong + "\r\n" + zhong, false, zhong + "\n" + zhong, true, "GBK with CR LF"},
      {"a\r\n", true, "a\n", false, "only the start of a longer file"},
      {std::string("ab\0cd", 5), false, "ab", false, "a NUL ends the text"},
      {"ab\xFF" "cd", false, "ab", false, "a byte that does not decode"},
      {repeat(zhong, 32767), false, repeat(zhong, 32767), true,
       "32767 two-byte characters are within the limit"},
      {repeat(zhong, 32767) + "a", false, repeat(zhong, 32767), false,
       "the limit counts characters, not bytes"},
      {std::string(32766, 'x') + "\r\n", false, std::string(32766, 'x') + "\n", true,
       "a CR LF pair is one character"},
      {"\xFF\xFE", false, "", true, "a UTF-16LE mark alone"},
      {utf16, false, zhong + "\n", true, "UTF-16LE with CR LF"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), false, "?", true,
       "a surrogate pair without a GBK form"},
      {"\xFF\xFE\x41", false, "", false, "an odd byte after the mark"},
      {"\xEF\xBB\xBF", false, "", true, "a UTF-8 mark alone"},
      {"\xEF\xBB\xBF\xE4\xB8\xAD\r\n", false, zhong + "\n", true, "UTF-8 with CR LF"},
      {"\xEF\xBB\xBF" "a\xE4\xB8", false, "a", false, "UTF-8 cut inside a character"},
      {std::string("\xFE\xFF\x00\x41", 4), false, "", false,
       "UTF-16BE is not recognised and does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qv::DecodedProfile decoded = qv::DecodeProfileBytes(c.bytes, c.moreBytes);
    EXPECT_EQ(decoded.complete, c.complete);
    // The length is compared on its own so that a failure shows by how much a long text differs.
    EXPECT_EQ(decoded.text.size(), c.text.size());
    // The texts can be 65534 bytes long and are not UTF-8, so a failure prints the first 64 bytes
    // in hex instead of both strings in full.
    EXPECT_TRUE(decoded.text == c.text) << qvtest::Hex(decoded.text.substr(0, 64));
  }
}

// The loader keeps code page 936 bytes as they are, which holds because every character that
// decodes encodes back to the same bytes; this checks that for every one- and two-byte form.
TEST(IniFileEngine, EveryDecodableGbkCharacterEncodesBackToItsBytes) {
  int decodable = 0;
  for (int lead = 0x01; lead <= 0xFE; ++lead) {
    // A lead byte below 0x81 stands alone: the inner loop runs once with trail -1, which adds no
    // second byte. From 0x81 on, the trail bytes 0x40 to 0xFE are tried, 191 for each of the 126
    // lead bytes.
    for (int trail = lead < 0x81 ? -1 : 0x40; trail <= (lead < 0x81 ? -1 : 0xFE); ++trail) {
      std::string bytes(1, static_cast<char>(lead));
      if (trail >= 0) bytes.push_back(static_cast<char>(trail));
      std::wstring wide = KDX_ToWideChar(bytes);
      // Forms that do not decode to exactly one wide character, or that give the replacement
      // character U+FFFD, are outside the claim and are skipped.
      if (wide.size() != 1 || wide[0] == 0xFFFD) continue;
      ++decodable;
      // An assertion that ends the test at the first mismatch, since a wrong table could otherwise
      // report thousands.
      ASSERT_EQ(qvtest::Hex(KDX_ToMultiByte(wide)), qvtest::Hex(bytes));
    }
  }
  // Keeps the test from passing on nothing: if the conversion failed throughout, each form would
  // be skipped above. The loops try 24066 two-byte and 128 one-byte forms, so the bound demands
  // that most of them decode.
  EXPECT_GT(decodable, 20000);
}

TEST_F(IniFileTest, WritesAreByteExact) {
  // Each row gives the file before, one write and the exact bytes after. Adding x to "[a]k=1\n"
  // puts the new entry straight behind the ] and moves k to a line of its own, so both stay
  // readable. Adding [c] to "[a]\nk=1" needs a line feed first, or the header would become part of
  // the value of k. In "[b\nj=2\n" no ] follows, so the name runs to the end of the text, and
  // closing it there keeps that name unchanged.
  struct Case {
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
    const char* why;
  } cases[] = {
      {"[a]\nk=1\n[b]\nk=2\n", "a", "j", "5", "[a]\nj=5\nk=1\n[b]\nk=2\n",
       "a new key becomes the section's first entry"},
      {"[a]\nk=1\n", "c", "x", "1", "[a]\nk=1\n[c]\nx=1\n",
       "a new section after a final line feed leaves no empty line"},
      {"[a]\nk=1", "c", "x", "1", "[a]\nk=1\n[c]\nx=1\n",
       "a new section after a text without a final line feed keeps its last value"},
      {nullptr, "c", "x", "1", "[c]\nx=1\n", "a missing file is created"},
      {"", "c", "x", "1", "[c]\nx=1\n", "an empty file"},
      {"[a]\nk=old\n", "a", "k", "new", "[a]\nk=new\n", "a value is replaced"},
      {"[a]\nk=old;comment\nl=1\n", "a", "k", "new", "[a]\nk=new\nl=1\n",
       "the whole rest of the line is the value"},
      {"[a]\nk=1\n[b]\n[a]\nj=2\n", "a", "j", "9", "[a]\nk=1\n[b]\n[a]\nj=9\n",
       "the occurrence that holds the key changes"},
      {"[a]\nk=1\n[b]\n[a]\nj=2\n", "a", "m", "3", "[a]\nk=1\n[b]\n[a]\nm=3\nj=2\n",
       "a new key goes into the last occurrence"},
      {"[a]", "a", "x", "1", "[a]\nx=1\n", "a header without a line break gets one"},
      {"[a] \t", "a", "x", "1", "[a] \t\nx=1\n", "also after trailing blanks"},
      {"[b]\n[a]\n", "a", "x", "1", "[b]\n[a]\nx=1\n", "a header that ends with its line break"},
      {"[a]k=1\n", "a", "x", "1", "[a]x=1\nk=1\n", "an entry on the header's line stays readable"},
      {"[a]\r\nk=1\r\nl=2\r\n", "a", "k", "2", "[a]\nk=2\nl=2\n",
       "a CR LF file is written with line feeds"},
      {"[a]\nk=1\n", "a", "k", "", "[a]\nk=\n", "an empty value"},
      {"[a", "a", "x", "1", "[a]\nx=1\n", "a header left open at the end gets its ]"},
      {"[a]\nk=1\n[b", "c", "x", "1", "[a]\nk=1\n[b]\n[c]\nx=1\n",
       "a new section after an open header is not taken into its name"},
      {"[b\nj=2\n", "c", "x", "1", "[b\nj=2\n]\n[c]\nx=1\n",
       "an open header keeps the name it had"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The removal comes first so that a row without a before text really starts with no file;
    // removing an absent file is no error. An empty before text is a different case and does
    // create a file.
    fs::remove(file_);
    if (c.before) qvtest::WriteFile(file_, c.before);
    EXPECT_EQ(KDX_WriteProfileString(c.section, c.key, c.value, path_.c_str()), 1);
    EXPECT_EQ(qvtest::ReadFile(file_), c.after);
    // Reading the value back shows that the new bytes also mean what was asked for, not just that
    // they match the table.
    EXPECT_EQ(Read(c.section, c.key), c.value);
  }
}

TEST_F(IniFileTest, DeletesAreByteExact) {
  // What goes is the entry's line and not the header's. From "[a]k=1\nl=2\n" the line feed after
  // k=1 stays, because it now ends the header's line. From "[a]\n  \tk=1\nl=2\n" the blanks go
  // with the entry, because the reader skips them ahead of a section's first entry. Empty lines
  // before the key are kept.
  struct Case {
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* after;
    const char* why;
  } cases[] = {
      {"[a]\nj=1\nk=2\nl=3\n", "a", "k", "[a]\nj=1\nl=3\n", "the key's line goes"},
      {"[a]\nk=2\n", "a", "k", "[a]\n", "the only entry"},
      {"[a]\n\n\nk=2\nl=3", "a", "k", "[a]\n\n\nl=3", "after empty lines"},
      {"[a]k=1\nl=2\n", "a", "k", "[a]\nl=2\n", "a key on the header's line keeps the header"},
      {"[a]k=1", "a", "k", "[a]", "also at the end of the text"},
      {"[a] \tk=1\nl=2\n", "a", "k", "[a] \t\nl=2\n", "and after blanks on the header's line"},
      {"[a]\n  \tk=1\nl=2\n", "a", "k", "[a]\nl=2\n",
       "blanks before the first entry belong to its line"},
      {"[a]\nk=1\n[b]\n[a]\nk=2\n", "a", "k", "[a]\n[b]\n[a]\nk=2\n",
       "only the first entry of the key"},
      {"[a]\r\nk=1\r\n", "a", "z", "[a]\nk=1\n", "a missing key rewrites the text as it was read"},
      {nullptr, "a", "k", "", "a missing file becomes an empty one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(file_);
    if (c.before) qvtest::WriteFile(file_, c.before);
    // Success is expected in each row, even where the key or the file is missing: 1 does not say
    // that something was removed. The rewrite still takes place then, which is why the CR LF row
    // comes out with line feeds.
    EXPECT_EQ(KDX_DeleteProfileString(c.section, c.key, path_.c_str()), 1);
    EXPECT_EQ(qvtest::ReadFile(file_), c.after);
  }
}

TEST_F(IniFileTest, ReadStringCutsToTheBufferAndHonoursItsSize) {
  qvtest::WriteFile(file_, "[a]\nk=abcdef\n");
  // The buffer is larger than the sizes passed in the first two calls, and it is filled with #
  // before them, so a byte written past the given size shows up in the comparison.
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(KDX_ReadProfileString("a", "k", out, 4, "dflt", path_.c_str()), 1);
  // With size 4 there is room for abc and the terminator; bytes 4 to 7 must still be #. The
  // strings are built with a length of 8 because a comparison that stopped at the NUL would not
  // see them.
  EXPECT_EQ(std::string(out, 8), std::string("abc\0####", 8)) << "cut, terminated, no overrun";

  std::memset(out, '#', sizeof out);
  EXPECT_EQ(KDX_ReadProfileString("a", "x", out, 6, "default", path_.c_str()), 0);
  EXPECT_EQ(std::string(out, 8), std::string("defau\0##", 8)) << "the default is cut too";

  std::memset(out, '#', sizeof out);
  EXPECT_EQ(KDX_ReadProfileString("a", "k", out, 8, "dflt", path_.c_str()), 1);
  EXPECT_EQ(std::string(out, 8), std::string("abcdef\0\0", 8)) << "NUL-filled to outSize";

  // Here the default is the output buffer itself. The expected result has dflt intact and the #
  // bytes behind it cleared, so the function must not clear the buffer before it has taken the
  // default.
  std::memcpy(out, "dflt\0###", 8);
  EXPECT_EQ(KDX_ReadProfileString("a", "x", out, 8, out, path_.c_str()), 0);
  EXPECT_EQ(std::string(out, 8), std::string("dflt\0\0\0\0", 8)) << "a default inside out";

  // Calls that must return 0 and write nothing. The key x is not in the file, so in the last row
  // only a default could have been copied, and there is none.
  struct Bad {
    char* out;
    int size;
    const char* def;
    const char* why;
  } bad[] = {
      {out, 0, "dflt", "outSize 0"},
      {out, -5, "dflt", "negative outSize"},
      {nullptr, 8, "dflt", "null out"},
      {out, 8, nullptr, "not found without a default leaves out alone"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.why);
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(KDX_ReadProfileString("a", "x", b.out, b.size, b.def, path_.c_str()), 0);
    EXPECT_EQ(std::string(out, 8), "########");
  }
  std::memset(out, '#', sizeof out);
  // A null section or path counts as a bad call, not as a key that was not found, so even the
  // default d is not copied. A missing file, further down, does deliver the default.
  EXPECT_EQ(KDX_ReadProfileString(nullptr, "k", out, 8, "d", path_.c_str()), 0);
  EXPECT_EQ(KDX_ReadProfileString("a", "k", out, 8, "d", nullptr), 0);
  EXPECT_EQ(std::string(out, 8), "########");

  // A missing file reads like a missing key, and reading creates nothing.
  const std::string absent = dir_ / "absent.ini";
  const std::wstring absentPath = KDX_Utf8ToWideChar(absent);
  EXPECT_EQ(KDX_ReadProfileString("a", "k", out, 8, "dflt", absentPath.c_str()), 0);
  EXPECT_EQ(std::string(out, 8), std::string("dflt\0\0\0\0", 8));
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(KDX_ReadProfileString("a", "k", out, 8, nullptr, absentPath.c_str()), 0);
  EXPECT_EQ(std::string(out, 8), "########");
  EXPECT_FALSE(qvtest::PathExists(absent));
}

TEST_F(IniFileTest, ReadIntParsesLikeStrtolAndSaturates) {
  // The number is read in base 10, so 0x10 stops at the x and gives 0. Values beyond the range of
  // int end at INT_MAX or INT_MIN instead of wrapping. In the last two rows 30 blanks leave the 7
  // as byte 31, which still counts, while 31 blanks push it to byte 32 and the result is 0.
  struct Case {
    std::string value;
    int expected;
  } cases[] = {
      {" 42x", 42},
      {"abc", 0},
      {"0x10", 0},
      {"", 0},
      {"-17", -17},
      {"+5", 5},
      {"- 3", 0},
      {"\t\v\f 8", 8},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999999", INT_MIN},
      {std::string(30, ' ') + "7", 7},
      {std::string(31, ' ') + "7", 0},  // only the first 31 bytes are looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value \"" + c.value + "\"");
    qvtest::WriteFile(file_, "[a]\nn=" + c.value + "\n");
    // The starting value differs from each expected one, so a call that left out alone could not
    // pass for one that stored 0.
    int out = 12345;
    // The result is 1 for text such as abc too: it says that the key was found, not that its value
    // is a number. The default -1 must not appear in such a case.
    EXPECT_EQ(KDX_ReadProfileInt("a", "n", &out, -1, path_.c_str()), 1);
    EXPECT_EQ(out, c.expected);
  }
  int out = 0;
  EXPECT_EQ(KDX_ReadProfileInt("a", "missing", &out, 77, path_.c_str()), 0);
  EXPECT_EQ(out, 77);
  out = 0;
  // Unlike the string read, a null path still stores the default here.
  EXPECT_EQ(KDX_ReadProfileInt("a", "n", &out, 78, nullptr), 0);
  EXPECT_EQ(out, 78);
  // The last row of the table left n in the file, so this 0 comes from the null output pointer and
  // not from a missing key.
  EXPECT_EQ(KDX_ReadProfileInt("a", "n", nullptr, 78, path_.c_str()), 0);
}

// Files with a byte-order mark read as Unicode and are written back as code page 936.
TEST_F(IniFileTest, ReadsUnicodeFilesWithByteOrderMarkAndWritesThemAsGbk) {
  // The emoji, written as its four UTF-8 bytes, has no form in code page 936. The third file below
  // therefore has a question mark in its place from the start, and all three files must then give
  // the same results.
  const std::string utf8 = "[设置]\r\n名称=中文值\r\nemoji=a\xF0\x9F\x98\x80z\r\nk=1\r\n";
  // Sections, keys and values are passed to the functions as code page 936 bytes whatever the
  // file's encoding. They come from iconv, so an error in the library's own conversion cannot hide
  // on both sides of a comparison.
  const std::string gbkSection = Iconv(dir_, "CP936", "设置");
  const std::string gbkValue = Iconv(dir_, "CP936", "中文值");
  const std::string gbkKey = Iconv(dir_, "CP936", "名称");
  // The marks are added by hand because iconv writes none when the byte order is part of the
  // encoding's name.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16LE", "\xFF\xFE" + Iconv(dir_, "UTF-16LE", utf8)},
      {"UTF-8", "\xEF\xBB\xBF" + utf8},
      {"code page 936", Iconv(dir_, "CP936", "[设置]\r\n名称=中文值\r\nemoji=a?z\r\nk=1\r\n")},
  };
  // One expected text serves the three encodings: line feeds only, no mark, the emoji replaced for
  // good and k changed to 2.
  const std::string expected = Iconv(dir_, "CP936", "[设置]\n名称=中文值\nemoji=a?z\nk=2\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::WriteFile(file_, c.bytes);
    EXPECT_EQ(Read(gbkSection, gbkKey), gbkValue);
    EXPECT_EQ(Read(gbkSection, "emoji"), "a?z") << "no form in code page 936";
    EXPECT_EQ(KDX_WriteProfileString(gbkSection.c_str(), "k", "2", path_.c_str()), 1);
    EXPECT_EQ(qvtest::Hex(qvtest::ReadFile(file_)), qvtest::Hex(expected));
    EXPECT_EQ(Read(gbkSection, gbkKey), gbkValue) << "still reads the same";

    // The write above has already turned the file into code page 936, so the original bytes are
    // put back to let the delete start from each encoding too.
    qvtest::WriteFile(file_, c.bytes);
    EXPECT_EQ(KDX_DeleteProfileString(gbkSection.c_str(), "emoji", path_.c_str()), 1);
    EXPECT_EQ(qvtest::Hex(qvtest::ReadFile(file_)),
              qvtest::Hex(Iconv(dir_, "CP936", "[设置]\n名称=中文值\nk=1\n")))
        << "a delete writes code page 936 as well";
  }
}

TEST_F(IniFileTest, GbkValuesRoundTripThroughTheFile) {
  const std::string section = Iconv(dir_, "CP936", "网络");
  const std::string value = Iconv(dir_, "CP936", "代理服务器€");
  ASSERT_EQ(KDX_WriteProfileString(section.c_str(), "proxy", value.c_str(), path_.c_str()), 1);
  int status = -1;
  // The file is decoded by iconv and not by the library, because a write and a read that made the
  // same mistake would still agree with each other.
  std::string utf8 = qvtest::RunCommand("iconv -f CP936 -t UTF-8 " + file_, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(utf8, "[网络]\nproxy=代理服务器€\n");
  EXPECT_EQ(Read(section, "proxy"), value);
}

// A file that was read only in part is never rewritten; reads see the part that was read.
TEST_F(IniFileTest, PartialLoadRefusesWritesAndDeletes) {
  // Only the head carries the mark. Bad code units are put between head and tail so that the key
  // later lies behind the place where decoding stops.
  const std::string utf16Head = "\xFF\xFE" + Iconv(dir_, "UTF-16LE", "[a]\nk=1\n");
  const std::string utf16Tail = Iconv(dir_, "UTF-16LE", "later=2\n");
  // In the last row the text before the filling is 16 characters long; 32767 - 16 letters x reach
  // the limit exactly and the y is one too many. The NUL row needs its length of 18, since the
  // literal would otherwise end at the NUL.
  struct Case {
    const char* why;
    std::string bytes;
    bool laterVisible;  // the key "later" lies behind the stop, unless the file is complete
  } cases[] = {
      {"a byte that does not decode in code page 936", "[a]\nk=1\n\xFF\nlater=2\n", false},
      {"a lead byte cut by the end of the file", "[a]\nk=1\nlater=2\n\xD6", true},
      {"a NUL byte", std::string("[a]\nk=1\n\0\nlater=2\n", 18), false},
      {"invalid UTF-8 after a byte-order mark", "\xEF\xBB\xBF[a]\nk=1\n\xC0\xAF\nlater=2\n",
       false},
      {"U+FFFF in UTF-8", "\xEF\xBB\xBF[a]\nk=1\n\xEF\xBF\xBF\nlater=2\n", false},
      {"U+FFFF in UTF-16LE", utf16Head + std::string("\xFF\xFF", 2) + utf16Tail, false},
      {"a lone surrogate in UTF-16LE", utf16Head + std::string("\x00\xD8", 2) + utf16Tail, false},
      {"an odd final byte in UTF-16LE", utf16Head + utf16Tail + "x", true},
      {"one character over 32767", "[a]\nk=1\nlater=2\n" + std::string(32767 - 16, 'x') + "y",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    qvtest::WriteFile(file_, c.bytes);
    EXPECT_EQ(Read("a", "k"), "1") << "reads work on what was loaded";
    EXPECT_EQ(Read("a", "later"), c.laterVisible ? "2" : "<missing>");
    EXPECT_EQ(KDX_WriteProfileString("a", "k", "9", path_.c_str()), 0);
    // A new section would only be appended, yet it is refused as well: any rewrite would lose the
    // part of the file that was not loaded.
    EXPECT_EQ(KDX_WriteProfileString("new", "k", "9", path_.c_str()), 0);
    EXPECT_EQ(KDX_DeleteProfileString("a", "k", path_.c_str()), 0);
    // On a completely loaded file, deleting an absent key succeeds and rewrites the text. Here it
    // must fail for the same reason as a real delete.
    EXPECT_EQ(KDX_DeleteProfileString("a", "absent", path_.c_str()), 0);
    EXPECT_EQ(qvtest::ReadFile(file_), c.bytes) << "the file is left as it was";
  }
}

// The 32767-character limit counts characters after CR LF folding; a file at the limit is
// complete and may be rewritten.
TEST_F(IniFileTest, FileAtTheCharacterLimitIsComplete) {
  // Filled with four-character lines while they fit: 8189 of them after the first 8 characters
  // make 32764, and three letters z complete 32767.
  std::string lines = "[a]\nk=1\n";
  while (lines.size() + 4 <= qv::kProfileMaxChars) lines += "xx=\n";
  lines += std::string(qv::kProfileMaxChars - lines.size(), 'z');
  // Pins the limit to its number, so a changed constant is noticed here and does not silently
  // shift the test.
  ASSERT_EQ(lines.size(), 32767u);
  std::string crlf;
  // The same text with 8191 line feeds turned into CR LF is 40958 bytes long. It is over 32767 in
  // bytes but not in characters after folding, which is what must count.
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& bytes : {lines, crlf}) {
    SCOPED_TRACE(bytes == lines ? "line feeds" : "CR LF");
    qvtest::WriteFile(file_, bytes);
    EXPECT_EQ(Read("a", "k"), "1");
    EXPECT_EQ(KDX_DeleteProfileString("a", "k", path_.c_str()), 1);
    // The first 8 characters are the header and the line k=1. After the delete the header is
    // followed by everything from offset 8, and the CR LF form ends in the same bytes as the
    // other.
    EXPECT_EQ(qvtest::ReadFile(file_), "[a]\n" + lines.substr(8));
  }
}

// A text whose code page 936 form needs 32768 bytes or more is not worked on at all.
TEST_F(IniFileTest, OverlongTextIsNeitherReadNorRewritten) {
  std::string gbk = "[a]\nk=1\n";
  while (gbk.size() < qv::kProfileTextCapacity) gbk += "\xD6\xD0";  // 16384+ characters
  // The text has far fewer than 32767 characters, so it is the size in bytes that rules it out
  // here and not the character limit.
  qvtest::WriteFile(file_, gbk);
  // Differs from a partly decoded file, whose loaded part can still be read: here not even the
  // first key is found.
  EXPECT_EQ(Read("a", "k"), "<missing>");
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "2", path_.c_str()), 0);
  EXPECT_EQ(KDX_DeleteProfileString("a", "k", path_.c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(file_), gbk);

  // A write whose result would reach 32768 bytes is refused as well.
  std::string big = "[a]\nk=1\n" + std::string(32000, 'x') + "\n";
  qvtest::WriteFile(file_, big);
  // The text is 32009 bytes long, and the new value replaces one byte of it. 760 bytes give 32768,
  // the first refused size; the 700 bytes tried next give 32708 and fit.
  std::string value(760, 'v');
  EXPECT_EQ(KDX_WriteProfileString("a", "k", value.c_str(), path_.c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(file_), big);
  value.resize(700);
  EXPECT_EQ(KDX_WriteProfileString("a", "k", value.c_str(), path_.c_str()), 1);
  // Read has room for 511 bytes, so only that much of the 700 can be compared.
  EXPECT_EQ(Read("a", "k"), value.substr(0, 511));
}

// Only a missing file is an empty text: anything else that cannot be read stays untouched.
TEST_F(IniFileTest, UnreadableFilesAreNeverReplaced) {
  fs::create_directory(dir_ / "folder");
  qvtest::WriteFile(dir_ / "folder/inside", "kept");
  qvtest::WriteFile(dir_ / "regular", "[a]\nk=1\n");
  // The / binds more tightly than the +, so the path is put together first and then appended to
  // the command.
  ASSERT_EQ(std::system(("mkfifo " + dir_ / "fifo").c_str()), 0);
  // For a reader these paths look like a missing file and give the default. Writes and deletes
  // have to tell them apart, because treating them as an empty text would put a new file in their
  // place.
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {dir_ / "folder", "a folder where the file is expected"},
      {dir_ / "regular/profile.ini", "a path through a regular file (ENOTDIR)"},
      {dir_ / "fifo", "a FIFO is no regular file and must not block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::wstring path = KDX_Utf8ToWideChar(c.path);
    char out[16] = "";
    // The FIFO has no writer, so an ordinary blocking open for reading would hang the test at this
    // call.
    EXPECT_EQ(KDX_ReadProfileString("a", "k", out, sizeof out, "dflt", path.c_str()), 0);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(KDX_WriteProfileString("a", "k", "2", path.c_str()), 0);
    EXPECT_EQ(KDX_DeleteProfileString("a", "k", path.c_str()), 0);
  }
  EXPECT_EQ(qvtest::ReadFile(dir_ / "folder/inside"), "kept");
  EXPECT_EQ(qvtest::ReadFile(dir_ / "regular"), "[a]\nk=1\n");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));

  // The file itself is missing here as well, but so is its folder. The edits must fail, and they
  // must not create the folder.
  std::wstring missingFolder = KDX_Utf8ToWideChar(dir_ / "none/profile.ini");
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "2", missingFolder.c_str()), 0);
  EXPECT_EQ(KDX_DeleteProfileString("a", "k", missingFolder.c_str()), 0);
  EXPECT_FALSE(qvtest::PathExists(dir_ / "none"));
}

// A file that exists but cannot be opened (EACCES), in a folder that takes new files: writes
// and deletes must not take it for a missing file and replace it. A child process works in
// the folder by relative paths; as root it first becomes another user, since root may open
// any file.
TEST_F(IniFileTest, ExistingFileThatCannotBeOpenedIsNeverReplaced) {
  const std::string folder = dir_ / "shared";
  fs::create_directory(folder);
  // Open to all, so that the child can create files here after it has become another user. Without
  // that, the writes could fail because of the folder and prove nothing about the file.
  fs::permissions(folder, fs::perms::all);
  const std::string before = "[a]\nk=1\n";
  qvtest::WriteFile(folder + "/profile.ini", before);
  fs::permissions(folder + "/profile.ini", fs::perms::none);
  const uid_t other = 65534;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The folder is entered before the user changes, because the new user may have no access to
    // the folders above it. From then on relative names are enough.
    if (chdir(folder.c_str()) != 0) _exit(64);
    const bool root = geteuid() == 0;
    // The order is fixed: groups first and the user last, since after setuid the process no longer
    // has the right to change its groups.
    if (root && (setgroups(0, nullptr) != 0 || setgid(other) != 0 || setuid(other) != 0)) _exit(65);
    // The child reports through its exit status, one bit for each check, and leaves with _exit so
    // that it does not run the parent's test cleanup. The bits add up to at most 31, which keeps
    // them apart from the setup failures 64 and 65.
    int failed = 0;
    // The control: a new file can be created in this folder, so the refusals below are due to
    // profile.ini alone.
    if (KDX_WriteProfileString("a", "k", "1", L"fresh.ini") != 1) failed |= 1;
    char out[8] = "";
    if (KDX_ReadProfileString("a", "k", out, sizeof out, "dflt", L"profile.ini") != 0 ||
        std::strcmp(out, "dflt") != 0) {
      failed |= 2;
    }
    if (KDX_WriteProfileString("a", "k", "2", L"profile.ini") != 0) failed |= 4;
    if (KDX_WriteProfileString("b", "k", "2", L"profile.ini") != 0) failed |= 8;
    if (KDX_DeleteProfileString("a", "k", L"profile.ini") != 0) failed |= 16;
    _exit(failed);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to decode, so this has to hold before the bits
  // are looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: a new file in the folder, 2: the read, 4 and 8: the writes, 16: the delete";
  EXPECT_EQ(Mode(folder + "/profile.ini"), 0u);
  // The mode has been checked by now and may change. A parent that is not root needs the read
  // permission to compare the content.
  fs::permissions(folder + "/profile.ini", fs::perms::owner_read);
  EXPECT_EQ(qvtest::ReadFile(folder + "/profile.ini"), before);
  EXPECT_EQ(Entries(folder), (std::set<std::string>{"fresh.ini", "profile.ini"}));
}

// A line break in a section, key or value would inject other sections and keys.
TEST_F(IniFileTest, LineBreaksInNamesAndValuesAreRefused) {
  const std::string before = "[a]\nk=1\n";
  qvtest::WriteFile(file_, before);
  // Written as it stands, the first value would give "[a]\nk=v\n[admin]\npass=1\n", a whole extra
  // section. The others do the same on a smaller scale, by way of a carriage return, the key or
  // the section name.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"a", "k", "v\n[admin]\npass=1"}, {"a", "k", "v\r"},     {"a]\n[b", "k", "v"},
      {"a", "k\nx", "v"},                 {"a", "\rk", "v"},      {"new\n", "k", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvtest::Hex(std::string(c.section) + "|" + c.key + "|" + c.value));
    EXPECT_EQ(KDX_WriteProfileString(c.section, c.key, c.value, path_.c_str()), 0);
    // A delete takes no value, so only rows with a line break in the section or the key have to be
    // refused there.
    if (std::strpbrk(c.section, "\r\n") || std::strpbrk(c.key, "\r\n")) {
      EXPECT_EQ(KDX_DeleteProfileString(c.section, c.key, path_.c_str()), 0);
    }
    EXPECT_EQ(qvtest::ReadFile(file_), before);
  }
  EXPECT_EQ(KDX_WriteProfileString(nullptr, "k", "v", path_.c_str()), 0);
  EXPECT_EQ(KDX_WriteProfileString("a", nullptr, "v", path_.c_str()), 0);
  EXPECT_EQ(KDX_WriteProfileString("a", "k", nullptr, path_.c_str()), 0);
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "v", nullptr), 0);
  EXPECT_EQ(KDX_DeleteProfileString("a", nullptr, path_.c_str()), 0);
  EXPECT_EQ(qvtest::ReadFile(file_), before);
}

TEST_F(IniFileTest, WritesReplaceAtomicallyAndKeepTheMode) {
  ASSERT_EQ(KDX_WriteProfileString("a", "k", "1", path_.c_str()), 1);
  EXPECT_EQ(Mode(file_), 0600u) << "a new file is private";

  // 0640 differs from the 0600 of a new file, so the check below fails if the replacement simply
  // keeps the mode that new files get.
  fs::permissions(file_, static_cast<fs::perms>(0640));
  ASSERT_EQ(KDX_WriteProfileString("a", "k", "2", path_.c_str()), 1);
  EXPECT_EQ(Mode(file_), 0640u) << "an existing file keeps its mode";
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"profile.ini"}) << "no temporary left";

  // A wide path reaches the file system as UTF-8.
  std::wstring chinese = KDX_Utf8ToWideChar(dir_.path()) + L"/\x914D\x7F6E.ini";  // 配置.ini
  ASSERT_EQ(KDX_WriteProfileString("a", "k", "4", chinese.c_str()), 1);
  EXPECT_EQ(qvtest::ReadFile(dir_ / "配置.ini"), "[a]\nk=4\n");
  fs::remove(dir_ / "配置.ini");

  // A symbolic link keeps pointing at the file, which gets the new text.
  fs::create_directory(dir_ / "real");
  qvtest::WriteFile(dir_ / "real/target.ini", "[a]\nk=1\n");
  // The target is relative and so resolves from the folder that holds the link, not from the
  // working directory of the test.
  fs::create_symlink("real/target.ini", dir_ / "link.ini");
  std::wstring link = KDX_Utf8ToWideChar(dir_ / "link.ini");
  ASSERT_EQ(KDX_WriteProfileString("a", "k", "3", link.c_str()), 1);
  // Replacing by the given name would have put a regular file where the link was and left the
  // target old, so both the link and the target are checked.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(qvtest::ReadFile(dir_ / "real/target.ini"), "[a]\nk=3\n");
}

// A write that fails halfway through (the file size limit stops the temporary file) leaves
// the old content and no temporary file. The limit holds for root too.
TEST_F(IniFileTest, WriteFailingHalfwayKeepsTheOldContent) {
  const std::string before = "[a]\nk=1\n";
  qvtest::WriteFile(file_, before);
  std::string value(20000, 'v');

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards without special
  // rights. The 20000-byte value and the 10000 bytes written directly both go beyond 4096.
  small.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. With the signal ignored, the write that hits the limit
  // returns EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Nothing is checked until the limit and the handler are restored, since the limit applies to
  // any file the process writes, a redirected test log included.
  int rc = KDX_WriteProfileString("a", "k", value.c_str(), path_.c_str());
  int direct = qv::platform::ReplaceFileAtomically(file_, std::string(10000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(rc, 0);
  EXPECT_EQ(direct, EFBIG);
  EXPECT_EQ(qvtest::ReadFile(file_), before);
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"profile.ini"});
}

TEST_F(IniFileTest, ReplaceFileReportsErrnoAndLeavesNothingBehind) {
  fs::create_directory(dir_ / "folder");
  qvtest::WriteFile(dir_ / "regular", "kept");
  // The function returns the errno value itself, and 0 on success. The third and fourth rows tell
  // a regular file on the way from a folder that does not exist.
  struct Case {
    std::string path;
    int error;
    const char* why;
  } cases[] = {
      {dir_ / "folder", EISDIR, "a folder is not replaced"},
      {dir_ / "folder/", EISDIR, "a trailing slash names a folder"},
      {dir_ / "regular/x", ENOTDIR, "a regular file on the way"},
      {dir_ / "none/x", ENOENT, "a missing folder"},
      {"", ENOENT, "an empty path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::platform::ReplaceFileAtomically(c.path, "data"), c.error);
  }
  // No temporary file may remain after any of the failures. The folder named as a target must be
  // empty too, since a temporary file could have been put inside it.
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"folder", "regular"}));
  EXPECT_TRUE(Entries(dir_ / "folder").empty());
  EXPECT_EQ(qvtest::ReadFile(dir_ / "regular"), "kept");

  // The odd size makes the last block a partial one for any even block size. The byte pattern
  // repeats every 251 bytes, so a lost or doubled block of, say, 4096 bytes shifts what follows
  // and shows in the comparison.
  std::string data(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  ASSERT_EQ(qv::platform::ReplaceFileAtomically(dir_ / "regular", data), 0);
  EXPECT_EQ(qvtest::ReadFile(dir_ / "regular"), data);
}

TEST_F(IniFileTest, ReadWholeFileTellsMissingFromOtherErrors) {
  fs::create_directory(dir_ / "folder");
  qvtest::WriteFile(dir_ / "regular", "0123456789");
  ASSERT_EQ(std::system(("mkfifo " + dir_ / "fifo").c_str()), 0);
  fs::create_symlink("nowhere", dir_ / "dangling");
  struct Case {
    std::string path;
    int error;
    const char* why;
  } cases[] = {
      {dir_ / "absent", ENOENT, "a missing file"},
      {dir_ / "none/x", ENOENT, "a missing folder on the way"},
      {dir_ / "dangling", ENOENT, "a dangling symbolic link"},
      {dir_ / "folder", EISDIR, "a folder"},
      {dir_ / "regular/x", ENOTDIR, "a regular file on the way"},
      {dir_ / "fifo", EINVAL, "a FIFO, without blocking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A failed read must leave the caller's string as it was, and the preset text makes that
    // visible.
    std::string data = "untouched";
    EXPECT_EQ(qv::platform::ReadWholeFile(c.path, &data), c.error);
    EXPECT_EQ(data, "untouched");
  }

  // The file holds 10 bytes. A limit of exactly 10 is not a cut; 9 drops the last byte and reports
  // it, and 0 succeeds with empty data and truncated set.
  struct Limit {
    size_t maxBytes;
    const char* data;
    bool truncated;
  } limits[] = {{qv::platform::kNoSizeLimit, "0123456789", false},
                {10, "0123456789", false},
                {9, "012345678", true},
                {0, "", true}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.maxBytes);
    std::string data;
    // Starts as the opposite of the expected answer, so the call has to store false as well as
    // true.
    bool truncated = !l.truncated;
    ASSERT_EQ(qv::platform::ReadWholeFile(dir_ / "regular", &data, l.maxBytes, &truncated), 0);
    EXPECT_EQ(data, l.data);
    EXPECT_EQ(truncated, l.truncated);
  }

  std::string big(2 * 1024 * 1024 + 3, 'b');
  qvtest::WriteFile(dir_ / "big", big);
  std::string data;
  ASSERT_EQ(qv::platform::ReadWholeFile(dir_ / "big", &data), 0);
  EXPECT_EQ(data, big);
  // Files in /proc report a size of 0 although they have content, so the reader has to go on to
  // the end of the file and cannot rely on the reported size.
  ASSERT_EQ(qv::platform::ReadWholeFile("/proc/self/status", &data), 0) << "size 0 in stat";
  EXPECT_NE(data.find("Name:"), std::string::npos);
}

// Bytes that the reader skips, splits or ends at never reach the file: the entry would be read
// as another one, or another section's entry would appear (a key "\v[log]loglevel" stands on a
// line of its own, and the next key written to its section turns it into a header [log]).
TEST_F(IniFileTest, NamesTheReaderWouldReadOtherwiseAreRefused) {
  const std::string before = "[s]\nk=1\n";
  qvtest::WriteFile(file_, before);
  // Other rows fail on a plain reading of the line: the key a=b with value 1 would be stored as
  // "a=b=1" and come back as key a with value b=1, and a section s]x would end at its first ] and
  // be read as s.
  struct Case {
    std::string section, key, value;
    const char* why;
  } cases[] = {
      {"s", "\v[log]loglevel", "1", "a vertical tab the body's start skips"},
      {"s", "\fk", "7", "a form feed"},
      {"s", " k", "1", "a blank"},
      {"s", "\tk", "1", "a tab"},
      {"s", "[log]k", "1", "a header"},
      {"s", ";k", "1", "a comment"},
      {"s", "", "1", "an empty key, which no line can hold"},
      {"s", "a=b", "1", "a key split at its \"=\""},
      {"s]x", "k", "1", "a section name ended at its \"]\""},
      {"s", "k", "1\n[log]", "a line feed in the value"},
      {"s", "k", "1\r", "a carriage return in the value"},
      {"s\r", "k", "1", "a carriage return in the section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The check and the write are tested side by side so that the two cannot drift apart.
    EXPECT_FALSE(qv::IsStorableEntry(c.section, c.key, c.value));
    EXPECT_EQ(KDX_WriteProfileString(c.section.c_str(), c.key.c_str(), c.value.c_str(),
                                     path_.c_str()), 0);
    // The empty value leaves only the section and the key to be judged. Rows that fail on their
    // value alone are skipped, because deleting k from s is a valid request and would change the
    // file.
    if (!qv::IsStorableEntry(c.section, c.key, "")) {
      EXPECT_EQ(KDX_DeleteProfileString(c.section.c_str(), c.key.c_str(), path_.c_str()), 0);
    }
    EXPECT_EQ(qvtest::ReadFile(file_), before);
  }
  // A NUL inside a name would cut it to another name.
  EXPECT_FALSE(qv::IsStorableEntry(std::string("s\0x", 3), "k", "1"));
  // The lengths are explicit because a literal would end at the NUL. These cases go to
  // IsStorableEntry directly, since a NUL cannot be passed inside the C strings of the profile
  // functions.
  EXPECT_FALSE(qv::IsStorableEntry("s", std::string("k\0x", 3), "1"));
  EXPECT_FALSE(qv::IsStorableEntry("s", "k", std::string("1\0x", 3)));
  // Such bytes elsewhere in a key or a value are read back as they are.
  ASSERT_EQ(KDX_WriteProfileString("s", "k\v x", " \f;[v]=", path_.c_str()), 1);
  // A second new key goes in above the first, so the odd key is no longer the first entry of its
  // section. It has to read the same in that place too.
  ASSERT_EQ(KDX_WriteProfileString("s", "j", "2", path_.c_str()), 1);
  EXPECT_EQ(Read("s", "k\v x"), " \f;[v]=");
  EXPECT_EQ(Read("s", "k"), "1");
  EXPECT_EQ(Read("log", "loglevel"), "<missing>");
}

// Writers in several processes and threads at once lose nothing: every key arrives.
TEST_F(IniFileTest, ConcurrentWritersAllLand) {
  // 1600 keys in all go into one section. Each write loads the whole text and replaces the file,
  // so two overlapping writes without a lock would lose one of the keys. With these counts the
  // text grows to 15844 bytes; much larger ones would run into the size limit of 32768 bytes and
  // fail for that reason.
  constexpr int kProcesses = 4, kProcessKeys = 300, kThreads = 4, kThreadKeys = 100;
  // One element for each thread, created in advance, so that no two threads write the same counter
  // and no lock is needed for it.
  std::vector<int> threadFailures(kThreads, 0);
  const int failedProcesses = qvtest::RunAllAtOnce(
      kProcesses,
      [&](int p) {
        // The count stays local because a process has memory of its own; only the returned result
        // gets back to the test.
        int failed = 0;
        for (int k = 0; k < kProcessKeys; ++k) {
          const std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
          if (KDX_WriteProfileString("s", key.c_str(), std::to_string(k).c_str(), path_.c_str()) != 1)
            ++failed;
        }
        return failed == 0;
      },
      kThreads,
      [&](int t) {
        for (int k = 0; k < kThreadKeys; ++k) {
          const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
          if (KDX_WriteProfileString("s", key.c_str(), std::to_string(k).c_str(), path_.c_str()) != 1)
            ++threadFailures[static_cast<size_t>(t)];
        }
      });
  EXPECT_EQ(failedProcesses, 0) << "a process's write failed";
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(threadFailures[static_cast<size_t>(t)], 0);

  // A successful return does not prove that the key survived later writers, so each one is read
  // back. Losses are counted to give one number instead of a message for each key.
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int k = 0; k < kProcessKeys; ++k) {
      if (Read("s", "p" + std::to_string(p) + "k" + std::to_string(k)) != std::to_string(k))
        ++missing;
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kThreadKeys; ++k) {
      if (Read("s", "t" + std::to_string(t) + "k" + std::to_string(k)) != std::to_string(k))
        ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

// A process that holds a file's edit lock and never lets it go: writes and deletes of that file
// fail after the bounded wait and leave it as it was; once the holder is gone they succeed.
// Readers take no lock.
TEST_F(IniFileTest, HeldLockMakesWritesFailWithinTheBound) {
  const std::string before = "[a]\nk=1\n";
  qvtest::WriteFile(file_, before);
  const std::string lock = qv::platform::EditLockPath(file_);
  qvtest::FlockHolder holder(lock);
  ASSERT_TRUE(holder.running());
  // Without this check the writes below could start before the holder has the lock and would then
  // succeed.
  ASSERT_TRUE(qvtest::IsLockedElsewhere(lock)) << "the holder took the lock";

  EXPECT_EQ(Read("a", "k"), "1");
  const auto start = std::chrono::steady_clock::now();
  // -1 is neither of the two results, so a call that never ran cannot be taken for a refusal.
  int written = -1, deleted = -1;
  // The two edits run at the same time, so they compete with each other inside this process as
  // well as with the holder outside it.
  std::thread writer([&] { written = KDX_WriteProfileString("a", "k", "2", path_.c_str()); });
  std::thread deleter([&] { deleted = KDX_DeleteProfileString("a", "k", path_.c_str()); });
  writer.join();
  deleter.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(written, 0);
  EXPECT_EQ(deleted, 0);
  // The lower bound allows 100 ms for timer differences. The upper one is wide, with 20 seconds on
  // top, so that a loaded machine does not fail the test while an endless wait still would.
  EXPECT_GE(waited, std::chrono::milliseconds(qv::kProfileEditWaitMs - 100)) << "it waited";
  EXPECT_LT(waited, std::chrono::milliseconds(qv::kProfileEditWaitMs) + std::chrono::seconds(20));
  EXPECT_EQ(qvtest::ReadFile(file_), before);
  // Shows that the edits gave up on their own and did not fail for some other reason after the
  // lock had become free.
  EXPECT_TRUE(qvtest::IsLockedElsewhere(lock)) << "the holder outlasted the wait";

  holder.Stop();
  // The lock belongs to the process that held it, so it ends with the holder, and the edit goes
  // through.
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "2", path_.c_str()), 1);
  EXPECT_EQ(Read("a", "k"), "2");
}

// The lock file is private when created, and what else stands at its name is neither followed
// nor waited on: a link to another file or a FIFO makes writes fail at once, the target intact.
TEST_F(IniFileTest, LockFileIsPrivateAndNeverFollowed) {
  const std::string lock = qv::platform::EditLockPath(file_);
  EXPECT_EQ(lock, dir_ / ".profile.ini.lock");
  ASSERT_EQ(KDX_WriteProfileString("a", "k", "1", path_.c_str()), 1) << "control";
  EXPECT_EQ(Mode(lock), 0600u);
  // The file has no content; it serves only to be locked.
  EXPECT_EQ(fs::file_size(lock), 0u);

  const std::string victim = dir_ / "victim";
  qvtest::WriteFile(victim, "keep");
  const auto plant = [&](qvtest::Shape shape) {
    return qvtest::Plant(shape, lock, victim, dir_ / "made", false);
  };
  // The planting step is a std::function because each row has its own lambda type. Each returns
  // whether the entry was really put in place.
  struct Case {
    const char* why;
    std::function<bool()> plant;
  } cases[] = {
      {"a link to a file", [&] { return plant(qvtest::Shape::kLinkToVictim); }},
      {"a dangling link", [&] { return plant(qvtest::Shape::kDanglingLink); }},
      {"a FIFO", [&] { return plant(qvtest::Shape::kFifo); }},
      {"a folder", [&] { return fs::create_directory(lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Clears the lock file of the control or the entry of the previous row. For a link this
    // removes the link and not its target, and the folder goes because it is empty.
    fs::remove(lock);
    ASSERT_TRUE(c.plant());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KDX_WriteProfileString("a", "k", "2", path_.c_str()), 0);
    EXPECT_EQ(KDX_DeleteProfileString("a", "k", path_.c_str()), 0);
    // A refusal has to come from looking at the entry, not from running into the time limit for a
    // held lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no wait";
    EXPECT_EQ(qvtest::ReadFile(file_), "[a]\nk=1\n");
    EXPECT_EQ(qvtest::ReadFile(victim), "keep");
    // The path handed to the planting helper must not come into being, as it would if the lock
    // were created through a dangling link to it.
    EXPECT_FALSE(qvtest::PathExists(dir_ / "made"));
  }
  fs::remove(lock);
  // With the planted entry gone the same write succeeds, which shows that the entry was the cause
  // of the failures.
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "3", path_.c_str()), 1) << "control";
}

// In a folder that others may write, another user plants the lock file (and could hold it): a
// lock file that is not the writer's own is not used, and the write fails at once with the file
// as it was. The control: the writer's own lock file works.
TEST(IniFileLock, LockFileOfAnotherUserIsNotUsed) {
  QV_REQUIRE_SECOND_USER();
  qvtest::SharedDir shared;
  const std::string file = shared / "profile.ini";
  const std::wstring path = KDX_Utf8ToWideChar(file);
  qvtest::WriteFile(file, "[a]\nk=1\n");
  // The lock is a file beside the ini file, so whoever may create files in the folder can put
  // something at this name first.
  const std::string lock = qv::platform::EditLockPath(file);
  ASSERT_TRUE(qvtest::Plant(qvtest::Shape::kForeignFile, lock, "", "", true));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "2", path.c_str()), 0);
  EXPECT_EQ(KDX_DeleteProfileString("a", "k", path.c_str()), 0);
  // Refusing at once matters here: a writer that waited would be held up for the full time on each
  // edit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no wait";
  EXPECT_EQ(qvtest::ReadFile(file), "[a]\nk=1\n");

  fs::remove(lock);
  EXPECT_EQ(KDX_WriteProfileString("a", "k", "3", path.c_str()), 1) << "control";
  EXPECT_EQ(qvtest::ReadFile(file), "[a]\nk=3\n");
}

}  // namespace
