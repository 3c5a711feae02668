// Configuration writes: single settings, deletes, batches of user settings and protected values.
#pragma once

#include <string>

#include "qvutils/export.h"

// Texts are code page 936 (or ASCII) as the ini files hold them. A setting that could land in
// another section or turn into a comment is refused: a section, key or value with a NUL, a
// carriage return or a line feed, an empty section or key, a section with "]", a key with "="
// or one that begins with "[", ";" or white space (blank, tab, vertical tab, form feed). Writes
// and deletes of one file take turns with every other writer, as the ini functions do.
// Nothing here logs, throws or sets the last error.

// Writes key=value into section of the install file. 1 written, 0 not (refused text included).
QVUTILS_API int KDX_SetConfigByKey(const std::string& section, const std::string& key,
                                   const std::string& value);
// The value as decimal text, then as above.
QVUTILS_API int KDX_SetConfigByKey(const std::string& section, const std::string& key, int value);

// Writes key=value, unchanged (never encrypted), into section of the user file. 1 written, 0 not.
QVUTILS_API long KDX_SetUserConfig(const std::string& section, const std::string& key,
                                   const std::string& value);

// Deletes key from the user file; only when the user file cannot be written, from the install
// file. 1 when a file was written back.
QVUTILS_API int KDX_DeleteConfigByKey(const std::string& section, const std::string& key);

// Applies a batch {"sectionList":[{"<section>":{"<key>":"<value>",...}},...]} to the user file:
// the first member (by name order) of each element is its section; each string value is
// written, the empty string deletes the key. Protected values are stored encrypted. The whole
// document is checked, and every protected value encrypted, before anything is written.
// 0 done; 10005 null or empty text; 10001 not JSON, the wrong structure or type, or a refused
// text; 10059 a protected value cannot be encrypted (nothing written) or a write failed.
QVUTILS_API long KDX_SetUserConfig(const wchar_t* json);

// The plain text of a protected value in its configuration form; "" when it cannot be
// decrypted (not in that form, or the deployment's key files are missing or do not match).
QVUTILS_API std::string KDX_DecryptEncryptedConfigInfo(const std::string& stored);
