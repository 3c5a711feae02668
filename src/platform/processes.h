// Processes on Linux: the /proc process list, ending a process through a pidfd, starting programs.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// Error convention: functions returning int give 0 on success or the errno value of the failing
// system call; out arguments are set only on success. Paths and names are file-system bytes.

// One entry of the process list.
struct ProcessRecord {
  unsigned long pid = 0;
  std::string exeName;    // file name of /proc/<pid>/exe (empty when it cannot be read)
  std::string argv0Name;  // file name of the first command-line argument (empty when none)
  bool zombie = false;    // ended, not yet reaped by its parent
  unsigned long long startTime = 0;  // clock ticks after boot at which it started (never 0)
};

// Every process of the system, in the order /proc lists them.
int ListProcesses(std::vector<ProcessRecord>* out);

// This process's identifier.
unsigned long CurrentProcessId();

// True when the process runs privileged: root's effective user id, or a secure-execution start
// (set-user-id, set-group-id or file capabilities), whose environment may come from someone else.
// Async-signal-safe.
bool IsPrivilegedProcess();

// Result of waiting for a process, in the values the callers log.
enum WaitResult : int { kWaitEnded = 0, kWaitTimedOut = 258, kWaitFailed = -1 };

// A pidfd (O_CLOEXEC) on the process pid, which keeps naming that process even once its
// identifier is reused; -1 with errno set when it cannot be opened.
int OpenPidfd(long pid);

// Ends the process pid with SIGKILL through a pidfd, so a recycled identifier is never hit once
// the process is open. With a startTime other than 0 the process is ended only when it is still
// the one the process list saw (a pid reused since then gives ESRCH, nothing sent). *opened tells
// whether the process could be opened at all (false: nothing was sent). On success *wait holds
// the outcome of waiting up to waitMs for it to end.
int KillProcess(unsigned long pid, unsigned long long startTime, int waitMs, bool* opened,
                int* wait);

// How a program is started.
struct SpawnRequest {
  std::string program;            // path of the executable (not searched in PATH)
  std::vector<std::string> argv;  // the argument vector, argv[0] included
  // Descriptors that become the child's standard input, output and error; -1 keeps the default
  // (/dev/null for input, the caller's output and error).
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
};

// Starts the program with the caller's environment and standard output and error, standard
// input from /dev/null, every other descriptor closed, default signal handling, an empty signal
// mask and a session of its own. Never runs a shell. *pid gets the child's identifier; the
// caller must either wait for it (WaitChild with a negative timeout) or hand it to ReapLater.
int Spawn(const SpawnRequest& request, long* pid);

// Waits for the child pid: timeoutMs < 0 blocks until it ends. Returns a WaitResult; when the
// child ended it has been reaped.
int WaitChild(long pid, long long timeoutMs);

// Reaps the child pid on a detached thread once it ends, so no zombie is left. When no thread
// can be started the child is left to the process's own handling.
void ReapLater(long pid);

// The first executable file named name in the ':'-separated folders of searchPath; relative
// and empty entries are skipped. Empty when there is none.
std::string FindProgramIn(const std::string& name, const std::string& searchPath);

// True when path is a regular file with an execute bit set.
bool IsExecutableFile(const std::string& path);

}  // namespace qv::platform
