// Linux side of the crash handler: sigaction, the alternate stack, /proc/self, backtrace, vfork.
// Everything reached from a signal handler here is async-signal-safe: fixed buffers, write(2)
// and friends, no heap, no locks, no stdio.
#include "platform/crash_signals.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/crash_format.h"
#include "platform/file_trust.h"
#include "platform/processes.h"

extern char** environ;

namespace qv::platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// One prepared set-up in fixed storage. Two slots: a new set-up is written into the one that
// the handler does not read, then published.
struct Slot {
  char folder[PATH_MAX];
  char program[256];
  char restart[PATH_MAX];
  crash::ZoneTable zone;
};
Slot g_slots[2];
std::atomic<int> g_current{-1};
std::mutex g_setup_mutex;  // set-up side only

std::atomic<bool> g_in_crash{false};
std::atomic<int> g_dump_target{0};   // thread asked to write its frames
std::atomic<int> g_report_fd{-1};    // where it writes them
int g_ack_pipe[2] = {-1, -1};
int g_dump_signal = 0;
constexpr size_t kAltStackBytes = 128 * 1024;

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void Out(int fd, const char* text) {
  if (fd < 0) return;
  size_t length = std::strlen(text);
  while (length) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}
void Both(int fd, const char* text) {
  Out(fd, text);
  Out(STDERR_FILENO, text);
}
void OutDec(int fd, int64_t value) {
  char text[24];
  crash::FormatDecimal(text, value);
  Out(fd, text);
}
void OutHex(int fd, uint64_t value) {
  char text[24];
  crash::FormatHex(text, value);
  Out(fd, text);
}

void WriteFrames(int fd) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  if (n <= 0) return;
  ::backtrace_symbols_fd(frames, n, fd);
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

// Handler of the dump signal: the thread asked for writes its own frames, then answers.
void OnDumpRequest(int, siginfo_t*, void*) {
  int saved = errno;
  if (g_dump_target.load() == ThreadId()) {
    WriteFrames(g_report_fd.load());
    char ack = 'k';
    (void)!::write(g_ack_pipe[1], &ack, 1);
  }
  errno = saved;
}

// Opens a new report file for the current time: O_EXCL, never following a link; a taken name
// gets a numbered suffix.
int OpenReport(const Slot& slot, char* path, size_t capacity) {
  if (!slot.folder[0]) return -1;  // no private temporary folder: no report
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  crash::CivilTime time = crash::CivilFromEpoch(static_cast<int64_t>(now.tv_sec) +
                                                    crash::ZoneOffsetAt(slot.zone, now.tv_sec));
  for (int suffix = 0; suffix < 100; ++suffix) {
    if (!crash::FormatReportPath(path, capacity, slot.folder, slot.program, time, suffix)) return -1;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void WriteRegisters(int fd, void* context) {
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return;
  static const struct {
    const char* name;
    int index;
  } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                    {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                    {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                    {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  Out(fd, "Registers:\n");
  for (const auto& r : kRegisters) {
    Out(fd, "  ");
    Out(fd, r.name);
    Out(fd, " ");
    OutHex(fd, static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]));
    Out(fd, "\n");
  }
#else
  (void)fd;
  (void)context;
#endif
}

void CopyFile(int fd, const char* path) {
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ssize_t written = 0;
    while (written < n) {
      ssize_t w = ::write(fd, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      written += w;
    }
  }
  ::close(in);
}

// Whether thread tid blocks the dump signal, from /proc/self/task/<tid>/status.
bool BlocksDumpSignal(int tid) {
  char path[64] = "/proc/self/task/";
  crash::FormatDecimal(path + std::strlen(path), tid);
  std::strcat(path, "/status");
  int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char status[4096];
  size_t used = 0;
  for (;;) {
    ssize_t n = ::read(in, status + used, sizeof status - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (used == sizeof status) break;
  }
  ::close(in);
  return crash::StatusBlocksSignal(status, used, g_dump_signal);
}

// Every thread of the process: its id, then its frames (the crashing thread's own, the others'
// written by themselves on request).
void WriteThreads(int fd) {
  int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  pid_t self = ThreadId();
  char entries[4096];
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + offset);
      offset += entry->d_reclen;
      int tid = 0;
      if (!crash::ParseThreadId(entry->d_name, tid)) continue;
      char line[100];
      std::strcpy(line, "\r\nThreadID: ");
      crash::FormatDecimal(line + std::strlen(line), tid);
      std::strcat(line, "\r\n");
      Both(fd, line);
      if (tid == self) {
        WriteFrames(fd);
        continue;
      }
      if (BlocksDumpSignal(tid)) {
        // It would never answer: waiting for it only holds up the report and the restart.
        Both(fd, "(no frames: the thread blocks the request signal)\n");
        continue;
      }
      char drain;
      while (::read(g_ack_pipe[0], &drain, 1) == 1) {
      }
      g_dump_target.store(tid);
      if (::syscall(SYS_tgkill, ::getpid(), tid, g_dump_signal) != 0) {
        Both(fd, "(thread gone)\n");
        continue;
      }
      struct pollfd wait = {g_ack_pipe[0], POLLIN, 0};
      if (::poll(&wait, 1, 1000) <= 0) Both(fd, "(no frames: the thread did not answer)\n");
      g_dump_target.store(0);
    }
  }
  ::close(dir);
}

// Starts the restart program in a new session with no descriptors but the standard three and
// an empty signal mask; nobody waits for it.
void Restart(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t child = ::vfork();
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
      for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    }
    ::execve(program, argv, environ);
    ::_exit(127);
  }
}

