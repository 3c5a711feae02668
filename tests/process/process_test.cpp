// Tests of processes and program launching: name matching, kill loops, launching, restarts.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "platform/processes.h"
#include "process/command_line.h"
#include "process/process.h"
#include "runtime/config.h"
#include "support/eventually.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/second_user.h"
#include "support/temp_dir.h"
#include "support/trusted_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::platform::ProcessRecord;

std::wstring Wide(const std::string& utf8) { return KDX_Utf8ToWideChar(utf8); }

using qvtest::Eventually;

bool ProcessGone(unsigned long pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Runs of the helper program recorded in a folder: pid -> arguments.
std::map<unsigned long, std::vector<std::string>> Runs(const std::string& dir) {
  std::map<unsigned long, std::vector<std::string>> runs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.find('.') != std::string::npos) continue;
    std::string bytes = qvtest::ReadFile(entry.path().string());
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(bytes.substr(start, end - start));
    runs[std::stoul(name)] = args;
  }
  return runs;
}

// A private copy of the helper program under a name no other process has, recording its runs
// into record/ and lingering as long as linger says; its processes are killed at the end.
class HelperCopy {
 public:
  explicit HelperCopy(const std::string& lingerMs, const std::string& stem = "qvt_helper_") {
    name_ = stem + std::to_string(getpid()) + ".exe";
    path_ = dir_ / name_;
    fs::copy_file(QV_TEST_PROCESS_HELPER, path_);
    fs::create_directories(record());
    setenv("QVTEST_RECORD_DIR", record().c_str(), 1);
    setenv("QVTEST_LINGER_MS", lingerMs.c_str(), 1);
  }
  ~HelperCopy() {
    KDX_KillProcessByName(Wide(name_));
    unsetenv("QVTEST_RECORD_DIR");
    unsetenv("QVTEST_LINGER_MS");
  }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  std::string record() const { return dir_ / "record"; }
  std::string folder() const { return dir_.path(); }
  // Starts one run without waiting and returns its pid once it has recorded itself.
  unsigned long Start() {
    size_t before = Runs(record()).size();
    EXPECT_EQ(KDX_LaunchFile(Wide(path_).c_str(), L"", nullptr, 0, 0), 1);
    EXPECT_TRUE(Eventually([&] { return Runs(record()).size() == before + 1; }));
    unsigned long newest = 0;
    for (const auto& run : Runs(record())) {
      if (!known_.count(run.first)) newest = run.first;
    }
    known_.insert(newest);
    return newest;
  }

 private:
  qvtest::TempDir dir_{qvtest::TrustedBase()};  // a root test process may start it from there
  std::string name_, path_;
  std::set<unsigned long> known_;
};

TEST(CommandLine, ParametersSplitByTheWindowsRulesReachTheProgram) {
  struct Case {
    const wchar_t* params;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {L"", {}},
      {L"  a\tb  c ", {"a", "b", "c"}},
      {L"\"a b\" c", {"a b", "c"}},
      {L"\"\" x", {"", "x"}},
      {L"a\"b c\"d", {"ab cd"}},
      {L"a\\b c\\\\d", {"a\\b", "c\\\\d"}},           // backslashes before other characters stay
      {L"a\\\"b", {"a\"b"}},                          // 2n+1 backslashes: n and a literal quote
      {L"a\\\\\"b c\"", {"a\\b c"}},                  // 2n backslashes: n, and the quote opens
      {L"\"a\\\\\" b", {"a\\", "b"}},                 // ... or closes
      {L"\"a\"\"b\" c", {"a\"b", "c"}},               // "" inside quotes: a literal quote
      {L"\"open end", {"open end"}},
      {L"trailing\\", {"trailing\\"}},
      {L"$(id) `id` ; | > * ~ $HOME", {"$(id)", "`id`", ";", "|", ">", "*", "~", "$HOME"}},
      {L"\x4e2d\x6587 \"\x7a7a \x683c\"", {"\xe4\xb8\xad\xe6\x96\x87", "\xe7\xa9\xba \xe6\xa0\xbc"}},
  };
  HelperCopy helper("0");
  for (const Case& c : cases) {
    SCOPED_TRACE(KDX_WideCharToUtf8(c.params));
    std::vector<std::string> inProcess;
    for (const std::wstring& arg : qv::SplitCommandLine(c.params))
      inProcess.push_back(KDX_WideCharToUtf8(arg));
    EXPECT_EQ(inProcess, c.args);

    fs::remove_all(helper.record());
    fs::create_directories(helper.record());
    ASSERT_EQ(KDX_LaunchFile(Wide(helper.path()).c_str(), c.params, L"open", 1, 10000), 1);
    auto runs = Runs(helper.record());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.begin()->second, c.args);
    EXPECT_TRUE(ProcessGone(runs.begin()->first)) << "a waited-for child is reaped";
  }
  EXPECT_TRUE(qv::SplitCommandLine(nullptr).empty());
}

