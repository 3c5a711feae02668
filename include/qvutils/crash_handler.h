// Crash handler: a crash report, every thread's frames and an optional restart when the process faults.
#pragma once

#include "qvutils/export.h"

// Installs the library's handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (handlers set
// before are replaced, not called). A non-null restartCommand becomes the program started
// (without arguments) after a crash; an empty text clears it, null keeps it. Calling again only
// replaces the command. A relative command is made absolute against the current folder at the
// time of this call (no restart when that folder cannot be read); a privileged process also
// resolves its links then, and at a crash starts it only when the file and every folder above
// it are owned by root or the effective user and not writable by group or others (otherwise the
// report says "gRestart refused").
//
// Faults of every thread are reported, but a stack overflow only on a thread with an alternate
// signal stack: each call gives the calling thread one (kept until the thread ends) unless it
// has one already, so a host arms a further thread by calling SetPrivateExceptionHandler(nullptr)
// on it. The report's local time follows the time zone's changes (worked out at each call for
// the next ten years).
//
// At a crash the handler writes a crash report (not a minidump: signal, fault address,
// registers, every thread's id and frames, the memory map) with mode 0600 to
// "<temporary folder>qv_<program>_YYYYMMDD_HHMMSS.dmp" (a numbered suffix when the name is
// taken), copies the thread ids and frames to standard error, starts the restart program, and
// then lets the signal take its default action.
QVUTILS_API void SetPrivateExceptionHandler(const wchar_t* restartCommand);
