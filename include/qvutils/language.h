// Language texts: user-interface texts by key in the current language.
#pragma once

#include <string>

#include "qvutils/export.h"

// Language ids: 0 none chosen yet, 1 Chinese (simplified), 2 English, any other value a further
// language by its file. Language files lie beside the library: "chs.ini" (ids 0 and 1),
// "eng.ini" (id 2), "qvlanguage_<id>.ini" (any other id); each holds section "language" with
// "LanguageName" and texts under the keys of the built-in table, as code page 936 text (a value
// is cut to at most 2047 bytes, at a whole character). A key missing from the file, or a missing
// file, gives the built-in text: English for id 2, Chinese for every other id. A file that is
// there but cannot be read (a folder of that name) counts as present and holding nothing.
// Every function here is safe to call from several threads; a rebuild is swapped in whole, so a
// lookup sees either the old or the new texts, never a half-filled set.

// Key of the message shown for a result code that has no message of its own.
inline constexpr char GLOBAL_LAN_UNKNOWN_ERROR[] = "GLOBAL_LAN_UNKNOWN_ERROR";
// Key of the network-failure text: a printf format taking one int (the code). A language
// file's text for it is used only when it holds exactly one integer conversion (d i o u x X,
// no length modifier, width and precision of at most two digits) and no other conversion
// besides "%%"; otherwise the built-in text is used.
inline constexpr char GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE[] =
    "GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE";

// Chooses the language and rebuilds the texts. Id 0 takes the configured language ("DefaultType"
// of section "language": 1 or 2; anything else means Chinese). The id is kept even when its file
// is missing; the language name changes only when the file exists. Always returns 0.
QVUTILS_API long KDX_SetLanguage(long id);

// The current id; while none is set, the configured "DefaultType" when it is 1 or 2 (then kept),
// else 0 (and the configuration is read again next time).
QVUTILS_API long KDX_GetLanguage();

// The display name of the current language: the file's "LanguageName", else "chinese",
// "english" or "langeuage_<id>"; empty before a file was loaded, and after id 0 with no
// language configured found "chs.ini". A missing file leaves the name as it was.
QVUTILS_API std::string KDX_GetLanguageName();

// The user-interface toolkit's language identifier: 2052 for ids 0 and 1, 1033 for id 2, else 0.
QVUTILS_API long KDX_GetDuiLanguage();

// The key's text in code page 936; loads the current language's texts on first use. A key that
// is not in the built-in table gives "UNDEFINED " followed by the key. Keys match exactly.
QVUTILS_API std::string KDX_GetLanguageText(const std::string& key);

// KDX_GetLanguageText(key) as wide text.
QVUTILS_API std::wstring KDX_GetLanguageTextW(const std::string& key);
