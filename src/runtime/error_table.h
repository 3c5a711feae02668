// The error catalogue: the constant table of result codes with their Chinese and English messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// One catalogue row; both texts are never null and never empty.
struct ErrorTableEntry {
  int32_t code;
  const wchar_t* chineseText;
  const wchar_t* englishText;
};

// Every row in ascending order of code, each code once.
extern const ErrorTableEntry ErrorTable[];
extern const size_t ErrorTableSize;

// Returns the row of code, or null when the catalogue has none.
[[nodiscard]] const ErrorTableEntry* FindErrorRow(long code);

}  // namespace qv
