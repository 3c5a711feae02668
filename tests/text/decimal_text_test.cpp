// Tests of the decimal text of 64-bit numbers.
#include "text/decimal_text.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(DecimalText, SignedValuesIncludingTheExtremes) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. The minimum has no positive
  // counterpart in int64_t, so code that negates the value before writing digits would overflow.
  const Case cases[] = {
      {0, "0"},
      {-42, "-42"},
      {4294967296, "4294967296"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(I64ToStr(c.value), c.text);
  }
}

}  // namespace
