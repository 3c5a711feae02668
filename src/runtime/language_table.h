// The built-in table of language texts: every key a language file may supply, with its texts.
#pragma once

#include <cstddef>

namespace qv {

struct LanguageTextRecord {
  const char* key;         // ASCII
  const wchar_t* chinese;  // simplified Chinese
  const wchar_t* english;
};

constexpr std::size_t kLanguageTextCount = 194;

// In a fixed order; each key once.
extern const LanguageTextRecord kLanguageTextTable[kLanguageTextCount];

}  // namespace qv
