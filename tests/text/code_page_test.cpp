// Tests of the UTF-8 rule and the code page conversions, with the iconv command as an oracle.
#include "qvutils/code_page.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using qvtest::Hex;

using qvtest::CodePoints;

const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";                 // 中文 in code page 936
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";        // 中文 in UTF-8
// C1 AA and CD A8 each have the bit pattern of a 2-byte lead and its continuation, so the rule
// accepts them. C1 AA would be an overlong form, so the decoder replaces both bytes, while CD A8
// decodes to U+0368.
const std::string kGbkLianTong = "\xC1\xAA\xCD\xA8";                 // 联通 in code page 936
const std::string kFffd = "\xEF\xBF\xBD";                            // U+FFFD in UTF-8

// The rule checks structure alone: a lead byte sets how many continuation bytes must follow.
// Overlong forms, surrogates and values beyond U+10FFFF therefore pass here, and it is the
// converters that replace them later.
TEST(CodePage, IsUtf8CountsLeadAndContinuationBytesUpToTheFirstNul) {
  struct Case {
    const char* why;
    std::string bytes;
    bool expected;
  };
  // Strings with an embedded NUL are built with an explicit length, because the plain constructor
  // would stop at the NUL. Literals such as "\xC3" "A" are split because a hex escape swallows
  // every hex digit after it.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "abc", true},
      {"GBK 中文", kGbkZhongWen, false},
      {"UTF-8 中文", kUtf8ZhongWen, true},
      {"GBK 联通 looks like two 2-byte sequences", kGbkLianTong, true},
      {"lone 0x80", "\x80", false},
      {"lone 0xBF", "a\xBF", false},
      {"lead then ASCII", "\xC3" "A", false},
      {"lead at the very end", "ab\xE4", false},
      {"3-byte lead with one continuation", "\xE4\xB8", false},
      {"overlong NUL", "\xC0\x80", true},
      {"5-byte form", "\xF8\x88\x80\x80\x80", true},
      {"6-byte form", "\xFC\x80\x80\x80\x80\x80", true},
      {"6-byte lead with four continuations", "\xFC\x80\x80\x80\x80", false},
      {"FE takes four continuations", "\xFE\x80\x80\x80\x80", true},
      {"FF takes four continuations", "\xFF\x80\x80\x80\x80", true},
      {"FE with three", "\xFE\x80\x80\x80", false},
      {"FE with five", "\xFE\x80\x80\x80\x80\x80", false},
      {"encoded surrogate", "\xED\xA0\x80", true},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", true},
      {"4-byte emoji", "\xF0\x9F\x98\x80", true},
      {"bytes after a NUL are not looked at", std::string("ab\0\xFF", 4), true},
      {"a NUL cuts a sequence", std::string("\xE4\0\xB8\xAD", 4), false},
      {"NUL first", std::string("\0\x80", 2), true},
      {"long ASCII runs around UTF-8", "abcdefghijk" + kUtf8ZhongWen + "lmnopqrstuvwxyz0123", true},
      {"long ASCII run, then a stray continuation byte", "abcdefghijklmnopq\x80", false},
      {"long ASCII run, then a cut-off sequence", "abcdefghijklmnop\xE4\xB8", false},
      {"NUL inside a long ASCII run", std::string("abcdefghij\0\x80klmnopqrst", 22), true},
      {"NUL inside a three-byte sequence", std::string("\xE4\xB8\0\xAD", 4), false},
      {"three-byte lead then ASCII", "\xE4" "a\x80", false},
  };
  // Bad bytes do not print well, so the trace carries the hex form. EXPECT lets the remaining
  // cases run after a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + Hex(c.bytes));
    EXPECT_EQ(KDX_IsUtf8(c.bytes), c.expected);
  }
}

