// Logging facade (stand-in until the rotating logger lands): accepts every call and writes nothing.
#include "qvutils/logging.h"

void QV_WriteLog(QV_LOG_LEVEL, const char*, ...) {}
void QV_WriteLog(QV_LOG_LEVEL, const wchar_t*, ...) {}
void QV_DigestSHA256DebugLog(const std::string&, const char*, long) {}
