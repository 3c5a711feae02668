// Decimal text of 64-bit numbers.
#include "text/decimal_text.h"

#include <charconv>

std::string I64ToStr(int64_t value) {
  char digits[24];  // 19 digits, a sign, room to spare
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}
