// Crash handler: a crash report, every thread's frames and an optional restart when the process faults.
#pragma once

#include "qvutils/export.h"

// Installs the library's handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (handlers set
// before are replaced, not called), with an alternate signal stack for the calling thread, so
// that a stack overflow on it is reported too. A non-null restartCommand becomes the program
// started (without arguments) after a crash; an empty text clears it, null keeps it. Calling
// again only replaces the command.
//
// At a crash the handler writes a crash report (not a minidump: signal, fault address,
// registers, every thread's id and frames, the memory map) with mode 0600 to
// "<temporary folder>qv_<program>_YYYYMMDD_HHMMSS.dmp" (a numbered suffix when the name is
// taken), copies the thread ids and frames to standard error, starts the restart program, and
// then lets the signal take its default action.
QVUTILS_API void SetPrivateExceptionHandler(const wchar_t* restartCommand);
