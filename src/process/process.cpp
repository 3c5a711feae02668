// Processes: finding and ending processes, their windows, launching and restarting programs.
#include "process/process.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/file_trust.h"
#include "platform/folders.h"
#include "platform/helper_programs.h"
#include "process/command_line.h"
#include "qvutils/code_page.h"
#include "qvutils/file_util.h"
#include "qvutils/logging.h"
#include "qvutils/paths.h"
#include "qvutils/process.h"
#include "qvutils/string_util.h"
#include "runtime/config.h"
#include "runtime/logging.h"
#include "runtime/paths.h"

namespace qv {
namespace {

constexpr const char* kSource = "system\\system";
constexpr int kKillWaitMs = 10000;
constexpr int kKillPauseMs = 100;
constexpr int kFurtherPasses = 10;
constexpr DWORD kInfinite = 0xFFFFFFFF;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The processes named name, and the start time of each as the list showed it.
std::vector<unsigned long> FindByName(const std::string& name,
                                      std::map<unsigned long, unsigned long long>* startTimes) {
  std::vector<platform::ProcessRecord> list;
  if (name.empty() || platform::ListProcesses(&list) != 0) return {};
  std::vector<unsigned long> pids = MatchProcesses(list, name, platform::CurrentProcessId());
  if (startTimes) {
    for (const platform::ProcessRecord& p : list) (*startTimes)[p.pid] = p.startTime;
  }
  return pids;
}

// Ends pid as KDX_KillProcess does; with a startTime other than 0 only while it is still the
// process that started then. 1 when it was ended.
int KillListed(unsigned long pid, unsigned long long startTime) {
  bool opened = false;
  int wait = platform::kWaitFailed;
  int err = platform::KillProcess(pid, startTime, kKillWaitMs, &opened, &wait);
  if (!opened) return 0;
  if (err != 0) {
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"TerminateProcess GetLastError():%d\">",
                kSource, 797, "KDX_KillProcess", err);
    return 0;
  }
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"WaitForSingleObject dwRes:%d, GetLastError():%d\">",
              kSource, 801, "KDX_KillProcess", wait, 0);
  SleepMs(kKillPauseMs);
  return 1;
}

// One warning line per program and process for a restart refused because others may change it.
void WarnNotStartedOnce(const std::string& path) {
  if (!FirstWarningAbout("program to restart", path)) return;
  QV_WriteLog(QV_LOG_WARN, "<%s [%d] - %s> <\"%s may be changed by other users: not started\">",
              kSource, __LINE__, "KDX_ReStartApp", path.c_str());
}

}  // namespace

std::vector<unsigned long> MatchProcesses(const std::vector<platform::ProcessRecord>& list,
                                          const std::string& name, unsigned long self) {
  std::vector<unsigned long> pids;
  if (name.empty()) return pids;
  for (const platform::ProcessRecord& p : list) {
    if (p.zombie || p.pid == self) continue;
    if (p.exeName == name || p.argv0Name == name) pids.push_back(p.pid);
  }
  return pids;
}

ProcessOps SystemProcessOps() {
  // A pid is ended only while it names the process the last search found: an identifier reused
  // in between is left alone.
  auto startTimes = std::make_shared<std::map<unsigned long, unsigned long long>>();
  return {[startTimes](const std::string& name) { return FindByName(name, startTimes.get()); },
          [startTimes](unsigned long pid) {
            auto it = startTimes->find(pid);
            return KillListed(pid, it == startTimes->end() ? 0 : it->second) == 1;
          },
          SleepMs};
}

void KillAllByName(const std::string& name, const ProcessOps& ops, int pauseMs) {
  std::set<unsigned long> ended;
  int idlePasses = 0;
  for (;;) {
    std::vector<unsigned long> pids = ops.find(name);
    if (pids.empty()) return;
    bool progress = false;
    for (unsigned long pid : pids) {
      if (ended.count(pid)) continue;  // told to end already, still listed
      if (!ops.kill(pid)) continue;
      ended.insert(pid);
      progress = true;
      if (pauseMs > 0) ops.pause(pauseMs);
    }
    if (!progress && ++idlePasses >= kFurtherPasses) return;
  }
}

bool CollectProcessWindows(const std::vector<platform::WindowRecord>& list, unsigned long pid,
                           std::vector<long>& windows) {
  bool found = false;
  for (const platform::WindowRecord& w : list) {
    if (w.pid != pid || pid == 0) continue;
    windows.push_back(static_cast<long>(w.window));
    found = true;
  }
  return found;
}

platform::SpawnRequest PlanLaunch(const std::string& file, const std::vector<std::string>& args,
                                  bool runas, bool executable, const std::string& xdgOpen,
                                  const std::string& pkexec) {
  platform::SpawnRequest plan;
  if (executable) {
    plan.program = file;
    plan.argv.push_back(file);
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  } else {
    if (xdgOpen.empty()) return {};
    plan.program = xdgOpen;
    plan.argv = {"xdg-open", file};
  }
  if (runas) {
    if (pkexec.empty()) return {};
    plan.argv[0] = plan.program;  // pkexec wants the program's absolute path
    plan.argv.insert(plan.argv.begin(), "pkexec");
    plan.program = pkexec;
  }
  return plan;
}

