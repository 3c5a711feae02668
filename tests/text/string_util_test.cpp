// Tests of the string helpers: edges of case, comparison, split, replace, random bytes and copies.
#include "qvutils/string_util.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using qvtest::Hex;

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StringUtil, LenCountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(KDX_Len(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(KDX_Len(""), 0u);
  EXPECT_EQ(KDX_Len("ab\0cd"), 2u);
  EXPECT_EQ(KDX_Len("\xD6\xD0\xCE\xC4"), 4u);  // bytes, not characters
  EXPECT_EQ(KDX_Len(static_cast<const wchar_t*>(nullptr)), 0u);
  EXPECT_EQ(KDX_Len(L""), 0u);
  EXPECT_EQ(KDX_Len(L"\u4E2D\u6587x"), 3u);
}

TEST(StringUtil, LowerAndUpperTouchOnlyAsciiLettersInTheGivenRange) {
  struct Case {
    const char* text;
    int len;
    bool upper;
    const char* expected;
  };
  const Case cases[] = {
      {"ABC-def", -1, false, "abc-def"},
      {"ABC-def", 2, false, "abC-def"},
      {"ABC-def", 0, false, "ABC-def"},
      {"ABC-def", -2, false, "ABC-def"},
      {"ABC-def", INT_MIN, false, "ABC-def"},
      {"ABC-def", 7, false, "abc-def"},
      {"ABC-def", -1, true, "ABC-DEF"},
      {"abc-def", 5, true, "ABC-Def"},
      {"@[`{Zz", -1, false, "@[`{zz"},  // the neighbours of the letter ranges stay
      {"@[`{Zz", -1, true, "@[`{ZZ"},
      {"\xC1\xAA" "A\xE4", -1, false, "\xC1\xAA" "a\xE4"},  // bytes of 0x80 and up stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " len " + std::to_string(c.len) + (c.upper ? " upper" : " lower"));
    std::string buffer = c.text;
    if (c.upper) {
      KDX_Upper(buffer.data(), c.len);
    } else {
      KDX_Lower(buffer.data(), c.len);
    }
    EXPECT_EQ(Hex(buffer), Hex(c.expected));
  }

  std::wstring wide = L"ABC-\u00C4\u00E4-def";  // Latin-1 letters are not ASCII
  KDX_Lower(wide.data(), -1);
  EXPECT_EQ(wide, L"abc-\u00C4\u00E4-def");
  KDX_Upper(wide.data(), 2);
  EXPECT_EQ(wide, L"ABc-\u00C4\u00E4-def");

  // A null string changes nothing and does not crash, whatever the length.
  KDX_Lower(static_cast<char*>(nullptr), -1);
  KDX_Upper(static_cast<char*>(nullptr), 3);
  KDX_Lower(static_cast<wchar_t*>(nullptr), 3);
  KDX_Upper(static_cast<wchar_t*>(nullptr), -1);
}

TEST(StringUtil, IsEqualNeedsTwoNonEmptyIdenticalStrings) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "abc", true},   {"abc", "ABC", false}, {"", "", false},
      {nullptr, nullptr, false}, {"abc", nullptr, false}, {nullptr, "abc", false},
      {"abc", "abcd", false}, {"abcd", "abc", false}, {"", "abc", false},
      {"\xD6\xD0", "\xD6\xD0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(KDX_IsEqual(c.a, c.b), c.expected);
  }
}

TEST(StringUtil, CompareOrdersUnitsAsUnsignedThenByLength) {
  struct Case {
    std::string a;
    std::string b;
    bool ignoreCase;
    int sign;
  };
  const Case cases[] = {
      {"abc", "ABD", true, -1},
      {"abc", "abc", false, 0},
      {"ab", "abc", false, -1},
      {"abc", "ab", false, 1},
      {"abc", "ABC", false, 1},  // 'a' is above 'A'
      {"abc", "ABC", true, 0},
      {"a[", "A{", true, -1},   // only letters are folded: '[' < '{'
      {"\x80", "a", false, 1},  // bytes are unsigned
      {"\xFF", "\x7F", true, 1},
      {"", "", true, 0},
      {"", "a", false, -1},
      {std::string("a\0b", 3), "a", false, 1},  // the whole length counts
      {std::string("a\0b", 3), std::string("a\0c", 3), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.a) + " / " + Hex(c.b) + (c.ignoreCase ? " ignoring case" : ""));
    EXPECT_EQ(Sign(KDX_Compare(c.a, c.b, c.ignoreCase)), c.sign);
  }

  struct WideCase {
    std::wstring a;
    std::wstring b;
    bool ignoreCase;
    int sign;
  };
  const WideCase wideCases[] = {
      {L"abc", L"ABD", true, -1},
      {L"https", L"HTTPS", true, 0},
      {L"\u00E4", L"\u00C4", true, 1},  // no folding beyond ASCII
      {L"\u4E2D", L"z", false, 1},
      {std::wstring(1, static_cast<wchar_t>(0x80000000u)), L"a", false, 1},  // unsigned units
  };
  for (const WideCase& c : wideCases) {
    SCOPED_TRACE(KDX_Len(c.a.c_str()));
    EXPECT_EQ(Sign(KDX_Compare(c.a, c.b, c.ignoreCase)), c.sign);
  }
}

