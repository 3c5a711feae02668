// Logging facade internals: quiet scopes, log-file naming and wide-format translation.
#pragma once

#include <string>
#include <vector>

#include "qvutils/logging.h"

namespace qv {

// True when a QV_WriteLog call at level would write its line now: the log is set up (the set-up
// runs here as it would for that call) and its level lets the line through. A caller may skip
// building costly arguments of a line that would be dropped; it still makes the call, which also
// feeds the time statistics.
bool LogLineWanted(QV_LOG_LEVEL level);

// True the first time in this process that it is asked about subject under topic ("cookie
// file", "log file" ...), false ever after; for warnings said once per file and process. Safe
// from any thread, and during exit.
bool FirstWarningAbout(const char* topic, const std::string& subject);

// While an instance lives, a log call made on this thread never runs the log's set-up: when the
// log is not set up yet, the call is dropped. The facade uses it around its own set-up; code that
// builds state the set-up reads (configuration paths) uses it so that a log call made meanwhile
// cannot re-enter that code.
class LogQuietScope {
 public:
  LogQuietScope();
  ~LogQuietScope();
  LogQuietScope(const LogQuietScope&) = delete;
  LogQuietScope& operator=(const LogQuietScope&) = delete;
};

// The names tried for the main log file, in order: name itself, then name with "_1" inserted
// before its last four characters (at the start when it is shorter), then "_2" inserted into
// that, and so on up to "_10": qv_gov.log, qv_gov_1.log, qv_gov_1_2.log, ... (eleven names).
std::vector<std::string> LogFileNameCandidates(std::string name);

// True when name is a bare file name: not empty, no '/' or '\\', no "..".
bool IsBareLogFileName(const std::string& name);

// A wide printf format with the Windows meaning of its conversions rewritten for glibc: %s and
// %c (and %ls, %ws, %lc, %wc) take wide arguments (%ls, %lc), %S, %C, %hs and %hc narrow ones
// (%s, %c); the size prefixes I64, I32 and I become ll, nothing and z.
std::wstring TranslateWideFormat(const wchar_t* format);

}  // namespace qv
