// SetPrivateExceptionHandler: prepares the report folder, program name and restart command.
#include "qvutils/crash_handler.h"

#include <ctime>
#include <mutex>
#include <string>

#include "platform/crash_signals.h"
#include "platform/file_trust.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "qvutils/code_page.h"
#include "qvutils/paths.h"

namespace {

std::mutex& SetupMutex() {
  static std::mutex mutex;
  return mutex;
}

// The program's file name without its extension, as file-system bytes.
std::string ProgramStem() {
  std::string name = KDX_WideCharToUtf8(KDX_GetModuleNameW(nullptr));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  if (name.size() > 255) name.resize(255);
  return name;
}

// The restart command as the handler keeps it: absolute, a relative one taken from the current
// folder now (never at the time of a crash); in a privileged process with its links resolved
// when it names an existing file, so that the crash-time check sees the file it starts. Empty
// (no restart) when it cannot be made absolute.
std::string RestartProgramOf(const std::string& command) {
  if (command.empty()) return command;
  std::string absolute = qv::platform::AbsolutePath(command);
  if (absolute.empty()) return absolute;
  if (qv::platform::IsPrivilegedProcess()) {
    std::string real = qv::platform::RealPath(absolute);
    if (!real.empty()) absolute = real;
  }
  return absolute;
}

}  // namespace

void SetPrivateExceptionHandler(const wchar_t* restartCommand) {
  try {
    std::lock_guard<std::mutex> lock(SetupMutex());
    static std::string restart;
    std::string command =
        restartCommand ? RestartProgramOf(KDX_WideCharToUtf8(restartCommand)) : restart;
    qv::platform::CrashSetup setup;
    setup.reportFolder = KDX_WideCharToUtf8(KDX_GetSysTempPathW());
    setup.programName = ProgramStem();
    // The report name's local time must stay right across daylight-saving changes while the
    // program runs, and the handler cannot ask the time-zone code: the next ten years of the
    // zone are worked out now.
    constexpr int64_t kZoneSpan = int64_t{10} * 366 * 86400;
    qv::crash::BuildZoneTable(setup.zone, static_cast<int64_t>(std::time(nullptr)), kZoneSpan,
                              qv::platform::LocalUtcOffsetAt);
    setup.restartProgram = command;
    if (qv::platform::SetCrashHandler(setup)) restart = command;
  } catch (...) {
  }
}
