// Helper program of the crash handler tests: installs the handler, starts two waiting threads,
// records the thread ids in $TMPDIR/tids and then crashes the way its first argument says.
// With QVT_WAITERS_BLOCK_SIGNALS set the waiting threads block every signal; with
// QVT_CHDIR_AFTER_INSTALL set it changes to that folder once the handler is installed.
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvutils/code_page.h"
#include "qvutils/crash_handler.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_never;
std::vector<long> g_tids;

void Waiter() {
  if (std::getenv("QVT_WAITERS_BLOCK_SIGNALS")) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
  }
  std::unique_lock<std::mutex> lock(g_mutex);
  g_tids.push_back(static_cast<long>(::syscall(SYS_gettid)));
  g_never.notify_all();
  g_never.wait(lock, [] { return false; });
}

volatile bool g_keep_going = true;

// Deep enough to run off the end of any stack.
int Recurse(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (!g_keep_going) return pad[0];
  return Recurse(depth + 1) + pad[0];
}

// Installs the handler from an argument: "-" stands for null.
void Install(const char* argument) {
  if (std::strcmp(argument, "-") == 0) {
    SetPrivateExceptionHandler(nullptr);
  } else {
    SetPrivateExceptionHandler(KDX_Utf8ToWideChar(argument).c_str());
  }
}

}  // namespace

// crash_child <segv|abort|overflow|thread-overflow> <restart or -> [<second restart or ->]
// (thread-overflow: a further thread arms itself with a null command and overflows its stack)
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Install(argv[2]);
  if (argc > 3) Install(argv[3]);
  // Moves away from the folder the handler was set up in, before the crash.
  if (const char* later = std::getenv("QVT_CHDIR_AFTER_INSTALL")) {
    if (::chdir(later) != 0) return 3;
  }
  g_tids.push_back(static_cast<long>(::syscall(SYS_gettid)));
  std::thread a(Waiter), b(Waiter);
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_never.wait(lock, [] { return g_tids.size() == 3; });
    std::string path = std::string(std::getenv("TMPDIR")) + "/tids";
    FILE* out = std::fopen(path.c_str(), "w");
    for (long tid : g_tids) std::fprintf(out, "%ld\n", tid);
    std::fclose(out);
  }
  std::string mode = argv[1];
  if (mode == "segv") {
    // An address in the never-mapped first page (not null, which the sanitizers would catch).
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "overflow") {
    Recurse(0);
  } else if (mode == "thread-overflow") {
    std::thread([] {
      SetPrivateExceptionHandler(nullptr);
      Recurse(0);
    }).join();
  }
  a.join();
  b.join();
  return 3;
}
