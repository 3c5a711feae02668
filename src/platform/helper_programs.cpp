// Desktop helper programs over pipes, a pidfd, poll and waitpid; started by Spawn.
#include "platform/helper_programs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

constexpr size_t kOutputLimit = 1 << 20;
constexpr const char* kTrustedFolders = "/usr/bin:/bin";

// Writes to a pipe whose reader may be gone: SIGPIPE is blocked on this thread meanwhile and a
// signal raised by the write is taken back, so only EPIPE reports it.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t n = ::write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !wasPending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

int WaitExit(pid_t pid, int* exitCode) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

}  // namespace

std::string HelperSearchPath(bool privileged, const std::string* pathEnv) {
  if (privileged || !pathEnv) return kTrustedFolders;
  return *pathEnv;
}

std::string FindHelperProgram(const std::string& name) {
  std::string path;
  const bool hasPath = GetEnvironment("PATH", &path);
  return FindProgramIn(name, HelperSearchPath(IsPrivilegedProcess(), hasPath ? &path : nullptr));
}

int RunHelper(const SpawnRequest& request, const std::string& input, bool captureOutput,
              HelperRun* out) {
  int inPipe[2], outPipe[2] = {-1, -1};
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return errno;
  UniqueFd inRead(inPipe[0]), inWrite(inPipe[1]);
  UniqueFd outRead, outWrite;
  if (captureOutput) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return errno;
    outRead = UniqueFd(outPipe[0]);
    outWrite = UniqueFd(outPipe[1]);
  } else {
    outWrite = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (outWrite.get() < 0) return errno;
  }
  UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (devNull.get() < 0) return errno;

  SpawnRequest spawn = request;
  spawn.stdinFd = inRead.get();
  spawn.stdoutFd = outWrite.get();
  spawn.stderrFd = devNull.get();
  long pid = 0;
  int rc = Spawn(spawn, &pid);
  if (rc != 0) return rc;
  // The read end of the helper's input stays open here, so that what the helper left unread can
  // be counted once it has ended; its end is then told by a pidfd, not by a broken pipe. Without
  // a pidfd the read end goes and what was written counts as taken.
  UniqueFd ended(OpenPidfd(pid));
  if (ended.get() < 0) inRead.Close();
  outWrite.Close();
  devNull.Close();

  // Feed the input and drain the output together, so that neither side can block the other.
  if (::fcntl(inWrite.get(), F_SETFL, O_NONBLOCK) != 0) inWrite.Close();
  size_t written = 0;
  if (input.empty()) inWrite.Close();
  HelperRun run;
  char buffer[4096];
  while (inWrite.get() >= 0 || outRead.get() >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    int inAt = -1, outAt = -1, endAt = -1;
    if (inWrite.get() >= 0) {
      inAt = static_cast<int>(count);
      fds[count++] = {inWrite.get(), POLLOUT, 0};
      if (ended.get() >= 0) {
        endAt = static_cast<int>(count);
        fds[count++] = {ended.get(), POLLIN, 0};
      }
    }
    if (outRead.get() >= 0) {
      outAt = static_cast<int>(count);
      fds[count++] = {outRead.get(), POLLIN, 0};
    }
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // cannot wait any more: let the helper see end of input, then reap it
    }
    if (inAt >= 0 && fds[inAt].revents != 0) {
      ssize_t n = WriteNoSigpipe(inWrite.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
        inWrite.Close();
    }
    // The helper has ended: whatever it did not read stays unwritten.
    if (endAt >= 0 && fds[endAt].revents != 0) inWrite.Close();
    if (outAt >= 0 && fds[outAt].revents != 0) {
      ssize_t n = ::read(outRead.get(), buffer, sizeof buffer);
      if (n > 0) {
        size_t room = kOutputLimit - run.output.size();
        run.output.append(buffer, std::min(room, static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        outRead.Close();
      }
    }
  }
  inWrite.Close();
  outRead.Close();
  rc = WaitExit(static_cast<pid_t>(pid), &run.exitCode);
  if (rc != 0) return rc;
  int unread = 0;
  if (inRead.get() >= 0 && ::ioctl(inRead.get(), FIONREAD, &unread) != 0) unread = 0;
  run.tookInput = written == input.size() && unread == 0;
  *out = std::move(run);
  return 0;
}

}  // namespace qv::platform
