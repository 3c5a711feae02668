// Linux processes over /proc, pidfd_open, pidfd_send_signal, poll, posix_spawn and waitpid.
#include "platform/processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/folders.h"
#include "platform/unique_fd.h"

// Lists processes from /proc, ends them through pidfds, and starts, waits for and reaps child
// programs. ListProcesses records a start time with each pid; handing both to KillProcess lets it
// refuse a pid that has passed to another process. A child made by Spawn stays a zombie after it
// ends until it is reaped, so its pid has to reach WaitChild or ReapLater. KillProcess and the
// timed form of WaitChild share PollEnd, which only observes the end; reaping is a separate
// waitpid step.
extern char** environ;

namespace qv::platform {
namespace {

int PidfdSendSignal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDecimal(const char* s) {
  if (!*s) return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// The bytes of a /proc file; "" when it cannot be read (its process may end at any moment,
// and a read then fails with ESRCH).
std::string ReadSmallFile(const std::string& path) {
  std::string data;
  return ReadWholeFile(path, &data, 1 << 20) == 0 ? data : std::string();
}

// The start time (field 22) of a /proc/<pid>/stat text; 0 when it cannot be read. The fields
// after the command name, which may hold blanks and parentheses, begin after its last ')'.
unsigned long long StartTimeOf(const std::string& stat) {
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return 0;
  at += 1;
  // The state letter after the parenthesis is field 3, so the loop skips 19 fields and parses the
  // 20th. In "7 (a b) S 1 ..." at lands first on S, then on 1, which is field 4.
  for (int field = 3; field <= 22; ++field) {
    at = stat.find_first_not_of(' ', at);
    if (at == std::string::npos) return 0;
    if (field == 22) return std::strtoull(stat.c_str() + at, nullptr, 10);
    at = stat.find(' ', at);
    if (at == std::string::npos) return 0;
  }
  return 0;
}

// Waits until the pidfd reports the end of its process: a WaitResult.
int PollEnd(int fd, long long timeoutMs) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // poll takes an int, so a longer timeout is capped at 2147483647 ms; a negative one becomes
    // -1, which waits without limit.
    int ms = timeoutMs < 0 ? -1 : static_cast<int>(std::min<long long>(timeoutMs, 0x7fffffff));
    int rc = ::poll(&p, 1, ms);
    // A pidfd turns readable when its process terminates, even while that is still an unreaped
    // zombie.
    if (rc > 0) return kWaitEnded;
    if (rc == 0) return kWaitTimedOut;
    if (errno != EINTR) return kWaitFailed;
  }
}

void ReapBlocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int OpenPidfd(long pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int ListProcesses(std::vector<ProcessRecord>* out) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return errno;
  std::vector<ProcessRecord> list;
  while (dirent* entry = ::readdir(dir)) {
    if (!IsDecimal(entry->d_name)) continue;
    ProcessRecord record;
    record.pid = std::strtoul(entry->d_name, nullptr, 10);
    const std::string base = std::string("/proc/") + entry->d_name;
    char target[PATH_MAX];
    // readlink adds no terminating NUL, so the string is built from n. On failure, as for kernel
    // threads, exeName stays empty and the process can still be listed.
    ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
      std::string exe(target, static_cast<size_t>(n));
      // The kernel appends this to the link once the executable is unlinked: "/opt/a/tool
      // (deleted)" has to give tool.
      const std::string deleted = " (deleted)";
      if (exe.size() > deleted.size() &&
          exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
      record.exeName = FileNameOf(exe);
    }
    std::string cmdline = ReadSmallFile(base + "/cmdline");
    // Arguments are separated by NUL bytes, so only the part before the first one counts; an empty
    // command line gives an empty name.
    record.argv0Name = FileNameOf(cmdline.substr(0, cmdline.find('\0')));
    std::string stat = ReadSmallFile(base + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) continue;  // gone meanwhile
    // In "7 (cat) S 1" the last ')' is at index 6 and the state letter at 8, hence the offset of
    // 2.
    record.zombie = stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
    record.startTime = StartTimeOf(stat);
    list.push_back(std::move(record));
  }
  ::closedir(dir);
  *out = std::move(list);
  return 0;
}

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

bool IsPrivilegedProcess() { return ::geteuid() == 0 || ::getauxval(AT_SECURE) != 0; }

int KillProcess(unsigned long pid, unsigned long long startTime, int waitMs, bool* opened,
                int* wait) {
  *opened = false;
  // pid_t is a signed 32-bit type, so a larger value names no process and would not survive the
  // cast.
  if (pid == 0 || pid > 0x7fffffffUL) return ESRCH;
  UniqueFd fd(OpenPidfd(static_cast<long>(pid)));
  if (fd.get() < 0) return errno;
  // The pidfd holds whatever process had the pid when it was opened; the start time read after
  // that tells whether it is still the listed one.
  if (startTime != 0 &&
      StartTimeOf(ReadSmallFile("/proc/" + std::to_string(pid) + "/stat")) != startTime)
    return ESRCH;
  *opened = true;
  if (PidfdSendSignal(fd.get(), SIGKILL) != 0) return errno;
  *wait = PollEnd(fd.get(), waitMs);
  // 0 says that the signal was sent, not that the process is gone: *wait may hold kWaitTimedOut.
  return 0;
}

int Spawn(const SpawnRequest& request, long* pid) {
  if (request.program.empty() || request.argv.empty()) return EINVAL;
  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const std::string& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // The posix_spawn functions return their error number instead of setting errno, so rc is passed
  // on as it is. Once both inits have succeeded, a failing step skips the later ones but still
  // reaches the two destroy calls.
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) return rc;
  rc = posix_spawnattr_init(&attr);
  if (rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The action of these two signals cannot be changed, so they are left out of the set that is put
  // back to default.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (rc == 0) {
    rc = request.stdinFd >= 0 ? posix_spawn_file_actions_adddup2(&actions, request.stdinFd, 0)
                              : posix_spawn_file_actions_addopen(&actions, 0, "/dev/null",
                                                                 O_RDONLY, 0);
  }
  if (rc == 0 && request.stdoutFd >= 0)
    rc = posix_spawn_file_actions_adddup2(&actions, request.stdoutFd, 1);
  if (rc == 0 && request.stderrFd >= 0)
    rc = posix_spawn_file_actions_adddup2(&actions, request.stderrFd, 2);
  // File actions run in the order they were added: closing from 3 up before the dup2 steps would
  // destroy their source descriptors.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                             POSIX_SPAWN_SETSIGDEF);
  // Blocked and ignored signals survive exec, so without this mask and the default set below the
  // child would inherit the caller's.
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &all);
  pid_t child = -1;
  if (rc == 0) rc = posix_spawn(&child, request.program.c_str(), &actions, &attr, argv.data(),
                                environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  *pid = child;
  return 0;
}

