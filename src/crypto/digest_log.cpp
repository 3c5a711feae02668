// QV_DigestSHA256DebugLog: the SHA-256 of a text as a debug line, computed only when it is written.
#include "qvutils/logging.h"

#include <string>

#include "qvutils/byte_text.h"
#include "qvutils/digest.h"
#include "runtime/logging.h"

void QV_DigestSHA256DebugLog(const std::string& data, const char* file, long line) {
  try {
    if (!qv::LogLineWanted(QV_LOG_DEBUG)) return;
    std::string hex = KDX_CharToHex(KDX_Digest(data, QV_HASH_SHA256));
    QV_WriteLog(QV_LOG_DEBUG, "%s(%d)SHA256:%s", file ? file : "(null)", static_cast<int>(line),
                hex.c_str());
  } catch (...) {
    // A log call never fails its caller.
  }
}