void OnCrash(int signal, siginfo_t* info, void* context) {
  if (g_in_crash.exchange(true)) {
    // A fault while reporting: end now, by the default action.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
  }
  int saved = errno;
  int index = g_current.load();
  if (index >= 0) {
    const Slot& slot = g_slots[index];
    char path[PATH_MAX];
    int fd = OpenReport(slot, path, sizeof path);
    g_report_fd.store(fd);
    Out(fd, "Crash report of process ");
    OutDec(fd, ::getpid());
    Out(fd, " (");
    Out(fd, slot.program);
    Out(fd, ")\nSignal: ");
    OutDec(fd, signal);
    Out(fd, " (");
    Out(fd, crash::SignalName(signal));
    Out(fd, "), code ");
    OutDec(fd, info ? info->si_code : 0);
    Out(fd, "\nFault address: ");
    OutHex(fd, info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    Out(fd, "\nThread: ");
    OutDec(fd, ThreadId());
    Out(fd, "\n");
    WriteRegisters(fd, context);
    char line[100];
    std::strcpy(line, "dwProcessId:");
    crash::FormatDecimal(line + std::strlen(line), ::getpid());
    std::strcat(line, ", hProcess:");
    crash::FormatDecimal(line + std::strlen(line), ::getpid());
    std::strcat(line, "\n");
    Both(fd, line);
    WriteThreads(fd);
    Out(fd, "\nMemory map:\n");
    CopyFile(fd, "/proc/self/maps");
    if (slot.restart[0] && IsPrivilegedProcess() && !IsClosedProgramFile(slot.restart)) {
      Both(fd, "gRestart refused (missing, or others may change it):");
      Both(fd, slot.restart);
      Both(fd, "\n");
    } else if (slot.restart[0]) {
      Both(fd, "gRestart:");
      Both(fd, slot.restart);
      Both(fd, "\n");
      Restart(slot.restart);
    }
    g_report_fd.store(-1);
    if (fd >= 0) ::close(fd);
  }
  // Leave with the default action, so that the system's core handling applies: the signal is
  // raised again and delivered when the handler returns (a fault simply happens again).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = saved;
}

bool CopyText(char* out, size_t capacity, const std::string& text) {
  if (text.size() >= capacity || text.find('\0') != std::string::npos) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

bool InstallHandlers() {
  if (::pipe2(g_ack_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_dump_signal = SIGRTMIN + 4;
  // The first backtrace loads the unwinder; do it now rather than inside a handler.
  void* frames[4];
  (void)::backtrace(frames, 4);

  struct sigaction dump {};
  dump.sa_sigaction = OnDumpRequest;
  dump.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&dump.sa_mask);
  ::sigaction(g_dump_signal, &dump, nullptr);

  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&crash.sa_mask);
  for (int signal : kFatalSignals) sigaddset(&crash.sa_mask, signal);
  for (int signal : kFatalSignals) ::sigaction(signal, &crash, nullptr);
  return true;
}

// The calling thread's own alternate signal stack: mapped with a guard page below it (an
// overflow of the handler itself then faults instead of writing over other memory), switched
// off and unmapped when the thread ends.
class ThreadAltStack {
 public:
  ~ThreadAltStack() {
    if (!memory_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, bytes_);
  }

  void Ensure() {
    if (memory_) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackBytes) {
      return;  // the thread's own stack is big enough for the handler
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t bytes = kAltStackBytes + page;
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
      ::munmap(memory, bytes);
      return;
    }
    memory_ = memory;
    bytes_ = bytes;
  }

 private:
  void* memory_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace

long LocalUtcOffsetAt(int64_t utcSeconds) {
  time_t at = static_cast<time_t>(utcSeconds);
  struct tm local {};
  if (!::localtime_r(&at, &local)) return 0;
  return local.tm_gmtoff;
}

bool SetCrashHandler(const CrashSetup& setup) {
  std::lock_guard<std::mutex> lock(g_setup_mutex);
  int current = g_current.load();
  int next = current == 0 ? 1 : 0;
  Slot& slot = g_slots[next];
  if (!CopyText(slot.folder, sizeof slot.folder, setup.reportFolder) ||
      !CopyText(slot.program, sizeof slot.program, setup.programName)) {
    return false;
  }
  // A restart path longer than any path can be names no program: the handler restarts nothing.
  if (!CopyText(slot.restart, sizeof slot.restart, setup.restartProgram)) slot.restart[0] = '\0';
  slot.zone = setup.zone;
  if (current < 0 && !InstallHandlers()) return false;
  static thread_local ThreadAltStack altStack;
  altStack.Ensure();
  g_current.store(next);
  return true;
}

}  // namespace qv::platform