TEST(StringUtil, StartsWithMatchesAPrefixOnly) {
  struct Case {
    const char* s;
    const char* prefix;
    bool ignoreCase;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "AB", true, true},
      {"abc", "AB", false, false},
      {"abc", "ab", false, true},
      {"abc", "", false, true},
      {"", "", true, true},
      {"abc", "abc", false, true},
      {"ab", "abc", false, false},  // prefix longer than the text
      {"xabc", "abc", false, false},  // occurs, but not at the start
      {"HTTPS://host", "https://", true, true},
      {"http://host", "https://", true, false},
      {nullptr, "a", false, false},
      {"abc", nullptr, false, false},
      {nullptr, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s ? c.s : "(null)") + " / " + (c.prefix ? c.prefix : "(null)"));
    EXPECT_EQ(KDX_StartsWith(c.s, c.prefix, c.ignoreCase), c.expected);
  }
  EXPECT_TRUE(KDX_StartsWith(L"C:\\dir", L"c", true));
  EXPECT_FALSE(KDX_StartsWith(L"C:\\dir", L"c", false));
  EXPECT_TRUE(KDX_StartsWith(L"\u4E2D\u6587", L"\u4E2D", false));
  EXPECT_FALSE(KDX_StartsWith(static_cast<const wchar_t*>(nullptr), L"", false));
}

TEST(StringUtil, SplitDropsEmptyPiecesAndOptionallyRepeats) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string text;
    std::string separator;
    bool unique;
    Pieces expected;
  };
  const Case cases[] = {
      {";a;;b;", ";", false, {"a", "b"}},
      {"a;;b;", ";", false, {"a", "b"}},
      {"", ";", false, {}},
      {"abc", "", false, {}},
      {";;;", ";", false, {}},
      {"abc", ";", false, {"abc"}},
      {"a--b", "--", false, {"a", "b"}},
      {"a---b", "--", false, {"a", "-b"}},
      {"a;b;a", ";", true, {"a", "b"}},
      {"a;b;a", ";", false, {"a", "b", "a"}},
      {"b;a;b;a;c", ";", true, {"b", "a", "c"}},  // the first occurrence stays in its place
      {"10015;;10015;", ";", false, {"10015", "10015"}},
      {" a ; b", ";", false, {" a ", " b"}},  // nothing is trimmed
      {std::string("a\0b\0", 4), std::string("\0", 1), false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text) + " at " + Hex(c.separator) + (c.unique ? " unique" : ""));
    EXPECT_EQ(KDX_Split(c.text, c.separator, c.unique), c.expected);
  }

  using WidePieces = std::vector<std::wstring>;
  EXPECT_EQ(KDX_Split(L";\u4E2D;;\u6587;\u4E2D", L";", true), (WidePieces{L"\u4E2D", L"\u6587"}));
  EXPECT_EQ(KDX_Split(L"a::b", L"::", false), (WidePieces{L"a", L"b"}));
  EXPECT_EQ(KDX_Split(L"", L";", false), WidePieces{});
  EXPECT_EQ(KDX_Split(L"a", L"", false), WidePieces{});
}