int WaitChild(long pid, long long timeoutMs) {
  if (pid <= 0) return kWaitFailed;
  if (timeoutMs < 0) {
    int status = 0;
    for (;;) {
      if (::waitpid(static_cast<pid_t>(pid), &status, 0) >= 0) return kWaitEnded;
      if (errno != EINTR) return kWaitFailed;
    }
  }
  // The child is not reaped yet, so its identifier cannot have been reused.
  UniqueFd fd(OpenPidfd(pid));
  if (fd.get() < 0) return kWaitFailed;
  int result = PollEnd(fd.get(), timeoutMs);
  // The end is already known, so this does not wait long; after a timeout the child stays unreaped
  // and can be waited for again.
  if (result == kWaitEnded) ReapBlocking(static_cast<pid_t>(pid));
  return result;
}

void ReapLater(long pid) {
  if (pid <= 0) return;
  try {
    std::thread([pid] { ReapBlocking(static_cast<pid_t>(pid)); }).detach();
  } catch (const std::system_error&) {
    // No thread: the child stays unreaped until the process handles it.
  }
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // Folders carry execute bits too, so the type is checked as well; stat follows links, so a link
  // to a program counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string FindProgramIn(const std::string& name, const std::string& path) {
  if (name.empty() || name.find('/') != std::string::npos) return std::string();
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? end : end - start);
    // An empty or relative entry would search the current directory: never.
    if (!folder.empty() && folder[0] == '/') {
      // With "/bin::lib:/usr/bin/" and ls the loop tries /bin/ls, skips the empty and the relative
      // entry, then tries /usr/bin/ls without doubling the slash.
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

}  // namespace qv::platform
