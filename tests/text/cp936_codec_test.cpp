// Exhaustive comparison of the code page 936 conversions with glibc iconv: every byte and byte pair,
// every Unicode scalar value, and the wide units and UTF-8 bytes that are not characters.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/code_page.h"
#include "support/cp936_oracle.h"
#include "support/temp_dir.h"

namespace {

using qvtest::CodePoints;
using qvtest::Hex;

// 0x80 (the euro sign) is a character of its own in code page 936 and fails the UTF-8 rule at once,
// so a text behind it is read as code page 936 by every converter that chooses by the rule.
const std::string kEuro = "\x80";


// Counts mismatches and reports only the first few, so one wrong table row stays readable.
class Mismatches {
 public:
  template <class T>
  void Check(const T& actual, const T& expected, const std::string& what) {
    if (actual == expected) return;
    if (++count_ <= 10) ADD_FAILURE() << what;
  }
  ~Mismatches() { EXPECT_EQ(count_, 0) << "mismatches in all"; }

 private:
  int count_ = 0;
};

std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Every single byte and every byte pair (a NUL as the second byte cuts the text to one byte), alone
// and all of them one after the other, to wide text, to UTF-8 and back to code page 936.
TEST(Cp936Codec, EveryByteAndBytePairDecodesAsIconv) {
  qvtest::Cp936Oracle oracle;
  Mismatches mismatches;
  std::string all;
  for (int first = 1; first <= 0xFF; ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      std::string text{static_cast<char>(first), static_cast<char>(second)};
      if (second == 0) text.resize(1);
      all += text;
      const std::string marked = kEuro + text;
      const std::wstring wide = oracle.Cp936ToWide(text);
      mismatches.Check(KDX_ToWideChar(text), wide, "KDX_ToWideChar " + Hex(text));
      mismatches.Check(KDX_ToWideChar(text.c_str()), wide, "KDX_ToWideChar(char*) " + Hex(text));
      mismatches.Check(KDX_Utf8ToWideChar(marked), oracle.Cp936ToWide(marked),
                       "KDX_Utf8ToWideChar " + Hex(marked));
      mismatches.Check(KDX_MultiByteToUtf8(marked), oracle.Cp936ToUtf8(marked),
                       "KDX_MultiByteToUtf8 " + Hex(marked));
      mismatches.Check(KDX_Utf8ToMultiByte(marked), oracle.WideToCp936(oracle.Cp936ToWide(marked)),
                       "KDX_Utf8ToMultiByte " + Hex(marked));
    }
  }
  EXPECT_TRUE(KDX_ToWideChar(all) == oracle.Cp936ToWide(all));
  EXPECT_TRUE(KDX_MultiByteToUtf8(kEuro + all) == oracle.Cp936ToUtf8(kEuro + all));
  EXPECT_TRUE(KDX_Utf8ToMultiByte(kEuro + all) == oracle.WideToCp936(oracle.Cp936ToWide(kEuro + all)));
}

// The double-byte area read as a whole: every character of it, and the oracle's count of them, so
// a table that lost its rows cannot pass by giving replacements where iconv does too.
TEST(Cp936Codec, DoubleByteAreaHoldsWhatIconvDecodes) {
  qvtest::Cp936Oracle oracle;
  size_t characters = 0;
  std::string pairs;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      std::wstring wide = oracle.Cp936ToWide(pair);
      if (wide.size() == 1 && wide[0] != 0xFFFD) {
        ++characters;
        pairs += pair;
      }
    }
  }
  EXPECT_EQ(characters, 21791u) << "glibc's CP936 has changed";
  const std::wstring wide = KDX_ToWideChar(pairs);
  EXPECT_EQ(wide.size(), characters);
  EXPECT_TRUE(wide == oracle.Cp936ToWide(pairs));
  EXPECT_TRUE(KDX_ToMultiByte(wide) == pairs) << "every character encodes back to its bytes";
  EXPECT_TRUE(KDX_Utf8ToMultiByte(KDX_WideCharToUtf8(wide)) == pairs);
}