TEST(CodePage, IsAsciiLooksUpToTheFirstNul) {
  struct Case {
    std::string bytes;
    bool expected;
  };
  // 0x7F is the highest value that still counts as ASCII, and 0x80 is the first that does not. The
  // 0xFF behind a NUL does not change the answer.
  const Case cases[] = {
      {"", true}, {"abc\x7F", true}, {"a\x80", false}, {kUtf8ZhongWen, false},
      {std::string("ab\0\xFF", 4), true}, {"\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    EXPECT_EQ(KDX_IsAscii(c.bytes), c.expected);
  }
}

// Narrow to narrow conversions, byte for byte.
TEST(CodePage, NarrowConvertersChooseByTheRuleAndReplaceBadInput) {
  // Selects the converter under test. Both accept either encoding and apply the UTF-8 rule to the
  // input first, so each direction also has cases where the text is already in the target
  // encoding.
  enum Fn { kToUtf8, kToGbk };
  struct Case {
    const char* why;
    Fn fn;
    std::string in;
    std::string expected;
  };
  // The number of replacements depends on how the input was read. As UTF-8, each byte of an
  // ill-formed sequence is replaced, so C0 80 gives two. As code page 936, the unmapped pair AA A1
  // gives one, and 81 before a space gives one and leaves the space. A well-formed character
  // without a GBK form, such as F0 9F 98 80, becomes a single '?'.
  const Case cases[] = {
      {"GBK to UTF-8", kToUtf8, kGbkZhongWen, kUtf8ZhongWen},
      {"UTF-8 stays", kToUtf8, kUtf8ZhongWen, kUtf8ZhongWen},
      {"empty", kToUtf8, "", ""},
      {"ASCII", kToUtf8, "a=b\r\n", "a=b\r\n"},
      {"0x80 is the euro sign", kToUtf8, "\x80", "\xE2\x82\xAC"},
      {"GBK 联通 is read as UTF-8", kToUtf8, kGbkLianTong, kFffd + kFffd + "\xCD\xA8"},
      {"overlong NUL passes the rule, then each byte is replaced", kToUtf8, "\xC0\x80", kFffd + kFffd},
      {"5-byte form", kToUtf8, "a\xF8\x88\x80\x80\x80", "a" + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"surrogate", kToUtf8, "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"GBK with a byte that is never valid", kToUtf8, kGbkZhongWen + "\xFF", kUtf8ZhongWen + kFffd},
      {"GBK lead cut off by the end", kToUtf8, "\xD6\xD0\xCE", "\xE4\xB8\xAD" + kFffd},
      {"GBK lead before ASCII keeps the ASCII", kToUtf8, "\x81 /x", kFffd + " /x"},
      {"unmapped GBK pair is one character", kToUtf8, "\xAA\xA1\xB0\xA1", kFffd + "\xE5\x95\x8A"},
      {"GBK output stops at NUL", kToUtf8, std::string("\xD6\xD0\0\xCE\xC4", 5), "\xE4\xB8\xAD"},
      {"UTF-8 output stops at NUL", kToUtf8, std::string("ab\0\xFF", 4), "ab"},

      {"UTF-8 to GBK", kToGbk, kUtf8ZhongWen, kGbkZhongWen},
      {"GBK stays", kToGbk, kGbkZhongWen, kGbkZhongWen},
      {"empty", kToGbk, "", ""},
      {"euro sign", kToGbk, "\xE2\x82\xAC", "\x80"},
      {"pinyin letter", kToGbk, "\xC3\xA9", "\xA8\xA6"},
      {"no GBK form becomes ?", kToGbk, "\xF0\x9F\x98\x80", "?"},
      {"one bad character never empties the text", kToGbk,
       "\xE4\xB8\xAD\xF0\x9F\x98\x80\xE6\x96\x87", "\xD6\xD0?\xCE\xC4"},
      {"no-break space", kToGbk, "a\xC2\xA0" "b", "a?b"},
      {"U+FFFD has no GBK form", kToGbk, kFffd, "?"},
      {"invalid UTF-8 bytes each become ?", kToGbk, "\xC0\x80" "a", "??a"},
      {"GBK with a byte that is never valid", kToGbk, kGbkZhongWen + "\xFF", kGbkZhongWen + "?"},
      {"UTF-8 stops at NUL", kToGbk, std::string("\xE4\xB8\xAD\0\xE6\x96\x87", 7), "\xD6\xD0"},
      {"GBK stops at NUL", kToGbk, std::string("\xD6\xD0\0\xCE\xC4", 5), "\xD6\xD0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn == kToUtf8 ? "KDX_MultiByteToUtf8 " : "KDX_Utf8ToMultiByte ") +
                 c.why + ": " + Hex(c.in));
    std::string out = c.fn == kToUtf8 ? KDX_MultiByteToUtf8(c.in) : KDX_Utf8ToMultiByte(c.in);
    // Comparing the hex forms makes a failure show the exact bytes, even where the output is not
    // valid text.
    EXPECT_EQ(Hex(out), Hex(c.expected));
  }
}

// The two functions differ in how they pick the encoding: KDX_Utf8ToWideChar applies the UTF-8
// rule and falls back to code page 936, while KDX_ToWideChar reads code page 936 whatever the
// bytes look like.
TEST(CodePage, NarrowToWideConvertersReadTheirCodePage) {
  enum Fn { kUtf8ToWide, kAnsiToWide };
  struct Case {
    const char* why;
    Fn fn;
    std::string in;
    std::wstring expected;
  };
  // E4 B8 AD shows the difference: KDX_ToWideChar takes E4 B8 as the pair for U+6D93 and is left
  // with AD, a lead byte without a trail, which becomes U+FFFD. The emoji case expects one unit,
  // so wchar_t must be 32 bits wide.
  const Case cases[] = {
      {"UTF-8", kUtf8ToWide, kUtf8ZhongWen, L"\u4E2D\u6587"},
      {"GBK", kUtf8ToWide, kGbkZhongWen, L"\u4E2D\u6587"},
      {"GBK 联通 is read as UTF-8", kUtf8ToWide, kGbkLianTong, L"\uFFFD\uFFFD\u0368"},
      {"4-byte UTF-8 is one wide unit", kUtf8ToWide, "\xF0\x9F\x98\x80", std::wstring(1, 0x1F600)},
      {"beyond U+10FFFF", kUtf8ToWide, "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"stops at NUL", kUtf8ToWide, std::string("ab\0\xFF", 4), L"ab"},
      {"empty", kUtf8ToWide, "", L""},

      {"GBK", kAnsiToWide, kGbkZhongWen, L"\u4E2D\u6587"},
      {"0x80", kAnsiToWide, "\x80", L"\u20AC"},
      {"UTF-8 bytes are read as GBK too", kAnsiToWide, "\xE4\xB8\xAD", L"\u6D93\uFFFD"},
      {"never valid", kAnsiToWide, "a\xFF" "b", L"a\uFFFD" L"b"},
      {"stops at NUL", kAnsiToWide, std::string("\xD6\xD0\0\xCE\xC4", 5), L"\u4E2D"},
      {"empty", kAnsiToWide, "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn == kUtf8ToWide ? "KDX_Utf8ToWideChar " : "KDX_ToWideChar ") + c.why +
                 ": " + Hex(c.in));
    std::wstring out = c.fn == kUtf8ToWide ? KDX_Utf8ToWideChar(c.in) : KDX_ToWideChar(c.in);
    EXPECT_EQ(CodePoints(out), CodePoints(c.expected));
    // The pointer overload gets no length, so bytes behind a NUL could not reach it. It is
    // compared just for inputs without one.
    if (c.fn == kAnsiToWide && c.in.find('\0') == std::string::npos) {
      EXPECT_EQ(CodePoints(KDX_ToWideChar(c.in.c_str())), CodePoints(c.expected));
    }
  }
  // The cast selects the pointer overload, which must treat null as empty text.
  EXPECT_EQ(KDX_ToWideChar(static_cast<const char*>(nullptr)), L"");
}

TEST(CodePage, WideToNarrowConvertersReplaceWhatTheyCannotWrite) {
  struct Case {
    const char* why;
    std::wstring in;
    std::string gbk;
    std::string utf8;
  };
  // A unit that is no character gives one replacement, unlike the three for a surrogate encoded as
  // three UTF-8 bytes. 0x80000000 becomes negative where wchar_t is signed, so a plain "less than
  // 0x80" test would mistake it for ASCII.
  const Case cases[] = {
      {"中文", L"\u4E2D\u6587", kGbkZhongWen, kUtf8ZhongWen},
      {"empty", L"", "", ""},
      {"euro sign", L"\u20AC", "\x80", "\xE2\x82\xAC"},
      {"outside GBK", std::wstring(L"a") + wchar_t(0x1F600) + L"b", "a?b", "a\xF0\x9F\x98\x80" "b"},
      {"lone surrogate", std::wstring(1, wchar_t(0xD800)), "?", kFffd},
      {"beyond U+10FFFF", std::wstring(1, wchar_t(0x110000)), "?", kFffd},
      {"negative unit", std::wstring(1, static_cast<wchar_t>(0x80000000u)), "?", kFffd},
      {"stops at NUL", std::wstring(L"\u4E2D\0\u6587", 3), "\xD6\xD0", "\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + CodePoints(c.in));
    EXPECT_EQ(Hex(KDX_ToMultiByte(c.in)), Hex(c.gbk));
    EXPECT_EQ(Hex(KDX_WideCharToUtf8(c.in)), Hex(c.utf8));
    if (c.in.find(L'\0') == std::wstring::npos) {
      EXPECT_EQ(Hex(KDX_ToMultiByte(c.in.c_str())), Hex(c.gbk));
      EXPECT_EQ(Hex(KDX_WideCharToUtf8(c.in.c_str())), Hex(c.utf8));
    }
  }
  EXPECT_EQ(KDX_ToMultiByte(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(KDX_WideCharToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

// The narrow converters are defined as a decode to wide text followed by an encode; their direct
// paths must give exactly that, bad input included.
TEST(CodePage, NarrowConvertersEqualTheirTwoStepForm) {
  // No expected outputs are listed, since the two-step path supplies them. The inputs cover
  // overlong forms of three and four bytes, surrogates, a byte order mark, noncharacters, code
  // page 936 pairs next to invalid bytes, and a NUL in the middle.
  const std::string inputs[] = {
      kGbkZhongWen, kUtf8ZhongWen, kGbkLianTong, "\xC0\x80", "\xF8\x88\x80\x80\x80",
      "\xED\xA0\x80\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xE0\x80\x80", "\xF0\x80\x80\x80",
      "\xF0\x9F\x98\x80\xC2\xA0\xE2\x82\xAC", "\xFE\x80\x80\x80\x80" "a",
      "\x80\x81\x40\xFE\xFE\xFF", "\xAA\xA1\xA1\x5C\x81", std::string("a\0\xE4\xB8\xAD", 5),
      "\xEF\xBB\xBF" "bom", "\xEF\xBF\xBF\xEF\xBF\xBE",
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE(Hex(in));
    // Repeats the choice that the narrow converters make inside, so both sides of the comparisons
    // below start from the same reading of the bytes.
    std::wstring wide = KDX_IsUtf8(in) ? KDX_Utf8ToWideChar(in) : KDX_ToWideChar(in);
    // For input that fails the rule, this shows that KDX_Utf8ToWideChar falls back to the same
    // result as KDX_ToWideChar.
    EXPECT_EQ(CodePoints(KDX_Utf8ToWideChar(in)), CodePoints(wide));
    EXPECT_EQ(Hex(KDX_MultiByteToUtf8(in)), Hex(KDX_WideCharToUtf8(wide)));
    EXPECT_EQ(Hex(KDX_Utf8ToMultiByte(in)), Hex(KDX_ToMultiByte(wide)));
  }
}

// Long texts of bad bytes and of characters that grow when converted: every bad byte is replaced,
// nothing around it is lost, and the output grows past its first guess of the size.
TEST(CodePage, LongTextsAreConvertedWhole) {
  // Each "\xFF" "a" pair takes 2 bytes and becomes 4 in UTF-8, so 40,000 bytes grow to 80,000. The
  // leading 0xFF fails the UTF-8 rule, which makes both narrow converters read the text as code
  // page 936.
  const size_t n = 20000;
  std::string bad, badAsUtf8, badAsGbk;
  for (size_t i = 0; i < n; ++i) {
    bad += "\xFF" "a";
    badAsUtf8 += kFffd + "a";
    badAsGbk += "?a";
  }
  // EXPECT_TRUE on a comparison keeps a failure from printing tens of thousands of bytes, as
  // EXPECT_EQ would.
  EXPECT_TRUE(KDX_MultiByteToUtf8(bad) == badAsUtf8);
  EXPECT_TRUE(KDX_Utf8ToMultiByte(bad) == badAsGbk);
  EXPECT_TRUE(KDX_ToWideChar(std::string(n, '\xFF')) == std::wstring(n, L'\uFFFD'));
  EXPECT_TRUE(KDX_ToMultiByte(std::wstring(n, wchar_t(0x1F600))) == std::string(n, '?'));

  // The strongest growth from valid input: one byte 0x80 becomes three, so 20,000 bytes turn into
  // 60,000. A text that starts with 0x80 fails the rule at its first byte, as a continuation byte
  // without a lead.
  std::string euros, eurosAsUtf8;
  for (size_t i = 0; i < n; ++i) {
    euros += "\x80";
    eurosAsUtf8 += "\xE2\x82\xAC";
  }
  EXPECT_TRUE(KDX_MultiByteToUtf8(euros) == eurosAsUtf8);
  EXPECT_TRUE(KDX_Utf8ToMultiByte(eurosAsUtf8) == euros);
}

// Gives each test a temporary directory and a way to run iconv. The bytes reach the command
// through a file there, because a command line cannot carry a NUL and would need quoting for
// others.
class CodePageOracle : public qvtest::TempDirTest {
 protected:
  // Runs the iconv command over the bytes; -c drops what it cannot convert.
  std::string Iconv(const std::string& args, const std::string& bytes) {
    std::string in = dir_ / "in.txt";
    qvtest::WriteFile(in, bytes);
    // Starts as a failure value, so a status that was not filled in cannot pass for success.
    int status = -1;
    std::string out = qvtest::RunCommand("iconv " + args + " < '" + in + "'", &status);
    // With -c, iconv may report a nonzero status after dropping input, so the status counts just
    // for calls without it. ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(status == 0 || args.find("-c") != std::string::npos) << "iconv " << args;
    return out;
  }
};

// Empty lines are kept and a final newline adds none: "a\n\nb\n" gives three lines. The
// line-by-line comparison relies on this, because a code that iconv drops leaves an empty line
// that must hold its place.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every double-byte code of code page 936, one per line, against the iconv command: codes that
// iconv decodes to one character decode the same, every other code gives a replacement.
TEST_F(CodePageOracle, EveryDoubleByteCodeMatchesIconv) {
  // 126 lead bytes times 190 trail bytes give 23,940 lines. The newline, 0x0A, lies below the
  // lowest trail byte 0x40, so no lead can absorb it and each code stays on its own line.
  std::string table;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      table += static_cast<char>(lead);
      table += static_cast<char>(trail);
      table += '\n';
    }
  }
  std::vector<std::string> expected = Lines(Iconv("-c -f CP936 -t UTF-8", table));
  std::vector<std::string> lines = Lines(KDX_MultiByteToUtf8(table));
  std::vector<std::string> codes = Lines(table);
  // The loop indexes all three lists with one counter, so unequal sizes must end the test here.
  ASSERT_EQ(lines.size(), codes.size());
  ASSERT_EQ(expected.size(), codes.size());

  std::string validGbk, validUtf8;
  size_t valid = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(Hex(codes[i]));
    const std::string& e = expected[i];
    // Rejects what iconv -c leaves of an undecodable code: an empty line, a lone ASCII byte, or
    // more than one character. 0xC2 is the lowest lead byte of well-formed UTF-8. B0 A1, for
    // example, yields E5 95 8A: three bytes, a lead above 0xC2 and one wide unit, so it counts.
    bool oneCharacter = e.size() >= 2 && static_cast<unsigned char>(e[0]) >= 0xC2 &&
                        KDX_IsUtf8(e) && KDX_Utf8ToWideChar(e).size() == 1;
    if (oneCharacter) {
      EXPECT_EQ(Hex(lines[i]), Hex(e));
      validGbk += codes[i] + "\n";
      validUtf8 += e + "\n";
      ++valid;
    } else {
      EXPECT_NE(lines[i].find(kFffd), std::string::npos) << Hex(lines[i]);
    }
  }
  // Without a lower bound, an iconv that decoded next to nothing would send nearly every code to
  // the replacement branch and the test could still pass.
  EXPECT_GT(valid, 21000u);  // GBK holds about 21,900 double-byte characters

  // The whole of GBK back from UTF-8, and again through wide text.
  std::string gbk = Iconv("-f UTF-8 -t CP936", validUtf8);
  // The round trips below need a one-to-one mapping: if two codes decoded to the same character,
  // one of them would come back as the other.
  EXPECT_EQ(gbk, validGbk) << "iconv maps no two codes to one character";
  EXPECT_TRUE(KDX_Utf8ToMultiByte(validUtf8) == gbk);
  EXPECT_TRUE(KDX_ToMultiByte(KDX_Utf8ToWideChar(validUtf8)) == gbk);
  EXPECT_TRUE(KDX_ToMultiByte(KDX_ToWideChar(gbk)) == gbk);
  EXPECT_TRUE(KDX_MultiByteToUtf8(gbk) == validUtf8);
}

// A larger mixed text: every CJK ideograph of U+4E00 to U+9FA5 between ASCII lines.
TEST_F(CodePageOracle, LargeChineseTextMatchesIconvBothWays) {
  // 20,902 ideographs with an 18-character ASCII piece after every code divisible by 64, so a
  // converter has to switch between ASCII runs and multi-byte text again and again.
  std::wstring wide;
  for (wchar_t c = 0x4E00; c <= 0x9FA5; ++c) {
    wide += c;
    if (c % 64 == 0) wide += L"\r\nkey=value; 123\r\n";
  }
  std::string utf8 = KDX_WideCharToUtf8(wide);
  // The ideographs alone take 3 bytes each, 62,706 in all, so a smaller result means that text was
  // lost before the oracle is asked.
  ASSERT_GT(utf8.size(), 60000u);
  std::string gbk = Iconv("-f UTF-8 -t CP936", utf8);
  ASSERT_FALSE(gbk.empty());
  EXPECT_EQ(Iconv("-f CP936 -t UTF-8", gbk), utf8) << "the oracle itself round-trips";

  // The comparisons below depend on these two answers, since the converters that choose by the
  // rule must read gbk as code page 936 and utf8 as UTF-8.
  EXPECT_FALSE(KDX_IsUtf8(gbk));
  EXPECT_TRUE(KDX_IsUtf8(utf8));
  EXPECT_TRUE(KDX_Utf8ToMultiByte(utf8) == gbk);
  // Text already in the target encoding must come back unchanged, here and in the UTF-8 case
  // below.
  EXPECT_TRUE(KDX_Utf8ToMultiByte(gbk) == gbk);
  EXPECT_TRUE(KDX_MultiByteToUtf8(gbk) == utf8);
  EXPECT_TRUE(KDX_MultiByteToUtf8(utf8) == utf8);
  EXPECT_TRUE(KDX_ToMultiByte(wide) == gbk);
  EXPECT_TRUE(KDX_ToWideChar(gbk) == wide);
  EXPECT_TRUE(KDX_Utf8ToWideChar(gbk) == wide);
  EXPECT_TRUE(KDX_Utf8ToWideChar(utf8) == wide);
}

// The lookup tables of the hot loops are built at first use: threads that convert at once, the
// first time in the process, all see them whole.
TEST(CodePage, ConversionsOnSeveralThreadsAtOnce) {
  // Each round mixes a mapped pair, an invalid byte and ASCII digits, so one conversion passes
  // through decoding, replacement and plain copying.
  std::string gbk, utf8;
  for (int i = 0; i < 200; ++i) {
    gbk += kGbkZhongWen + "\xFF" + std::to_string(i);
    utf8 += kUtf8ZhongWen + kFffd + std::to_string(i);
  }
  std::vector<std::thread> threads;
  // One counter per thread: no two threads write the same element, and the counters are read after
  // all joins, so no lock is needed.
  std::vector<int> failures(6);
  for (int t = 0; t < 6; ++t) {
    // The index t is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and outlives the threads, which are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Mismatches are counted rather than reported on the spot, so a broken table gives one
        // failure per thread instead of up to 900.
        if (KDX_MultiByteToUtf8(gbk) != utf8) ++failures[t];
        if (KDX_ToWideChar(kGbkZhongWen) != L"\u4E2D\u6587") ++failures[t];
        if (KDX_Utf8ToMultiByte(kUtf8ZhongWen) != kGbkZhongWen) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