TEST(ProcessMatch, ByExecutableThenFirstArgumentSkippingZombiesAndSelf) {
  const std::vector<ProcessRecord> list = {
      {10, "app.exe", "app.exe", false},
      {11, "App.exe", "App.exe", false},   // case matters
      {12, "app.exe", "app.exe", true},    // zombie
      {13, "python3", "app.exe", false},   // found by its first argument
      {14, "", "app.exe", false},          // executable unreadable
      {15, "app.exe", "other", false},
      {99, "app.exe", "app.exe", false},   // the caller itself
      {16, "app.exe.bak", "xapp.exe", false},
  };
  EXPECT_EQ(qv::MatchProcesses(list, "app.exe", 99),
            (std::vector<unsigned long>{10, 13, 14, 15}));
  EXPECT_TRUE(qv::MatchProcesses(list, "", 99).empty());
  EXPECT_TRUE(qv::MatchProcesses(list, "app", 99).empty());
}

TEST(KillLoop, AnUnkillableInstanceDoesNotStopTheOthersAndIsRetriedTenTimes) {
  std::set<unsigned long> running = {1, 2, 3};
  std::map<unsigned long, int> attempts;
  int pauses = 0;
  qv::ProcessOps ops;
  ops.find = [&](const std::string& name) {
    EXPECT_EQ(name, "a.exe");
    return std::vector<unsigned long>(running.begin(), running.end());
  };
  ops.kill = [&](unsigned long pid) {
    ++attempts[pid];
    if (pid == 1) return false;
    running.erase(pid);
    return true;
  };
  ops.pause = [&](int ms) {
    EXPECT_EQ(ms, 100);
    ++pauses;
  };
  qv::KillAllByName("a.exe", ops, 100);
  EXPECT_EQ(running, (std::set<unsigned long>{1}));
  EXPECT_EQ(attempts[1], 11);
  EXPECT_EQ(attempts[2], 1);
  EXPECT_EQ(attempts[3], 1);
  EXPECT_EQ(pauses, 2);
}

TEST(KillLoop, AProcessStillListedAfterItWasEndedIsNotKilledAgainAndTheLoopEnds) {
  int kills = 0, finds = 0;
  qv::ProcessOps ops;
  ops.find = [&](const std::string&) {
    ++finds;
    return std::vector<unsigned long>{7};
  };
  ops.kill = [&](unsigned long) { return ++kills, true; };
  ops.pause = [](int) {};
  qv::KillAllByName("a.exe", ops, 0);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(finds, 11);
}

TEST(Processes, InstancesAreFoundByNameAndAllEndedEvenWhenTheFirstResists) {
  HelperCopy helper("30000");
  unsigned long first = helper.Start();
  unsigned long second = helper.Start();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  unsigned long pid = 7;
  EXPECT_EQ(KDX_GetProcessIDByName(Wide(helper.name()).c_str(), pid), 1);
  EXPECT_TRUE(pid == first || pid == second);
  std::string upper = helper.name();
  upper[0] = 'Q';
  EXPECT_EQ(KDX_GetProcessIDByName(Wide(upper).c_str(), pid), 0);
  EXPECT_EQ(pid, 0u);
  EXPECT_EQ(KDX_GetProcessIDByName(L"", pid), 0);
  EXPECT_EQ(KDX_GetProcessIDByName(nullptr, pid), 0);

  // The platform's kill refuses the first instance: the loop still ends the second.
  qv::ProcessOps ops = qv::SystemProcessOps();
  auto realKill = ops.kill;
  int firstAttempts = 0;
  ops.kill = [&](unsigned long p) {
    if (p == first) return ++firstAttempts, false;
    return realKill(p);
  };
  qv::KillAllByName(helper.name(), ops, 0);
  EXPECT_TRUE(Eventually([&] { return ProcessGone(second); }));
  EXPECT_FALSE(ProcessGone(first));
  EXPECT_EQ(firstAttempts, 11);

  EXPECT_EQ(KDX_KillProcessByName(Wide(helper.name())), 1);
  EXPECT_TRUE(Eventually([&] { return ProcessGone(first); }));
  EXPECT_EQ(KDX_GetProcessIDByName(Wide(helper.name()).c_str(), pid), 0);
  EXPECT_EQ(KDX_KillProcessByName(Wide(helper.name())), 1) << "no process of that name";
  EXPECT_EQ(KDX_KillProcessByName(L""), 1);
}