TEST(StringUtil, StrReplaceFollowsTheResumingSearch) {
  struct Case {
    const char* src;
    const char* from;
    const char* to;
    std::string expected;
  };
  const Case cases[] = {
      {"a\\b\\c", "\\", "/", "a/b/c"},
      {"\\\\x\\", "\\", "/", "//x/"},
      {"a\r\nb\r\n", "\r", "", "a\nb\n"},
      {"a\r\nb\r\n", "\n", "", "a\rb\r"},
      {"aXbX", "X", "XX", "aXXbXX"},  // inserted text is not searched again
      {"abcabc", "abc", "", ""},
      {"xabcyabcz", "abc", "-", "x-y-z"},
      {"aaa", "aa", "a", "a"},        // the inserted "a" takes part in the next match
      {"abb", "ab", "a", "a"},
      {"aabcbcc", "abc", "", "c"},    // the search falls back to the start of the text
      {"abab", "ab", "xab", "xabxab"},
      {"abc", "", "-", "-a-b-c-"},
      {"", "", "-", "-"},
      {"abc", "", "", "abc"},
      {"abc", "x", "y", "abc"},
      {"", "a", "b", ""},
      {"\xD6\xD0\\\xCE\xC4", "\\", "/", "\xD6\xD0/\xCE\xC4"},
      {nullptr, "a", "b", ""},
      {"abc", nullptr, "b", "abc"},
      {"abc", "b", nullptr, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src ? c.src : "(null)") + " / " + (c.from ? c.from : "(null)") +
                 " -> " + (c.to ? c.to : "(null)"));
    EXPECT_EQ(Hex(KDX_StrReplace(c.src, c.from, c.to)), Hex(c.expected));
  }
  EXPECT_EQ(KDX_StrReplace(L"dir\\\u4E2D\\f", L"\\", L"/"), L"dir/\u4E2D/f");
  EXPECT_EQ(KDX_StrReplace(L"aaa", L"aa", L"a"), L"a");
  EXPECT_EQ(KDX_StrReplace(L"ab", L"", L"-"), L"-a-b-");
  EXPECT_EQ(KDX_StrReplace(static_cast<const wchar_t*>(nullptr), L"a", L"b"), L"");
}

TEST(StringUtil, TrimStrRemovesEveryListedByteAnywhere) {
  struct Case {
    std::string text;
    std::string chars;
    std::string expected;
  };
  const Case cases[] = {
      {" a b ", " ", "ab"},
      {"a-b-c", "-", "abc"},
      {" \r\tSN 01\t\r", " \r\t", "SN01"},
      {"abc", "", "abc"},
      {"", " ", ""},
      {"   ", " ", ""},
      {"\xD6\xD0-\xCE\xC4", "\xD0", "\xD6-\xCE\xC4"},  // byte by byte, encoding unknown
      {std::string("a\0b", 3), std::string("\0", 1), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text) + " without " + Hex(c.chars));
    EXPECT_EQ(Hex(KDX_TrimStr(c.text, c.chars)), Hex(c.expected));
  }
}

