// Special result codes internals: the list match and the choice of the reporting program.
#pragma once

#include <string>
#include <vector>

#include "qvutils/special_code.h"

namespace qv {

// True when an item of list equals the decimal text of code byte for byte.
bool IsListedCode(const std::vector<std::string>& list, long code);

// Where the reporting program is, and whether it may run.
struct ReporterChoice {
  std::string path;       // the program's real path; empty when it is in neither place
  bool trusted = false;   // see ChooseReporter
};
// Looks for "QuorvaneBury.exe" in folder (absolute, ending in '/'), then in folder + "../";
// an empty or relative folder finds nothing. In a privileged process the program is trusted
// only when it and every folder above it are closed to all but root and the effective user
// (platform::IsClosedProgramFile); in any other process when neither it nor its folder may be
// written by group or others.
ReporterChoice ChooseReporter(const std::string& folder, bool privileged);
// The same for this process (platform::IsPrivilegedProcess).
ReporterChoice ChooseReporter(const std::string& folder);

// The body of a reporting thread: starts the reporter for code and waits for it to end.
void ReportSpecialErrorCode(long code);

}  // namespace qv
