// Language text internals: choosing the language file, reading it, building the text map.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace qv {

constexpr long kLanguageChinese = 1;
constexpr long kLanguageEnglish = 2;

// At most this many bytes of a language file's value are used.
constexpr std::size_t kLanguageValueMaxBytes = 2047;

// What a choice of language means: the id kept as current, the file to load and the names.
struct LanguageChoice {
  long id = 0;              // the id to keep as current: 1 for ids 0 and 1, else the id
  std::string fileName;     // "chs.ini", "eng.ini" or "qvlanguage_<id>.ini"
  std::string defaultName;  // "chinese", "english" or "langeuage_<id>"
  bool readName = false;    // the file's "LanguageName" is taken (else the name becomes empty)
  bool english = false;     // the built-in English texts are the defaults
};

// The choice for a requested id. A requested 0 stands for configured (the configured
// "DefaultType" when it is 1 or 2, else 0); configured is not looked at for other ids.
[[nodiscard]] LanguageChoice ChooseLanguage(long requested, long configured);

// The user-interface toolkit's language identifier for an id: 2052, 1033 or 0.
[[nodiscard]] long DuiLanguageOf(long id);

// What a language file holds in section "language": its display name and the texts of the
// built-in keys, each in code page 936 and cut to kLanguageValueMaxBytes at a whole character.
struct LanguageFileTexts {
  bool hasName = false;
  std::string name;
  std::map<std::string, std::string> texts;  // only keys of the built-in table
};

// Reads a profile text (code page 936, as the ini engine decodes a file) once for every key.
[[nodiscard]] LanguageFileTexts ParseLanguageFile(std::string_view profileText);

// The text map: every key of the built-in table with the file's text when file holds an
// acceptable one, else the built-in text of the chosen column, in code page 936.
[[nodiscard]] std::map<std::string, std::string> BuildLanguageTexts(
    bool english, const LanguageFileTexts* file);

// True when text, used as a printf format, takes exactly one int: one conversion among
// d i o u x X (flags "-+ #0", a width and a precision of at most two digits, no length
// modifier, no '*' or '$'), besides any number of "%%".
[[nodiscard]] bool IsSingleIntegerFormat(std::string_view text);

// The longest start of code page 936 text that is at most maxBytes long and ends at a whole
// character.
[[nodiscard]] std::string_view CutCp936Text(std::string_view text, std::size_t maxBytes);

}  // namespace qv
