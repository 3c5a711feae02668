// Version information of the installed client and configured placeholders in texts.
#pragma once

#include <string>

#include "qvutils/export.h"

// The settings of section "version" as one compact JSON object, read afresh at every call:
// {"projectComment":...,"projectID":...,"projectName":...,"version":...} with the defaults
// the client's standard edition comment (code page 936), "", "QuorvaneV5" and "5.0.0.1". The text
// is UTF-8 when every value is UTF-8, else code page 936.
QVUTILS_API std::string KDX_GetVersionInfoA();
// The same text decoded by the encoding it was written in.
QVUTILS_API std::wstring KDX_GetVersionInfo();

// text with the first occurrence of placeholder replaced by the string setting key of section,
// when a configuration file holds that setting (an empty placeholder inserts it at the start);
// text unchanged when none does or when the value equals the placeholder. Bytes are compared
// as they stand.
QVUTILS_API std::string KDX_ReplaceSubStrByConfig(std::string text, std::string placeholder,
                                                  std::string section, std::string key);
