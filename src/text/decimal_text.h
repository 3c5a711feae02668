// Decimal text of 64-bit numbers, shared by the network and zip code.
#pragma once

#include <cstdint>
#include <string>

// The value as signed decimal text: -42 gives "-42", 0 gives "0".
std::string I64ToStr(int64_t value);
