// Desktop helper programs: where they are looked up, and one run with piped input and output.
#pragma once

#include <string>

#include "platform/processes.h"

namespace qv::platform {

// Folders searched for a helper program: $PATH (pathEnv, null when unset, giving /usr/bin:/bin),
// but only /usr/bin:/bin for a privileged process, whose environment may come from someone else.
std::string HelperSearchPath(bool privileged, const std::string* pathEnv);

// The helper program name (xdg-open, pkexec, zenity, xclip, wl-copy) found in HelperSearchPath
// for this process (IsPrivilegedProcess, $PATH); empty when there is none. Every helper the
// library starts is looked up here.
std::string FindHelperProgram(const std::string& name);

// The outcome of one helper run.
struct HelperRun {
  int exitCode = -1;   // the exit status; -1 when the program did not exit normally
  std::string output;  // its standard output (when captured)
  bool tookInput = false;  // the helper read every byte of the input
};

// Starts request (a program path and its argument vector) with input as its standard input and
// its standard error on /dev/null, and waits for it to end. With captureOutput its standard
// output is collected (at most 1 MiB is kept), else it goes to /dev/null. A helper that ends
// before it has read all of input leaves the rest unwritten or unread (never a SIGPIPE), and
// tookInput is false. 0 or the errno of the failing call; out is set only on success.
[[nodiscard]] int RunHelper(const SpawnRequest& request, const std::string& input,
                            bool captureOutput, HelperRun* out);

}  // namespace qv::platform
