// Layered configuration: settings looked up in the user, management-tool and install ini files.
#pragma once

#include <string>

#include "qvutils/export.h"

// A lookup reads up to three ini files and takes the first one that holds the key:
//   1. the user file (APPDATA + "/QVClient/QuorvaneV5_User.ini"), unless "userConfig" of section
//      "version" in the install file is 0 (a missing key or file counts as 1);
//   2. the management tool's file (library folder + "QuorvaneManagerTool.ini"), only after
//      SetManagerToolFlag(true);
//   3. the install file (library folder + "QuorvaneV5.ini").
// A key present with an empty value counts as found and hides the later files. A file that is
// missing, unreadable or has no base folder (no AppData, no library folder) holds no key.
// Values are never cached: every lookup reads the files afresh. Sections, keys and values are
// code page 936 (or ASCII) text, matched exactly. Nothing here logs, throws or sets the last error.
//
// A privileged process (effective user root, or a set-user-id, set-group-id or capability
// start) uses the user file, for lookups and for every write and delete, only while it is its
// own: the file (when it exists) and its QVClient folder owned by the effective user, not links
// and not writable by group or others, and no folder above them that anyone but root or the
// effective user could change or swap (a sticky folder counts as closed). Otherwise the user
// file counts as absent for lookups, writes to it fail, a delete fails without going on to the
// install file, and GetUserIniFilePath() is empty. It makes the user file's folders only below
// a folder closed in that way.

// String lookup: 1 and the value (at most 8191 bytes; protected user values decrypted) when a
// file holds the key; 0 and value = def when none does (value may be def itself).
QVUTILS_API int KDX_GetConfigByKey(const std::string& section, const std::string& key,
                                   std::string& value, const std::string& def);

// Integer lookup by the same rule: 1 and the number (read like strtol, no digits giving 0) when
// a file holds the key; 0 and value = def when none does.
QVUTILS_API int KDX_GetConfigByKey(const std::string& section, const std::string& key, int& value,
                                   int def);

// Lets the management tool's file take part in lookups (on) or not (off). Safe from any thread.
QVUTILS_API void SetManagerToolFlag(bool on);

// Path of the install file: the library's folder + "QuorvaneV5.ini"; empty without a folder.
QVUTILS_API std::wstring GetIniFilePath();
// Path of the user file under the AppData folder:
// AppData + "/Roaming/QVClient/QuorvaneV5_User.ini".
// The first call creates the missing folders (QVClient with mode 0700) when the file is missing.
// Empty when there is no AppData folder, and in a privileged process while the file is not its
// own (see above).
QVUTILS_API std::wstring GetUserIniFilePath();
// Path of the management tool's file: the library's folder + "QuorvaneManagerTool.ini".
QVUTILS_API std::wstring GetManagerToolIniFilePath();
// Path of the seal plug-in's file: the library's folder + "plugins/seal/qvoes/qvoes.ini".
QVUTILS_API std::wstring GetOesIniFilePath();