TEST(Processes, TheCallerIsNeverFoundByItsOwnName) {
  std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  unsigned long pid = 0;
  if (KDX_GetProcessIDByName(Wide(self).c_str(), pid) == 1) {
    EXPECT_NE(pid, static_cast<unsigned long>(getpid()));
  }
}

TEST(Processes, KillProcessEndsOneProcessAndRefusesUnknownIdentifiers) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  HelperCopy helper("30000");
  unsigned long pid = helper.Start();
  EXPECT_EQ(KDX_KillProcess(pid), 1);
  EXPECT_TRUE(Eventually([&] { return ProcessGone(pid); })) << "ended and reaped";
  EXPECT_EQ(KDX_KillProcess(pid), 0);
  EXPECT_EQ(KDX_KillProcess(0), 0);
  EXPECT_EQ(KDX_KillProcess(0xFFFFFFF0UL), 0);

  // One wait line for the process that ended within the wait; the refusals log nothing.
  const std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  const std::string line =
      "<system\\system [801] - KDX_KillProcess> <\"WaitForSingleObject dwRes:0, "
      "GetLastError():0\">";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("KDX_KillProcess", at + line.size()), std::string::npos) << log;
}

TEST(Processes, AListedProcessIsEndedOnlyWhileItIsTheOneTheListSaw) {
  HelperCopy helper("30000");
  unsigned long pid = helper.Start();
  std::vector<ProcessRecord> list;
  ASSERT_EQ(qv::platform::ListProcesses(&list), 0);
  unsigned long long started = 0;
  for (const ProcessRecord& p : list) {
    if (p.pid == pid) started = p.startTime;
  }
  ASSERT_NE(started, 0u);

  // Another start time stands for the same pid handed to a new process since the listing.
  bool opened = true;
  int wait = 0;
  EXPECT_EQ(qv::platform::KillProcess(pid, started + 1, 1000, &opened, &wait), ESRCH);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(ProcessGone(pid)) << "a process that is not the listed one is left alone";
  EXPECT_EQ(qv::platform::KillProcess(pid, started, 1000, &opened, &wait), 0);
  EXPECT_TRUE(opened);
  EXPECT_EQ(wait, qv::platform::kWaitEnded);
}

TEST(Processes, RestartEndsTheRunningInstanceAndStartsTheExpandedPath) {
  HelperCopy helper("30000");
  unsigned long old = helper.Start();
  setenv("QVT_HELPER_DIR", helper.folder().c_str(), 1);
  const std::string written = "%QVT_HELPER_DIR%/" + helper.name();
  EXPECT_EQ(KDX_ReStartApp(written), 1);
  EXPECT_TRUE(Eventually([&] { return ProcessGone(old); }));
  EXPECT_TRUE(Eventually([&] { return Runs(helper.record()).size() == 2; }));
  auto runs = Runs(helper.record());
  runs.erase(old);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs.begin()->second.empty()) << "restarted without parameters";
  unsigned long restarted = runs.begin()->first;
  EXPECT_FALSE(ProcessGone(restarted));

  // A path whose file is gone still ends the running instances, and starts nothing.
  fs::rename(helper.path(), helper.path() + ".moved");
  EXPECT_EQ(KDX_ReStartApp(helper.path()), 0);
  EXPECT_TRUE(Eventually([&] { return ProcessGone(restarted); }));
  EXPECT_EQ(Runs(helper.record()).size(), 2u);
  unsetenv("QVT_HELPER_DIR");
}

