// The process's fatal-signal handler: a crash report file, every thread's frames and a restart.
#pragma once

#include <cstdint>
#include <string>

#include "platform/crash_format.h"

namespace qv::platform {

// What the handler needs, prepared before any crash (the handler itself neither allocates nor
// locks). reportFolder ends in '/'; restartProgram is an absolute path, or empty for no restart.
// A privileged process starts it only when IsClosedProgramFile holds at the time of the crash.
struct CrashSetup {
  std::string reportFolder;
  std::string programName;
  crash::ZoneTable zone;  // local time of the report name
  std::string restartProgram;
};

// The local zone's offset from UTC at a UTC second, in seconds.
long LocalUtcOffsetAt(int64_t utcSeconds);

// Hands the handler a new set-up; the first call also installs it for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT (replacing earlier handlers). Every call gives the calling thread an
// alternate signal stack of its own (kept until the thread ends) unless it has one already, so
// that a stack overflow on that thread is reported too. A folder or program name too long for
// the handler's fixed buffers is refused (false, nothing changed); a restart program that long
// (it could name no file) is dropped and the handler restarts nothing.
[[nodiscard]] bool SetCrashHandler(const CrashSetup& setup);

}  // namespace qv::platform
