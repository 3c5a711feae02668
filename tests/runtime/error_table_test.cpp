// Tests of the error catalogue: its shape, its groups, its texts, and the library's use of it.
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "runtime/error_table.h"

namespace {

using qv::ErrorTable;
using qv::ErrorTableEntry;
using qv::ErrorTableSize;

bool IsPkcs11Row(long code) { return code >= 25201 && code <= 25285; }

TEST(ErrorTable, HasEveryRowOnceInAscendingOrder) {
  ASSERT_EQ(ErrorTableSize, 506u);
  for (size_t i = 1; i < ErrorTableSize; ++i) {
    EXPECT_LT(ErrorTable[i - 1].code, ErrorTable[i].code) << "row " << i;
  }
}

TEST(ErrorTable, GroupsHoldTheirRows) {
  struct Group {
    int first;
    int last;
    size_t rows;
  };
  const Group groups[] = {
      {0, 0, 1},          {10001, 10093, 77}, {20001, 20019, 19}, {21001, 21009, 9},
      {22001, 22006, 6},  {23001, 23013, 13}, {24001, 24039, 39}, {25001, 25285, 182},
      {31001, 31022, 22}, {32001, 32515, 24}, {33001, 33044, 44}, {34001, 34012, 12},
      {35001, 35011, 10}, {36001, 36013, 13}, {37000, 37014, 15}, {38001, 38056, 9},
      {39001, 39011, 11},
  };
  // Blocks inside the 25xxx and 32xxx groups.
  const Group blocks[] = {
      {25001, 25045, 45}, {25101, 25149, 49}, {25197, 25199, 3}, {25201, 25285, 85},
      {32001, 32009, 9},  {32501, 32515, 15},
  };
  auto rowsIn = [](const Group& g) {
    SCOPED_TRACE(std::to_string(g.first) + " to " + std::to_string(g.last));
    size_t rows = 0;
    for (size_t i = 0; i < ErrorTableSize; ++i) {
      if (ErrorTable[i].code >= g.first && ErrorTable[i].code <= g.last) ++rows;
    }
    EXPECT_EQ(rows, g.rows);
    EXPECT_NE(qv::FindErrorRow(g.first), nullptr);
    EXPECT_NE(qv::FindErrorRow(g.last), nullptr);
    return rows;
  };
  size_t inGroups = 0;
  for (const Group& g : groups) inGroups += rowsIn(g);
  EXPECT_EQ(inGroups, ErrorTableSize);  // no row lies outside the groups
  for (const Group& b : blocks) rowsIn(b);
}

TEST(ErrorTable, EveryRowHasBothTexts) {
  auto holdsChinese = [](const wchar_t* text) {
    for (; *text; ++text) {
      if (*text >= 0x4E00 && *text <= 0x9FFF) return true;
    }
    return false;
  };
  for (size_t i = 0; i < ErrorTableSize; ++i) {
    const ErrorTableEntry& row = ErrorTable[i];
    SCOPED_TRACE(row.code);
    ASSERT_NE(row.chineseText, nullptr);
    ASSERT_NE(row.englishText, nullptr);
    EXPECT_NE(row.chineseText[0], L'\0');
    EXPECT_NE(row.englishText[0], L'\0');
    if (IsPkcs11Row(row.code)) {
      // PKCS#11 return values carry their name in both columns.
      EXPECT_EQ(std::wcsncmp(row.englishText, L"CKR_", 4), 0) << row.englishText;
      EXPECT_EQ(std::wstring(row.chineseText), row.englishText);
    } else {
      EXPECT_TRUE(holdsChinese(row.chineseText)) << row.chineseText;
    }
  }
}

TEST(ErrorTable, TextsAreKeptExactly) {
  struct Row {
    long code;
    const wchar_t* chinese;  // null: not checked here
    const wchar_t* english;
  };
  const Row rows[] = {
      {0, L"成功", L"Success"},
      {10013, nullptr, L"Interface function  unimplemented"},             // doubled space
      {10017, nullptr, L"Session is empty or expired,  please log in again"},
      {10091, L"加解密错误，立即重试", L"please retry"},                  // full-width comma
      {24011, L"无法读取UKey，请确认正确插入UKey，安装并启动了UKey驱动“Pelvona”", L"Device not found"},
      {24035, nullptr, L"connect success,but set dpi failed "},           // final space
      {25101, nullptr, L"Fail "},
      {25106, nullptr, L"Invalid parameter  "},                           // two final spaces
      {25122, nullptr, L"RSA key modulus error  "},
      {25201, L"CKR_CANCEL", L"CKR_CANCEL"},
      {25285, L"CKR_VENDOR_DEFINED", L"CKR_VENDOR_DEFINED"},
      {37011, nullptr, L"the auth code is expired，please relogin"},
      {38026, L"打开或者读取文件失败", L"curl:Read loacal file error,please check file"},
      {39011, nullptr, L"Failed to delete file in ofd package"},
  };
  for (const Row& expected : rows) {
    SCOPED_TRACE(expected.code);
    const ErrorTableEntry* row = qv::FindErrorRow(expected.code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::wstring(row->englishText), expected.english);
    if (expected.chinese) {
      EXPECT_EQ(std::wstring(row->chineseText), expected.chinese);
    }
  }
  // Gaps in the numbering, and values that only match after a cut to 32 bits.
  for (long code : {10077L, 10088L, 25046L, 25100L, 25200L, 35004L, 37015L, 38000L, 38003L, 1L,
                    -10001L, 10001L + (1L << 32)}) {
    EXPECT_EQ(qv::FindErrorRow(code), nullptr) << code;
  }
}

TEST(ErrorTable, LibraryKnowsExactlyTheseCodes) {
  size_t known = 0;
  for (long code = -5; code <= 40005; ++code) {
    const bool inTable = qv::FindErrorRow(code) != nullptr;
    if (inTable) ++known;
    if (KDX_IsUnknownError(code) == inTable) ADD_FAILURE() << "code " << code;
  }
  EXPECT_EQ(known, ErrorTableSize);
  EXPECT_TRUE(KDX_IsUnknownError(10001L + (1L << 32)));
}

}  // namespace
