// Processes internals: name matching, the kill loop and the launch plan as plain code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/x11_windows.h"

namespace qv {

// Identifiers of the processes of list named name: the file name of the executable, or else
// of argv[0], equal byte for byte. Zombies and self are skipped. List order is kept.
std::vector<unsigned long> MatchProcesses(const std::vector<platform::ProcessRecord>& list,
                                          const std::string& name, unsigned long self);

// The system services the kill loop uses; tests replace some of them.
struct ProcessOps {
  std::function<std::vector<unsigned long>(const std::string& name)> find;
  std::function<bool(unsigned long pid)> kill;
  std::function<void(int ms)> pause;
};
// The real ones: the /proc list less this process, KDX_KillProcess, a sleep.
ProcessOps SystemProcessOps();

// Ends every process named name. Each pass lists the matches and tries each one not yet ended;
// a pass that ends nothing new counts, and after ten such passes the loop gives up. pauseMs is
// slept after each process ended.
void KillAllByName(const std::string& name, const ProcessOps& ops, int pauseMs);

// Windows of list owned by pid appended to windows; true when any was.
bool CollectProcessWindows(const std::vector<platform::WindowRecord>& list, unsigned long pid,
                           std::vector<long>& windows);

// What starts a file: an executable is run with args; any other file goes to xdg-open (args
// dropped). runas puts pkexec in front with the program's absolute path. Empty program when the
// needed helper (xdg-open, pkexec) is missing. file must be absolute.
platform::SpawnRequest PlanLaunch(const std::string& file, const std::vector<std::string>& args,
                                  bool runas, bool executable, const std::string& xdgOpen,
                                  const std::string& pkexec);

// The restarts of KDX_StartThirdPartApp for a setting value.
void RestartProgramList(const std::string& value);

}  // namespace qv
