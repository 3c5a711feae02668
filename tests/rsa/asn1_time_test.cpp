// Tests of the ASN.1 time conversion: UTCTime and GeneralizedTime texts to seconds.
#include <openssl/asn1.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"

namespace {

// Feeds time texts to KDX_GetTimeFromASN1 and compares the result with seconds since 1970 in UTC.
// SecondsOf wraps each text in an ASN1_STRING of the wanted type, converts it and frees it again;
// both tables go through it, while the null test calls the export directly. The two types follow
// different rules, so a row for one says nothing about the other: month 13 gives 0 as UTCTime but
// -1 as GeneralizedTime. The value -1 marks an unreadable text and is also the true count for
// 1969-12-31 23:59:59.
int64_t SecondsOf(int type, const std::string& text) {
  ASN1_STRING* s = ASN1_STRING_type_new(type);
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The length is
  // passed explicitly, so the empty text becomes a string of length 0.
  EXPECT_EQ(ASN1_STRING_set(s, text.data(), static_cast<int>(text.size())), 1);
  int64_t seconds = KDX_GetTimeFromASN1(s);
  ASN1_STRING_free(s);
  return seconds;
}

TEST(Asn1Time, TextsToSeconds) {
  constexpr int U = V_ASN1_UTCTIME, G = V_ASN1_GENERALIZEDTIME;
  struct Case {
    int type;
    const char* text;
    int64_t seconds;
  };
  // A zone offset is subtracted to reach UTC: 2025-01-01 00:00 is 1735689600, so +0800 gives
  // 1735689600 - 28800 = 1735660800 and -0130 gives 1735689600 + 5400 = 1735695000. Two-digit
  // years split at 50: 49 is 2049, 50 is 1950.
  const std::vector<Case> cases = {
      {U, "491231235959Z", 2524607999},
      {U, "500101000000Z", -631152000},  // 1950: a whole-day count before 1970
      {U, "2501010000Z", 1735689600},    // no seconds
      {U, "250101000000.5Z", 1735689600},
      {U, "491231235960Z", 2524608000},  // second 60 is the next minute's first
      {U, "250231000000Z", 1740960000},  // 31 February carries into March
      {U, "251301000000Z", 0},           // month 13: out of range, not unreadable
      {U, "250100000000Z", 0},           // day 0
      {U, "250101000000+0800", 1735660800},
      {U, "2501010000-0130", 1735695000},
      {G, "20250101000000+0800", 1735660800},  // = 20241231160000Z
      {G, "20241231160000Z", 1735660800},
      {G, "20250101000000.123Z", 1735689600},
      {G, "202501010000Z", 1735689600},
      {G, "20250101000000", 1735689600},  // no zone: UTC
      {G, "20240229120000Z", 1709208000},
      {G, "19691231235959Z", -1},  // one second before the epoch, a real count
      {G, "16000301000000Z", -11670912000},
      {G, "99991231235959Z", 253402300799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SecondsOf(c.type, c.text), c.seconds);
  }
}

TEST(Asn1Time, UnreadableTextsGiveMinusOne) {
  constexpr int U = V_ASN1_UTCTIME, G = V_ASN1_GENERALIZEDTIME;
  struct Case {
    int type;
    const char* text;
    const char* reason;
  };
  // Some rows are refused for one type only: second 60 and a missing zone fail here for one type
  // and are accepted for the other in the table above. The year limits apply after the offset:
  // 9999-12-31 23:59:59 at -0100 is already year 10000 in UTC.
  const std::vector<Case> cases = {
      {G, "2025010100Z", "too short"},
      {G, "20251301000000Z", "month 13"},
      {G, "20250132000000Z", "day 32"},
      {G, "20250101240000Z", "hour 24"},
      {G, "20250101006000Z", "minute 60"},
      {G, "20250101000060Z", "second 60"},
      {G, "20250101000000.Z", "fraction without digits"},
      {G, "20250101000000Z0", "text after Z"},
      {G, "20250101000000+1300", "offset hour 13"},
      {G, "20250101000000+08", "short offset"},
      {G, "20250101000000+08000", "long offset"},
      {G, "2025010100000aZ", "letter in the seconds"},
      {G, "20250101000000X", "unknown zone"},
      {G, "00000101000000+0100", "year before 0 after the offset"},
      {G, "99991231235959-0100", "year after 9999 after the offset"},
      {U, "2501010000", "10 characters"},
      {U, "250101000000", "no zone"},
      {U, "250101000000Z0", "text after Z"},
      {U, "25010100000AZ", "letter in the seconds"},
      {U, "2501O1000000Z", "letter in the month"},
      {U, "250101000000+08001", "18 characters"},
      {U, "250101000000+1300", "offset hour 13"},
      {U, "250101000000+08", "short offset"},
      {U, "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.reason);
    EXPECT_EQ(SecondsOf(c.type, c.text), -1);
  }
}

TEST(Asn1Time, NullTimeIsNow) {
  // The system clock itself: time() reads a coarser copy of it that can lag a second boundary.
  auto seconds = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  };
  // Reading the clock before and after the call brackets the result without a tolerance. Equality
  // is allowed at both ends because whole seconds often do not change in between.
  const int64_t before = seconds();
  const int64_t now = KDX_GetTimeFromASN1(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, seconds());
}

}  // namespace
