// Processes: finding and ending processes by name, their windows, launching and restarting programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvutils/export.h"

typedef uint32_t DWORD;

// Conventions of this header:
// - Processes are found in /proc by the file name of their executable, or else of their first
//   argument, compared byte for byte (case matters). Zombies and the calling process itself are
//   never found by name.
// - Processes are ended with SIGKILL through a pidfd, so a recycled identifier is never hit.
// - Programs start with posix_spawn, never through a shell: the caller's environment, standard
//   input from /dev/null, the caller's standard output and error, a session of their own.
//   Children nobody waits for are reaped by the library.
// - Failures show only in the result; nothing here sets the last error.

// Sets pid to 0, then to the first process named name; 1 when one was found, 0 otherwise (also
// for a null or empty name).
QVUTILS_API int KDX_GetProcessIDByName(const wchar_t* name, unsigned long& pid);

// Appends the X identifiers of the top-level windows of process pid (mapped or not) to windows,
// without clearing it. 1 when windows of the process were found, 0 otherwise (also without a
// display).
QVUTILS_API int KDX_GetHWndsByProcessID(unsigned long pid, std::vector<long>& windows);

// Ends process pid and waits up to 10 s for it, then pauses 100 ms; 1 when it was told to end,
// 0 when it cannot be opened or signalled.
QVUTILS_API int KDX_KillProcess(unsigned long pid);

// Ends every process named name; one that cannot be ended does not stop the others, and is
// tried again for at most ten further passes. Always 1.
QVUTILS_API int KDX_KillProcessByName(std::wstring name);

// Ends every running instance of the program (by the file name of path as written, code page
// 936 or UTF-8), expands %NAME% references in path and starts it again without parameters.
// 1 when it was started, 0 otherwise (the file does not exist, or it cannot be started). A
// privileged process (effective user root, or a set-user-id, set-group-id or capability start)
// starts it by its real path, and only when that file and every folder above it are owned by
// root or the effective user and not writable by group or others (a warning line per refused
// path and process).
QVUTILS_API int KDX_ReStartApp(const std::string& path);

// Restarts every program of the setting key of section: paths separated by ';', empty and
// repeated entries dropped, in list order. With async the restarts run on a detached thread and
// the call returns at once. A privileged process reads the setting from the install and
// management-tool files only, never from the user's own file, and restarts each program only
// as KDX_ReStartApp allows.
QVUTILS_API void KDX_StartThirdPartApp(std::string section, std::string key, bool async);

// Starts file, an existing file that is not a folder. An executable file is run with params
// split into arguments by the Windows command-line rules; any other file is opened with
// xdg-open. verb "runas" runs it through pkexec (fails without pkexec); any other verb, or
// null, opens. hide has no meaning here and is ignored. timeoutMs 0 returns at once; otherwise
// the started process is waited for at most timeoutMs ms (0xFFFFFFFF: without limit). 1 when
// the program was started, 0 otherwise. xdg-open and pkexec are looked up in $PATH, but by a
// privileged process only in /usr/bin and /bin.
QVUTILS_API int KDX_LaunchFile(const wchar_t* file, const wchar_t* params, const wchar_t* verb,
                               int hide, DWORD timeoutMs);
