// Locale-free number reading for the JSON value getters: strtol and strtod rules, saturating.
#pragma once

#include <string>

namespace qv::detail {

// Reads text like strtol in base 10 (leading blanks, an optional sign, digits up to the first
// other byte or NUL) and saturates to the int range; text without digits gives 0.
int ReadSaturatedInt(const std::string& text);

// Reads text like strtod in the "C" locale (leading blanks, an optional sign, a decimal number
// with optional point and exponent, or inf/infinity/nan); text without a number gives 0.
// A value beyond the double range gives the largest double of its sign.
double ReadSaturatedDouble(const std::string& text);

// Narrows to float; finite values beyond the float range give the largest float of their sign.
float SaturateToFloat(double value);

}  // namespace qv::detail