// Every scalar value from U+0001 to U+10FFFF, surrogates excepted, from wide text and from UTF-8,
// in groups of 4096 characters; a group that differs is then compared character by character.
TEST(Cp936Codec, EveryScalarValueEncodesAsIconv) {
  qvtest::Cp936Oracle oracle;
  Mismatches mismatches;
  size_t withForm = 0;
  for (char32_t begin = 1; begin <= 0x10FFFF; begin += 4096) {
    std::wstring wide;
    std::string utf8;
    for (char32_t c = begin; c < begin + 4096 && c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      wide += static_cast<wchar_t>(c);
      utf8 += Utf8Of(c);
    }
    if (wide.empty()) continue;
    const std::string expected = oracle.WideToCp936(wide);
    ASSERT_TRUE(expected == oracle.Utf8ToCp936(utf8)) << "the oracle's two inputs agree";
    const bool same = KDX_ToMultiByte(wide) == expected && KDX_ToMultiByte(wide.c_str()) == expected &&
                      KDX_Utf8ToMultiByte(utf8) == expected;
    for (wchar_t c : wide) {
      if (same && c > 0xFFFF) break;  // above the BMP only the groups are compared
      const std::wstring one(1, c);
      const std::string gbk = oracle.WideToCp936(one);
      if (c <= 0xFFFF && (gbk != "?" || c == L'?')) ++withForm;
      if (same) continue;
      mismatches.Check(KDX_ToMultiByte(one), gbk, "KDX_ToMultiByte " + CodePoints(one));
      mismatches.Check(KDX_Utf8ToMultiByte(Utf8Of(static_cast<char32_t>(c))), gbk,
                       "KDX_Utf8ToMultiByte " + CodePoints(one));
    }
    mismatches.Check(same, true, "the group from " + CodePoints(std::wstring(1, wchar_t(begin))));
  }
  EXPECT_EQ(withForm, 21919u) << "ASCII, the euro sign and 21791 double-byte characters";
}

// Wide units that are no characters (surrogates, values beyond U+10FFFF, negative ones) and
// characters that iconv drops without a trace (the tag characters U+E0000 to U+E007F).
TEST(Cp936Codec, WideUnitsThatAreNotCharactersEncodeAsIconv) {
  qvtest::Cp936Oracle oracle;
  Mismatches mismatches;
  std::vector<uint32_t> units;
  for (uint32_t u = 0xD7FF; u <= 0xE000; ++u) units.push_back(u);
  for (uint32_t u = 0xDFFFF; u <= 0xE0080; ++u) units.push_back(u);
  for (uint32_t u : {0xFFFEu, 0xFFFFu, 0x10FFFFu, 0x110000u, 0x1FFFFFu, 0x7FFFFFFFu, 0x80000000u,
                     0xFFFFFFFFu, 0xFFFFFFFEu})
    units.push_back(u);
  std::wstring all;
  for (uint32_t u : units) {
    const std::wstring text = std::wstring(L"a") + static_cast<wchar_t>(u) + L"\u4E2D";
    all += text;
    mismatches.Check(KDX_ToMultiByte(text), oracle.WideToCp936(text), "KDX_ToMultiByte " + CodePoints(text));
  }
  EXPECT_TRUE(KDX_ToMultiByte(all) == oracle.WideToCp936(all));
  EXPECT_EQ(Hex(KDX_ToMultiByte(std::wstring(L"a") + wchar_t(0xE0001) + L"b")), Hex("ab"))
      << "a tag character is dropped";
}

// UTF-8 that is not well-formed: every two-byte sequence with a lead above 0x7F, every
// three-byte sequence with a lead of 0xE0 to 0xEF, and four-byte sequences of each lead from 0xF0,
// each at the end of the text and before an ASCII byte; what passes the UTF-8 rule is read as
// UTF-8, the rest as code page 936.
TEST(Cp936Codec, IllFormedUtf8EncodesAsIconv) {
  qvtest::Cp936Oracle oracle;
  Mismatches mismatches;
  auto check = [&](const std::string& bytes) {
    for (const std::string& text : {bytes, bytes + "A"}) {
      const std::string expected = KDX_IsUtf8(text) ? oracle.Utf8ToCp936(text)
                                                    : oracle.WideToCp936(oracle.Cp936ToWide(text));
      mismatches.Check(KDX_Utf8ToMultiByte(text), expected, "KDX_Utf8ToMultiByte " + Hex(text));
    }
  };
  for (int a = 0x80; a <= 0xFF; ++a) {
    for (int b = 1; b <= 0xFF; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  for (int a = 0xE0; a <= 0xEF; ++a) {
    for (int b = 0x7F; b <= 0xC0; ++b) {
      for (int c = 0x7F; c <= 0xC0; ++c)
        check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
  }
  for (int a = 0xF0; a <= 0xFF; ++a) {
    for (int b = 0x7F; b <= 0xC0; ++b) {
      for (int c : {0x7F, 0x80, 0x9F, 0xBF, 0xC0}) {
        for (int d : {0x41, 0x80, 0xBF})
          check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
      }
    }
  }
}

}  // namespace
