// Result codes, their Chinese and English messages, and the process-wide last error.
#pragma once

#include <string>

#include "qvutils/export.h"

// A result code is a signed number in the 32-bit range; 0 is success. Every code has a message:
// the catalogue's text in the current language (Chinese for language ids 0 and 1, English for
// every other id), else a message a caller gave for a code outside the catalogue, else the
// language text "GLOBAL_LAN_UNKNOWN_ERROR". None of these functions fails; they are safe to
// call from several threads, and the last error is the last one of the whole process.

// Makes code the last error with its message in the current language; setting the code that is
// already current changes nothing. Always returns true.
QVUTILS_API bool KDX_SetLastError(long code);
// Makes code the last error with msg as its message (msg may be empty). For a code outside the
// catalogue a non-empty msg is also kept as that code's message for later lookups. Always true.
QVUTILS_API bool KDX_SetLastError(long code, const std::wstring& msg);
// As the wide form; msg is UTF-8 or code page 936 (told apart by KDX_IsUtf8).
QVUTILS_API bool KDX_SetLastError(long code, const std::string& msg);

// Returns the last error code.
QVUTILS_API long KDX_GetLastError();
// Returns the last error code and sets msg to its message, read together with the code.
// A code whose message was set empty and that has no other message gives an empty msg.
QVUTILS_API long KDX_GetLastError(std::wstring& msg);
// As the wide form, with msg in code page 936.
QVUTILS_API long KDX_GetLastError(std::string& msg);

// Returns the message of code. While code is the last error, the message stored with it wins.
QVUTILS_API std::wstring KDX_GetErrorMsgW(long code);
// The message of code as UTF-8 when utf8 is true, else as code page 936.
QVUTILS_API std::string KDX_GetErrorMsg(long code, bool utf8);
// The message of code as code page 936.
QVUTILS_API std::string KDX_GetErrorMsg(long code);

// True when the catalogue has no row for code (messages given by callers do not count).
QVUTILS_API bool KDX_IsUnknownError(long code);
