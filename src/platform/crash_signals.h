// The process's fatal-signal handler: a crash report file, every thread's frames and a restart.
#pragma once

#include <string>

namespace qv::platform {

// What the handler needs, prepared before any crash (the handler itself neither allocates nor
// locks). reportFolder ends in '/'; restartProgram is empty for no restart.
struct CrashSetup {
  std::string reportFolder;
  std::string programName;
  long utcOffsetSeconds = 0;
  std::string restartProgram;
};

// The local time's offset from UTC now, in seconds.
long LocalUtcOffsetSeconds();

// Hands the handler a new set-up; the first call also installs it for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT (replacing earlier handlers) with an alternate stack for the calling
// thread. Texts too long for the handler's fixed buffers are refused: false, nothing changed.
[[nodiscard]] bool SetCrashHandler(const CrashSetup& setup);

}  // namespace qv::platform