void RestartProgramList(const std::string& value) {
  for (const std::string& path : KDX_Split(value, ";", true)) KDX_ReStartApp(path);
}

}  // namespace qv

int KDX_GetProcessIDByName(const wchar_t* name, unsigned long& pid) {
  pid = 0;
  if (!name || !*name) return 0;
  std::vector<unsigned long> pids = qv::FindByName(KDX_WideCharToUtf8(name), nullptr);
  if (pids.empty()) return 0;
  pid = pids.front();
  return 1;
}

int KDX_GetHWndsByProcessID(unsigned long pid, std::vector<long>& windows) {
  std::vector<qv::platform::WindowRecord> list;
  if (qv::platform::ListTopLevelWindows(&list) != 0) return 0;
  return qv::CollectProcessWindows(list, pid, windows) ? 1 : 0;
}

int KDX_KillProcess(unsigned long pid) { return qv::KillListed(pid, 0); }

int KDX_KillProcessByName(std::wstring name) {
  if (!name.empty()) qv::KillAllByName(KDX_WideCharToUtf8(name), qv::SystemProcessOps(), 0);
  return 1;
}

int KDX_ReStartApp(const std::string& path) {
  // Either narrow encoding: the program list holds code page 936, direct callers may pass UTF-8.
  const std::wstring wide = KDX_Utf8ToWideChar(KDX_MultiByteToUtf8(path));
  const std::wstring name = KDX_GetBaseNameW(wide.c_str());
  if (!name.empty())
    qv::KillAllByName(KDX_WideCharToUtf8(name), qv::SystemProcessOps(), qv::kKillPauseMs);
  std::wstring expanded = qv::ExpandEnvironment(wide);
  if (expanded.size() >= qv::platform::kPathMax) expanded = wide;
  if (!KDX_Exists(expanded.c_str())) return 0;
  if (qv::platform::IsPrivilegedProcess()) {
    // What a privileged process restarts is started by its real path, and only while nobody
    // but root and this user can change it.
    const std::string closed = qv::platform::ClosedProgramPath(KDX_WideCharToUtf8(expanded));
    if (closed.empty()) {
      qv::WarnNotStartedOnce(KDX_WideCharToUtf8(expanded));
      return 0;
    }
    expanded = KDX_Utf8ToWideChar(closed);
  }
  return KDX_LaunchFile(expanded.c_str(), nullptr, nullptr, 1, 0);
}

void KDX_StartThirdPartApp(std::string section, std::string key, bool async) {
  try {
    std::string value;
    qv::GetTrustedConfigString(section, key, value, "");
    if (value.empty()) return;
    if (!async) {
      qv::RestartProgramList(value);
      return;
    }
    // Detached: nothing waits for the restarts, and the caller returns at once.
    std::thread([value] {
      try {
        qv::RestartProgramList(value);
      } catch (...) {
      }
    }).detach();
  } catch (...) {
  }
}

int KDX_LaunchFile(const wchar_t* file, const wchar_t* params, const wchar_t* verb, int hide,
                   DWORD timeoutMs) {
  (void)hide;  // windows are the started program's own business here
  if (!file || !*file || !KDX_Exists(file)) {
    QV_WriteLog(QV_LOG_INFO, L"KDX_LaunchFile path:%s", file ? file : L"");
    return 0;
  }
  try {
    const std::string path = qv::platform::AbsolutePath(KDX_WideCharToUtf8(file));
    if (path.empty()) return 0;
    std::vector<std::string> args;
    for (const std::wstring& arg : qv::SplitCommandLine(params))
      args.push_back(KDX_WideCharToUtf8(arg));
    const bool runas = verb && std::wstring(verb) == L"runas";
    const bool executable = qv::platform::IsExecutableFile(path);
    const std::string xdgOpen = executable ? "" : qv::platform::FindHelperProgram("xdg-open");
    const std::string pkexec = runas ? qv::platform::FindHelperProgram("pkexec") : "";
    qv::platform::SpawnRequest plan =
        qv::PlanLaunch(path, args, runas, executable, xdgOpen, pkexec);
    if (plan.program.empty()) return 0;
    long pid = 0;
    if (qv::platform::Spawn(plan, &pid) != 0) return 0;
    if (timeoutMs == 0) {
      qv::platform::ReapLater(pid);
      return 1;
    }
    const long long limit = timeoutMs == qv::kInfinite ? -1 : static_cast<long long>(timeoutMs);
    int wait = qv::platform::WaitChild(pid, limit);
    if (wait != qv::platform::kWaitEnded) qv::platform::ReapLater(pid);
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"dwRes:%d\">", qv::kSource, 1609,
                "KDX_LaunchFile", wait);
    return 1;
  } catch (...) {
    return 0;
  }
}