TEST(Processes, RestartTakesNonAsciiPathsInEitherNarrowEncoding) {
  HelperCopy helper("30000", "qvt_\xe5\x8a\xa9\xe6\x89\x8b_");  // UTF-8 on disk
  unsigned long old = helper.Start();
  unsigned long pid = 0;
  EXPECT_EQ(KDX_GetProcessIDByName(Wide(helper.name()).c_str(), pid), 1);
  EXPECT_EQ(pid, old);

  struct Case {
    const char* why;
    std::string path;
  };
  const Case cases[] = {
      {"UTF-8", helper.path()},
      {"code page 936", KDX_Utf8ToMultiByte(helper.path())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const size_t before = Runs(helper.record()).size();
    EXPECT_EQ(KDX_ReStartApp(c.path), 1);
    EXPECT_TRUE(Eventually([&] { return ProcessGone(old); })) << "the instance was ended";
    ASSERT_TRUE(Eventually([&] { return Runs(helper.record()).size() == before + 1; }));
    ASSERT_EQ(KDX_GetProcessIDByName(Wide(helper.name()).c_str(), pid), 1);
    EXPECT_NE(pid, old);
    old = pid;
  }
}

TEST(Launch, RefusesFoldersAndMissingFilesAndLogsTheInfoLine) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  HelperCopy helper("0");
  EXPECT_EQ(KDX_LaunchFile(Wide(helper.folder()).c_str(), nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(KDX_LaunchFile(Wide(helper.folder() + "/missing").c_str(), nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(KDX_LaunchFile(L"", nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(KDX_LaunchFile(nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(KDX_LaunchFile(Wide(helper.path()).c_str(), nullptr, nullptr, 0, 0), 1);
  EXPECT_EQ(KDX_LaunchFile(Wide(helper.path()).c_str(), nullptr, nullptr, 0, 5000), 1);
  EXPECT_EQ(KDX_KillProcess(0xFFFFFFF0UL), 0);

  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  EXPECT_NE(log.find("[info] KDX_LaunchFile path:" + helper.folder() + "\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[info] KDX_LaunchFile path:" + helper.folder() + "/missing\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("[info] KDX_LaunchFile path:\r\n"), std::string::npos);
  // Only the launch that waited writes its wait result; the unknown process logs nothing.
  size_t first = log.find("<system\\system [1609] - KDX_LaunchFile> <\"dwRes:0\">");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("dwRes", log.find('\n', first)), std::string::npos);
  EXPECT_EQ(log.find("KDX_KillProcess"), std::string::npos);
}

TEST(Launch, ChildrenNobodyWaitsForAreReaped) {
  HelperCopy helper("200");
  ASSERT_EQ(KDX_LaunchFile(Wide(helper.path()).c_str(), L"x", nullptr, 0, 0), 1);
  ASSERT_TRUE(Eventually([&] { return Runs(helper.record()).size() == 1; }));
  unsigned long pid = Runs(helper.record()).begin()->first;
  EXPECT_TRUE(Eventually([&] { return ProcessGone(pid); })) << "no zombie is left";
  // Timed out waits hand the child to the reaper too.
  fs::remove_all(helper.record());
  fs::create_directories(helper.record());
  ASSERT_EQ(KDX_LaunchFile(Wide(helper.path()).c_str(), nullptr, nullptr, 0, 10), 1);
  ASSERT_TRUE(Eventually([&] { return Runs(helper.record()).size() == 1; }));
  pid = Runs(helper.record()).begin()->first;
  EXPECT_TRUE(Eventually([&] { return ProcessGone(pid); }));
}

// Writes an executable shell script that records its arguments, one per line, into out.
void PutRecorder(const std::string& path, const std::string& out) {
  qvtest::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "'\n");
  fs::permissions(path, fs::perms::owner_all);
}

// What the helpers planted as recorders in bin (first on PATH) did for a document: the results
// of opening it, of opening it with runas and of restarting it, and what xdg-open and pkexec
// recorded ("" when they did not run). The restart does not wait, so its run is waited for.
struct PlantedHelperRuns {
  int open = -1, runas = -1, restart = -1;
  std::string xdgOpen, pkexec, restartedXdgOpen;
};
PlantedHelperRuns LaunchWithHelpersIn(const std::string& bin, const std::string& doc,
                                      bool expectRestartRun) {
  const std::string out = fs::path(bin).parent_path().string();
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  auto take = [](const std::string& path) {
    std::string text = qvtest::PathExists(path) ? qvtest::ReadFile(path) : "";
    fs::remove(path);
    return text;
  };
  PlantedHelperRuns runs;
  runs.open = KDX_LaunchFile(Wide(doc).c_str(), L"ignored", L"print", 0, 5000);
  runs.xdgOpen = take(out + "/xdg.out");
  runs.runas = KDX_LaunchFile(Wide(doc).c_str(), nullptr, L"runas", 0, 5000);
  runs.pkexec = take(out + "/pkexec.out");
  runs.restart = KDX_ReStartApp(doc);
  if (expectRestartRun) {
    Eventually([&] { return qvtest::PathExists(out + "/xdg.out"); });
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  runs.restartedXdgOpen = take(out + "/xdg.out");
  setenv("PATH", savedPath.c_str(), 1);
  return runs;
}

// Puts the recorders xdg-open and pkexec into bin; they write into bin's parent folder.
void PlantHelpers(const std::string& bin) {
  const std::string out = fs::path(bin).parent_path().string();
  PutRecorder(bin + "/xdg-open", out + "/xdg.out");
  PutRecorder(bin + "/pkexec", out + "/pkexec.out");
}

bool SystemHas(const std::string& helper) {
  return qv::platform::IsExecutableFile("/usr/bin/" + helper) ||
         qv::platform::IsExecutableFile("/bin/" + helper);
}

// An ordinary user's helpers come from its PATH, as they always did; without them a document
// cannot be opened and runas cannot elevate.
bool OrdinaryUserHelpersFromPath(const std::string& home) {
  const std::string bin = home + "/bin";
  const std::string doc = home + "/report.pdf";
  fs::create_directories(bin);
  qvtest::WriteFile(doc, "%PDF");
  if (!SystemHas("xdg-open") && !SystemHas("pkexec")) {
    PlantedHelperRuns none = LaunchWithHelpersIn(bin, doc, false);
    EXPECT_EQ(none.open, 0);
    EXPECT_EQ(none.runas, 0);
  }
  PlantHelpers(bin);
  PlantedHelperRuns runs = LaunchWithHelpersIn(bin, doc, true);
  EXPECT_EQ(runs.open, 1);
  EXPECT_EQ(runs.xdgOpen, doc + "\n");
  EXPECT_EQ(runs.runas, 1);
  EXPECT_EQ(runs.pkexec, bin + "/xdg-open\n" + doc + "\n");
  EXPECT_EQ(runs.restart, 1);
  EXPECT_EQ(runs.restartedXdgOpen, doc + "\n");
  return !::testing::Test::HasFailure();
}

TEST(Launch, AnOrdinaryUserOpensDocumentsAndRunasWithTheHelpersOnItsPath) {
  if (!qvtest::CanActAsSecondUser()) {
    qvtest::TempDir home;
    OrdinaryUserHelpersFromPath(home.path());
    return;
  }
  // Run as root: the ordinary user is the second user, in a folder of its own.
  qvtest::SharedDir shared;
  const qvtest::UserIds user = qvtest::SecondUser();
  const std::string home = shared / "home";
  fs::create_directories(home);
  qvtest::GiveTo(home, user);
  EXPECT_EQ(qvtest::RunAsUser(user, [&] { return OrdinaryUserHelpersFromPath(home); }), 0);
}

TEST(Launch, AsRootHelpersPlantedOnPathAreNeverStarted) {
  QV_REQUIRE_SECOND_USER();
  ASSERT_TRUE(qv::platform::IsPrivilegedProcess());
  // Another user's folder first on PATH, holding its own xdg-open and pkexec.
  qvtest::SharedDir shared;
  const qvtest::UserIds attacker = qvtest::SecondUser();
  const std::string bin = shared / "bin";
  fs::create_directories(bin);
  PlantHelpers(bin);
  for (const char* name : {"bin", "bin/xdg-open", "bin/pkexec"})
    qvtest::GiveTo(shared / name, attacker);
  qvtest::TempDir mine(qvtest::TrustedBase());
  const std::string doc = mine / "report.pdf";
  qvtest::WriteFile(doc, "%PDF");

  PlantedHelperRuns runs = LaunchWithHelpersIn(bin, doc, false);
  EXPECT_EQ(runs.xdgOpen, "") << "the planted xdg-open ran as root";
  EXPECT_EQ(runs.pkexec, "") << "the planted pkexec ran as root";
  EXPECT_EQ(runs.restartedXdgOpen, "") << "the restart ran the planted xdg-open as root";
  // Only the system's own helpers count: with none installed, the designed failure.
  EXPECT_EQ(runs.open, SystemHas("xdg-open") ? 1 : 0);
  EXPECT_EQ(runs.runas, SystemHas("pkexec") ? 1 : 0);
  EXPECT_EQ(runs.restart, SystemHas("xdg-open") ? 1 : 0);
}

TEST(Launch, PlanPicksTheProgramAndItsArguments) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* why;
    bool runas, executable;
    const char* xdg;
    const char* pkexec;
    const char* program;
    Args argv;
  };
  const Case cases[] = {
      {"a program runs itself", false, true, "", "", "/p/app", {"/p/app", "-x", "y"}},
      {"a document goes to xdg-open", false, false, "/b/xdg-open", "", "/b/xdg-open",
       {"xdg-open", "/p/app"}},
      {"no xdg-open", false, false, "", "/b/pkexec", "", {}},
      {"runas runs pkexec", true, true, "", "/b/pkexec", "/b/pkexec",
       {"pkexec", "/p/app", "-x", "y"}},
      {"runas of a document", true, false, "/b/xdg-open", "/b/pkexec", "/b/pkexec",
       {"pkexec", "/b/xdg-open", "/p/app"}},
      {"runas without pkexec", true, true, "/b/xdg-open", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto plan = qv::PlanLaunch("/p/app", {"-x", "y"}, c.runas, c.executable, c.xdg, c.pkexec);
    EXPECT_EQ(plan.program, c.program);
    if (*c.program) {
      EXPECT_EQ(plan.argv, c.argv);
    }
  }
}

TEST(StartThirdPartApp, RestartsEachListedProgramOnceInOrder) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  HelperCopy a("30000");
  HelperCopy b("30000", "qvt_other_");  // its own name: restarting a must not end it
  setenv("QVTEST_RECORD_DIR", a.record().c_str(), 1);  // both record into one folder
  profile.Put("QuorvaneV5.ini", "[apps]\nlist=" + a.path() + ";;" + b.path() + ";" + a.path() +
                                    ";" + a.folder() + "/missing.exe\n");
  KDX_StartThirdPartApp("apps", "list", false);
  // The programs record their runs once they are up, which may be after the call returned.
  EXPECT_TRUE(Eventually([&] { return Runs(a.record()).size() == 2; }));
  auto runs = Runs(a.record());
  unsigned long pa = 0, pb = 0;
  EXPECT_EQ(KDX_GetProcessIDByName(Wide(a.name()).c_str(), pa), 1);
  EXPECT_EQ(KDX_GetProcessIDByName(Wide(b.name()).c_str(), pb), 1);
  EXPECT_NE(pa, pb);
  EXPECT_TRUE(runs.count(pa) && runs.count(pb));

  // Async: the call returns at once and the restarts still happen.
  KDX_StartThirdPartApp("apps", "list", true);
  EXPECT_TRUE(Eventually([&] { return Runs(a.record()).size() == 4; }));
  EXPECT_TRUE(Eventually([&] { return ProcessGone(pa) && ProcessGone(pb); }));
  KDX_StartThirdPartApp("apps", "none", false);
  EXPECT_EQ(Runs(a.record()).size(), 4u);
}

TEST(StartThirdPartApp, AsRootTheUserFileCannotChooseWhatStarts) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  HelperCopy a("0");
  ASSERT_TRUE(profile.PutUserFile("[apps]\nlist=" + a.path() + "\n"));
  profile.Put("QuorvaneV5.ini", "[apps]\nother=1\n");

  using qv::ConfigLayer;
  EXPECT_EQ(qv::TrustedLookupLayers(false),
            (std::vector<ConfigLayer>{ConfigLayer::kUser, ConfigLayer::kInstall}));
  EXPECT_EQ(qv::TrustedLookupLayers(true), (std::vector<ConfigLayer>{ConfigLayer::kInstall}));
  SetManagerToolFlag(true);
  EXPECT_EQ(qv::TrustedLookupLayers(true),
            (std::vector<ConfigLayer>{ConfigLayer::kManagerTool, ConfigLayer::kInstall}));
  SetManagerToolFlag(false);

  std::string value;
  EXPECT_EQ(qv::ConfigSnapshot(qv::TrustedLookupLayers(false)).GetString("apps", "list", value, ""), 1);
  EXPECT_EQ(value, a.path());
  if (geteuid() != 0) GTEST_SKIP() << "the root rule needs root";
  EXPECT_EQ(qv::GetTrustedConfigString("apps", "list", value, "def"), 0);
  EXPECT_EQ(value, "def");
  KDX_StartThirdPartApp("apps", "list", false);
  EXPECT_TRUE(Runs(a.record()).empty());
  profile.Put("QuorvaneV5.ini", "[apps]\nlist=" + a.path() + "\n");
  KDX_StartThirdPartApp("apps", "list", false);
  EXPECT_TRUE(Eventually([&] { return Runs(a.record()).size() == 1; }));
}

// A copy of the helper program at path (it records into $QVTEST_RECORD_DIR).
void CopyHelperTo(const std::string& path) {
  fs::copy_file(QV_TEST_PROCESS_HELPER, path, fs::copy_options::overwrite_existing);
  chmod(path.c_str(), 0755);
}

TEST(StartThirdPartApp, AsRootOnlyProgramsClosedToOtherUsersAreRestarted) {
  QV_REQUIRE_SECOND_USER();
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  HelperCopy control("0");  // root's own, in folders closed to others; every copy records here
  const qvtest::UserIds other = qvtest::SecondUser();
  qvtest::SharedDir shared;
  const std::string foreign = control.folder() + "/qvt_foreign_" + std::to_string(getpid());
  CopyHelperTo(foreign);
  qvtest::GiveTo(foreign, other);
  const std::string inShared = shared / "qvt_shared.exe";
  CopyHelperTo(inShared);
  const std::string linkInShared = shared / "qvt_link.exe";
  fs::create_symlink(control.path(), linkInShared);

  struct Case {
    const char* why;
    std::string path;
    bool started;
  };
  const Case cases[] = {
      {"root's own program", control.path(), true},
      {"a program of another user beside it", foreign, false},
      {"a program in a folder others may write", inShared, false},
      {"a link there to root's own program: that program is started", linkInShared, true},
  };
  size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(KDX_ReStartApp(c.path), c.started ? 1 : 0);
    if (c.started) ++runs;
    if (c.started) {
      EXPECT_TRUE(Eventually([&] { return Runs(control.record()).size() == runs; }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(Runs(control.record()).size(), runs);
  }

  // The install file's restart list takes the same rule for each of its programs.
  profile.Put("QuorvaneV5.ini", "[apps]\nlist=" + foreign + ";" + inShared + ";" +
                                    control.path() + "\n");
  KDX_StartThirdPartApp("apps", "list", false);
  EXPECT_TRUE(Eventually([&] { return Runs(control.record()).size() == runs + 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Runs(control.record()).size(), runs + 1) << "only root's own program was started";
}

TEST(StartThirdPartApp, AnOrdinaryUserRestartsItsOwnProgramsWhereverTheyLie) {
  // Run as root, the ordinary user is the second user; its program lies in a folder others may
  // write, which an ordinary process still accepts as it always did.
  auto restart = [](const std::string& folder) {
    const std::string program = folder + "/qvt_own_" + std::to_string(getpid()) + ".exe";
    const std::string record = folder + "/record";
    CopyHelperTo(program);
    fs::create_directories(record);
    setenv("QVTEST_RECORD_DIR", record.c_str(), 1);
    setenv("QVTEST_LINGER_MS", "0", 1);
    EXPECT_EQ(KDX_ReStartApp(program), 1);
    EXPECT_TRUE(Eventually([&] { return Runs(record).size() == 1; }));
    return !::testing::Test::HasFailure();
  };
  qvtest::SharedDir shared;
  if (!qvtest::CanActAsSecondUser()) {
    restart(shared.path());
    return;
  }
  EXPECT_EQ(qvtest::RunAsUser(qvtest::SecondUser(), [&] { return restart(shared.path()); }), 0);
}

}  // namespace
