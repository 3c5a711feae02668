// Logging facade: printf-style log lines written to the rotating log file.
#pragma once

#include <string>

#include "qvutils/export.h"

// Log levels: 1 debug, 2 info, 3 warning, 4 error; any other value logs at trace level.
typedef int QV_LOG_LEVEL;
enum : int { QV_LOG_DEBUG = 1, QV_LOG_INFO = 2, QV_LOG_WARN = 3, QV_LOG_ERROR = 4 };

// Formats a narrow message (UTF-8 or code page 936) and writes it to the main log.
// Never fails the caller; a call below the configured level formats nothing.
QVUTILS_API void QV_WriteLog(QV_LOG_LEVEL level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats a wide message (%s and %ls take wide strings) and writes it as UTF-8.
QVUTILS_API void QV_WriteLog(QV_LOG_LEVEL level, const wchar_t* format, ...);

// Logs "<file>(<line>)SHA256:<hex digest of data>" at debug level.
QVUTILS_API void QV_DigestSHA256DebugLog(const std::string& data, const char* file, long line);
