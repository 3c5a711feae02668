// Number reading for the JSON value getters, independent of the process locale.
#include "json/json_number.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace qv::detail {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal number in [begin, end) that from_chars found out of range: true when it is too
// large (rather than too small). Compares the position of its first significant digit, shifted by
// the exponent, with the units place.
bool TooLarge(const char* begin, const char* end) {
  const char* p = begin;
  long magnitude = 0;  // power of ten of the first non-zero digit, before the exponent
  bool seen = false;
  long integerDigits = 0;
  for (; p < end && IsDigit(*p); ++p) {
    if (*p != '0' || seen) {
      seen = true;
      ++integerDigits;
    }
  }
  if (seen) {
    magnitude = integerDigits - 1;
  } else if (p < end && *p == '.') {
    long zeros = 0;
    for (++p; p < end && *p == '0'; ++p) ++zeros;
    magnitude = -(zeros + 1);
  }
  while (p < end && *p != 'e' && *p != 'E') ++p;
  long exponent = 0;
  if (p < end) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && IsDigit(*p); ++p) {
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

}  // namespace

int ReadSaturatedInt(const std::string& text) {
  const char* p = text.c_str();
  while (IsBlank(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                   : std::numeric_limits<int>::max();
  long long value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

double ReadSaturatedDouble(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + std::strlen(p);
  while (IsBlank(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p == '-' || *p == '+') return 0.0;  // one sign only
  double value = 0.0;
  std::from_chars_result read = std::from_chars(p, end, value, std::chars_format::general);
  if (read.ec == std::errc::invalid_argument) return 0.0;
  if (read.ec == std::errc::result_out_of_range) {
    value = TooLarge(p, read.ptr) ? std::numeric_limits<double>::max() : 0.0;
  }
  return negative ? -value : value;
}

float SaturateToFloat(double value) {
  const float largest = std::numeric_limits<float>::max();
  const double largestDouble = std::numeric_limits<double>::max();
  if (value > largest && value <= largestDouble) return largest;  // finite, beyond float
  if (value < -largest && value >= -largestDouble) return -largest;
  return static_cast<float>(value);  // in range, infinite or NaN
}

}  // namespace qv::detail