TEST(StringUtil, LToStrWritesPlainDecimal) {
  struct Case {
    long value;
    const char* expected;
  };
  const Case cases[] = {
      {-42, "-42"}, {0, "0"}, {10015, "10015"}, {-1, "-1"},
      {LONG_MAX, "9223372036854775807"}, {LONG_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(KDX_LToStr(c.value), c.expected);
}

TEST(StringUtil, GenRandGivesTheAskedNumberOfBytesBelow255) {
  for (int n : {16, 1, 255, 1000}) {
    SCOPED_TRACE(n);
    std::string bytes = KDX_GenRand(n);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(n));
    EXPECT_EQ(bytes.find('\xFF'), std::string::npos);
  }
  for (int n : {0, -1, INT_MIN}) EXPECT_EQ(KDX_GenRand(n), "") << n;
  EXPECT_NE(KDX_GenRand(32), KDX_GenRand(32));
}

TEST(StringUtil, GenRandIsUniformOverZeroTo254) {
  // 2000 draws expected per value: a value folded in by "modulo 255" would come twice as often.
  const int perValue = 2000;
  std::string bytes = KDX_GenRand(255 * perValue);
  ASSERT_EQ(bytes.size(), 255u * perValue);
  std::vector<int> counts(256);
  for (unsigned char b : bytes) ++counts[b];
  EXPECT_EQ(counts[255], 0);
  for (int v = 0; v < 255; ++v) {
    SCOPED_TRACE(v);
    EXPECT_GT(counts[v], perValue * 8 / 10);  // about nine standard deviations either way
    EXPECT_LT(counts[v], perValue * 12 / 10);
  }
}

TEST(StringUtil, GenRandLeavesTheProcessGeneratorAlone) {
  std::srand(7);
  int first = std::rand();
  int second = std::rand();
  std::srand(7);
  (void)KDX_GenRand(64);
  EXPECT_EQ(std::rand(), first);
  (void)KDX_GenRand(64);
  EXPECT_EQ(std::rand(), second);
}

// A buffer of exactly its size on the heap (so the sanitizer sees any overrun), filled with 'x'.
struct Buffer {
  explicit Buffer(size_t n) : size(n), bytes(new char[n]) { std::memset(bytes.get(), 'x', n); }
  std::string Content() const { return std::string(bytes.get(), size); }
  size_t size;
  std::unique_ptr<char[]> bytes;
};

TEST(StringUtil, StrCopyCopiesOnlyWhenTheTerminatorFitsAndAlwaysReportsTheRoom) {
  const long kUnchanged = -100;  // expectedSize value: *size must keep its initial value
  struct Case {
    const char* why;
    int buffer;  // bytes of dst; -1 for a null dst
    unsigned long size;
    const char* src;
    long len;
    bool result;
    long expectedSize;
    std::string expectedBuffer;
  };
  const Case cases[] = {
      {"fits with terminator", 4, 4, "abc", -1, true, 4, std::string("abc\0", 4)},
      {"one short", 3, 3, "abc", -1, false, 4, "xxx"},
      {"size query", -1, 0, "abc", -1, false, 4, ""},
      {"size query with a stale size", -1, 99, "abc", -1, false, 4, ""},
      {"part of the text", 6, 6, "abcdef", 2, true, 3, std::string("ab\0xxx", 6)},
      {"empty text", 2, 2, "abc", 0, true, 1, std::string("\0x", 2)},
      {"empty text, no room", 1, 0, "abc", 0, false, 1, "x"},
      {"embedded NUL", 5, 5, "a\0b", 3, true, 4, std::string("a\0b\0x", 5)},
      {"null src as empty text", 2, 2, nullptr, -1, true, 1, std::string("\0x", 2)},
      {"null src with a length", 4, 4, nullptr, 3, false, kUnchanged, "xxxx"},
      {"length below -1", 4, 4, "abc", -2, false, kUnchanged, "xxxx"},
      {"most negative length", 4, 4, "abc", LONG_MIN, false, kUnchanged, "xxxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Buffer buffer(c.buffer < 0 ? 0 : static_cast<size_t>(c.buffer));
    unsigned long size = c.size;
    EXPECT_EQ(KDX_StrCopy(c.buffer < 0 ? nullptr : buffer.bytes.get(), &size, c.src, c.len), c.result);
    EXPECT_EQ(size, c.expectedSize == kUnchanged ? c.size : static_cast<unsigned long>(c.expectedSize));
    EXPECT_EQ(Hex(buffer.Content()), Hex(c.expectedBuffer));
  }

  Buffer buffer(4);
  EXPECT_FALSE(KDX_StrCopy(buffer.bytes.get(), nullptr, "abc", -1));
  EXPECT_EQ(buffer.Content(), "xxxx");
}

TEST(StringUtil, WideStrCopyCountsWideUnits) {
  struct Case {
    unsigned long size;
    long len;
    bool result;
    std::wstring expected;
  };
  const Case cases[] = {
      {3, -1, true, std::wstring(L"\u4E2D\u6587\0", 3)},
      {2, -1, false, L"##"},
      {3, 1, true, std::wstring(L"\u4E2D\0#", 3)},
      {3, -2, false, L"###"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " / " + std::to_string(c.len));
    std::unique_ptr<wchar_t[]> dst(new wchar_t[c.size]);
    std::wmemset(dst.get(), L'#', c.size);
    unsigned long size = c.size;
    EXPECT_EQ(KDX_StrCopy(dst.get(), &size, L"\u4E2D\u6587", c.len), c.result);
    EXPECT_EQ(size, c.len < -1 ? c.size : static_cast<unsigned long>(c.len < 0 ? 2 : c.len) + 1);
    EXPECT_EQ(std::wstring(dst.get(), c.size), c.expected);
  }
  unsigned long size = 0;
  EXPECT_FALSE(KDX_StrCopy(static_cast<wchar_t*>(nullptr), &size, L"abcd", -1));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(KDX_StrCopy(static_cast<wchar_t*>(nullptr), nullptr, L"abcd", -1));
}

TEST(StringUtil, MemCopyZeroFillsAndReportsShortBuffers) {
  const long kUnchanged = -100;
  struct Case {
    const char* why;
    int buffer;  // bytes of dst; -1 for a null dst
    long size;
    const char* src;
    long len;
    long result;
    long expectedSize;
    std::string expectedBuffer;
  };
  const Case cases[] = {
      {"short buffer", 3, 3, "abcd", -1, 10012, 4, std::string(3, '\0')},
      {"size query", -1, 0, "abcd", -1, 0, 4, ""},
      {"size query with a negative size", -1, -3, "abcd", 2, 0, 2, ""},
      {"exact fit is not terminated", 4, 4, "abcd", -1, 0, 4, "abcd"},
      {"room to spare is zeroed", 6, 6, "abcd", -1, 0, 4, std::string("abcd\0\0", 6)},
      {"part of the text", 6, 6, "abcd", 2, 0, 2, std::string("ab\0\0\0\0", 6)},
      {"binary bytes", 4, 4, "a\0\xFF", 3, 0, 3, std::string("a\0\xFF\0", 4)},
      {"empty text", 3, 3, "abcd", 0, 0, 0, std::string(3, '\0')},
      {"null src as empty text", 3, 3, nullptr, -1, 0, 0, std::string(3, '\0')},
      {"zero-size buffer", 2, 0, "ab", -1, 10012, 2, "xx"},
      {"negative buffer size holds nothing", 4, -5, "ab", -1, 10012, 2, "xxxx"},
      {"negative buffer size, empty text", 4, -1, "", -1, 10012, 0, "xxxx"},
      {"null src with a length", 4, 4, nullptr, 2, 10012, kUnchanged, "xxxx"},
      {"length below -1", 4, 4, "abcd", -2, 10012, kUnchanged, "xxxx"},
      {"most negative length", 4, 4, "abcd", LONG_MIN, 10012, kUnchanged, "xxxx"},
      {"size query with a bad length", -1, 7, "abcd", -5, 10012, kUnchanged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Buffer buffer(c.buffer < 0 ? 0 : static_cast<size_t>(c.buffer));
    long size = c.size;
    EXPECT_EQ(KDX_MemCopy(c.buffer < 0 ? nullptr : buffer.bytes.get(), &size, c.src, c.len), c.result);
    EXPECT_EQ(size, c.expectedSize == kUnchanged ? c.size : c.expectedSize);
    EXPECT_EQ(Hex(buffer.Content()), Hex(c.expectedBuffer));
  }

  Buffer buffer(4);
  EXPECT_EQ(KDX_MemCopy(buffer.bytes.get(), nullptr, "abc", -1), 10012);
  EXPECT_EQ(KDX_MemCopy(nullptr, nullptr, "abc", -1), 10012);
  EXPECT_EQ(buffer.Content(), "xxxx");
}

TEST(StringUtil, ScopedMemOwnsAndFreesItsBuffer) {
  static_assert(!std::is_copy_constructible_v<ScopedMem<char>>);
  static_assert(!std::is_copy_assignable_v<ScopedMem<char>>);
  static_assert(!std::is_move_constructible_v<ScopedMem<wchar_t>>);
  static_assert(std::is_convertible_v<char*, ScopedMem<char>>, "ScopedMem<char> b = p; compiles");

  // The sanitizer's leak check fails the test process if either buffer is not freed.
  {
    ScopedMem<char> text(static_cast<char*>(std::malloc(8)));
    std::strcpy(text, "abc");
    EXPECT_STREQ(text, "abc");
    ScopedMem<wchar_t> wide(static_cast<wchar_t*>(std::malloc(8 * sizeof(wchar_t))));
    std::wcscpy(wide, L"\u4E2D");
    EXPECT_EQ(KDX_Len(wide), 1u);
  }
  ScopedMem<char> none(nullptr);
  EXPECT_EQ(static_cast<char*>(none), nullptr);
}

// Written as the library's callers write it: the buffer changes hands by
// copy-initialisation and by return, and is freed exactly once (the leak check and ASan see to it).
ScopedMem<char> TakeOver(char* p) { return p; }

TEST(StringUtil, ScopedMemTakesOverByInitialisationAndReturn) {
  char* raw = static_cast<char*>(std::malloc(4));
  std::strcpy(raw, "xyz");
  ScopedMem<char> owned = raw;
  EXPECT_EQ(static_cast<char*>(owned), raw);
  ScopedMem<wchar_t> wide = static_cast<wchar_t*>(std::calloc(2, sizeof(wchar_t)));
  EXPECT_EQ(KDX_Len(wide), 0u);
  ScopedMem<char> returned = TakeOver(static_cast<char*>(std::malloc(1)));
  EXPECT_NE(static_cast<char*>(returned), nullptr);
}

}  // namespace
