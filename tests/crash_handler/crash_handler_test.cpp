// Tests of the crash handler: report names and times, real crashes of a helper program, and
// entries planted at the names of the reports to come.
#include "qvutils/crash_handler.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crash_format.h"
#include "support/planted_entry.h"
#include "support/second_user.h"
#include "support/temp_dir.h"
#include "support/trusted_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets the time zone of this process (and of the children it starts) until the end of a scope.
class ScopedTimeZone {
 public:
  // The old value is copied into a string because the pointer from getenv may not survive the
  // setenv that follows. The comma joins both assignments under the one if. tzset is called
  // explicitly since localtime_r need not reread TZ.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::string old_;
  // Tells an unset TZ from an empty one, which mean different zones; the destructor removes the
  // variable in the first case and restores it in the second.
  bool hadOld_ = false;
};

TEST(CrashFormat, CivilTimeMatchesTheCalendar) {
  struct Case {
    int64_t seconds;
    qv::crash::CivilTime expected;
  };
  // Second -1 catches a division that rounds toward zero, which would stay on 1 January 1970
  // instead of going back a day. The last case is one second before 1 March 2100.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},   // leap day of a century leap year
      {1798103107, {2026, 12, 24, 9, 5, 7}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {4107542399, {2100, 2, 28, 23, 59, 59}},  // 2100 is no leap year
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    qv::crash::CivilTime t = qv::crash::CivilFromEpoch(c.seconds);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
  }
}

TEST(CrashFormat, ReportPathsCarryProgramTimeAndSuffixAndNeverOverflow) {
  qv::crash::CivilTime t{2026, 12, 19, 9, 5, 7};
  char path[64];
  // Suffix 0 means no suffix at all; any other number is added after an underscore, as with 12
  // below.
  ASSERT_TRUE(qv::crash::FormatReportPath(path, sizeof path, "/tmp/x/", "client", t, 0));
  EXPECT_STREQ(path, "/tmp/x/qv_client_20261219_090507.dmp");
  ASSERT_TRUE(qv::crash::FormatReportPath(path, sizeof path, "/tmp/x/", "client", t, 12));
  EXPECT_STREQ(path, "/tmp/x/qv_client_20261219_090507_12.dmp");
  const std::string fits = "/tmp/x/qv_client_20261219_090507.dmp";
  char exact[64];
  // The path has 36 characters, so 37 bytes hold it with its terminator and 36 do not. A path that
  // does not fit must leave an empty string, not a cut name that could belong to another file.
  EXPECT_TRUE(qv::crash::FormatReportPath(exact, fits.size() + 1, "/tmp/x/", "client", t, 0));
  EXPECT_FALSE(qv::crash::FormatReportPath(exact, fits.size(), "/tmp/x/", "client", t, 0));
  EXPECT_STREQ(exact, "");

  char number[24];
  // INT64_MIN has no positive counterpart, so a formatter that simply negates its input would
  // overflow here. The text takes 21 bytes with its terminator.
  qv::crash::FormatDecimal(number, INT64_MIN);
  EXPECT_STREQ(number, "-9223372036854775808");
  qv::crash::FormatHex(number, 0xdeadbeefULL);
  EXPECT_STREQ(number, "0xdeadbeef");
  int tid = 0;
  EXPECT_TRUE(qv::crash::ParseThreadId("4711", tid));
  EXPECT_EQ(tid, 4711);
  // "." and ".." are what a directory listing yields beside the numeric names, and the last string
  // is too large for an int.
  for (const char* bad : {".", "..", "", "12a", "99999999999"}) EXPECT_FALSE(qv::crash::ParseThreadId(bad, tid)) << bad;
}

TEST(CrashFormat, ZoneTableFollowsEveryOffsetChangeToTheSecond) {
  // A made-up zone: +1 h, +2 h from second 1000000 on, +1 h again from 9000000, and two
  // changes within one day (to 0 at 20000000, to +30 min at 20003600).
  auto zone = [](int64_t t) -> long {
    // The changes at 20000000 and 20003600 fall between the midnights 19958400 and 20044800. A
    // builder that compared only the offsets at midnight would see +1 h turn into +30 min and miss
    // the hour at 0 in between.
    if (t >= 20003600) return 1800;
    if (t >= 20000000) return 0;
    if (t >= 1000000 && t < 9000000) return 7200;
    return 3600;
  };
  qv::crash::ZoneTable table;
  qv::crash::BuildZoneTable(table, 0, 400 * 86400, zone);
  // Fatal, because the loop below reads four elements of changeAt.
  ASSERT_EQ(table.count, 4);
  EXPECT_EQ(table.baseOffset, 3600);
  const int64_t at[] = {1000000, 9000000, 20000000, 20003600};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table.changeAt[i], at[i]) << i;
  // Each change is probed at its own second and at the one before, so an error of a single second
  // shows. The last value lies at 1200 days, far past the 400 days of the table, where the last
  // offset must still hold.
  for (int64_t t : {int64_t{0}, int64_t{999999}, int64_t{1000000}, int64_t{8999999}, int64_t{9000000},
                    int64_t{19999999}, int64_t{20000000}, int64_t{20003599}, int64_t{20003600},
                    int64_t{400} * 86400 * 3}) {
    EXPECT_EQ(qv::crash::ZoneOffsetAt(table, t), zone(t)) << t;
  }

  // The real zone data: Berlin's changes of 2026 at 01:00 UTC on 29 March and 25 October.
  ScopedTimeZone tz("Europe/Berlin");
  qv::crash::ZoneTable berlin;
  qv::crash::BuildZoneTable(berlin, 1767225600 /* 2026-01-01 */, 365 * 86400, [](int64_t t) -> long {
    std::time_t at = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&at, &local);
    return local.tm_gmtoff;
  });
  ASSERT_EQ(berlin.count, 2);
  EXPECT_EQ(berlin.baseOffset, 3600);
  EXPECT_EQ(berlin.changeAt[0], 1774746000);
  EXPECT_EQ(berlin.offsets[0], 7200);
  EXPECT_EQ(berlin.changeAt[1], 1792890000);
  EXPECT_EQ(berlin.offsets[1], 3600);
  // The offset at the very second of the change is already the new one: 01:00 UTC plus 7200 s is
  // 03:00.
  qv::crash::CivilTime summer = qv::crash::CivilFromEpoch(1774746000 + qv::crash::ZoneOffsetAt(berlin, 1774746000));
  EXPECT_EQ(summer.hour, 3);  // 02:00 standard time became 03:00 summer time
}

TEST(CrashFormat, BlockedSignalsAreReadFromTheTaskStatus) {
  // Signal n is bit n - 1 of the hexadecimal mask. 0x401 has bits 0 and 10, so signals 1 and 11;
  // the digit 2 further left is bit 37, so signal 38. The SigIgn line must not be mistaken for the
  // mask.
  const std::string status = "Name:\tworker\nSigPnd:\t0000000000000000\nSigBlk:\t0000002000000401\nSigIgn:\tffff\n";
  struct Case {
    int signal;
    bool blocked;
  };
  // 37 and 39 are the neighbours of a blocked signal and catch a shift by one. 0 and 65 lie
  // outside the 64 bits and must give false.
  const Case cases[] = {{1, true}, {2, false}, {11, true}, {38, true}, {37, false}, {39, false}, {64, false},
                        {65, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(qv::crash::StatusBlocksSignal(status.data(), status.size(), c.signal), c.blocked);
  }
  // All bits of the ignored mask are set here, so reading the wrong line would give true.
  const std::string noMask = "Name:\tworker\nSigIgn:\tffffffffffffffff\n";
  EXPECT_FALSE(qv::crash::StatusBlocksSignal(noMask.data(), noMask.size(), 1));
  const std::string cut = "SigBlk:\t00000000000000z1";  // cut short by the read, or odd
  // Signal 5 is bit 4, which falls on the 'z'; a character that is no hex digit counts as not
  // blocked. Signal 1 is read from the last digit and is still found.
  EXPECT_FALSE(qv::crash::StatusBlocksSignal(cut.data(), cut.size(), 5));
  EXPECT_TRUE(qv::crash::StatusBlocksSignal(cut.data(), cut.size(), 1));
}

// Runs the helper program in dir (its temporary folder), without core files and without the
// sanitizers' own signal handlers, and returns its wait status.
int RunCrashChild(const qvtest::TempDir& dir, const std::vector<std::string>& args,
                  const std::string& cwd = "") {
  // Everything set after this point affects the child alone. What a test sets before the call,
  // such as TZ or a QVT_ variable, is inherited by the helper.
  pid_t child = ::fork();
  if (child == 0) {
    // Exit codes 125 and 126 mark a failed chdir or execv. Such a child exits normally, so the
    // WIFSIGNALED assertions of the tests fail instead of taking it for a crash.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(125);
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    ::setenv("ASAN_OPTIONS",
             "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:"
             "use_sigaltstack=0:detect_leaks=0:detect_stack_use_after_return=0",
             1);
    std::vector<char*> argv;
    std::string program = QV_CRASH_CHILD;
    argv.push_back(program.data());
    // argv holds bare pointers into program and copies, so both must stay alive and unchanged
    // until execv. The copies are needed because execv wants writable char pointers and args is
    // const.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(126);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// The order of the result is that of the directory, which is unspecified; tests with more than one
// report must not depend on it.
std::vector<fs::path> Reports(const qvtest::TempDir& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() == ".dmp") found.push_back(entry.path());
  }
  return found;
}

// A restart program at script that leaves the mark file named mark.
std::string MakeRestartScriptAt(const std::string& script, const std::string& mark) {
  qvtest::WriteFile(script, "#!/bin/sh\necho restarted > \"" + mark + "\"\n");
  ::chmod(script.c_str(), 0700);
  return script;
}

// A restart program that leaves a mark beside itself.
std::string MakeRestartScript(const qvtest::TempDir& dir) {
  return MakeRestartScriptAt(dir / "restart.sh", dir / "restarted");
}

// Polls 100 times at 20 ms, so about two seconds at most. Polling is needed because the restarted
// program is not waited for: RunCrashChild waits only for the crashed process, and the mark may
// appear after it returns.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (qvtest::PathExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(CrashHandler, SegfaultWritesAPrivateReportOfEveryThreadAndRestarts) {
  qvtest::TempDir dir(qvtest::TrustedBase());  // a root test may restart from there
  std::string restart = MakeRestartScript(dir);
  int status = RunCrashChild(dir, {"segv", restart});
  // The process must still die of the original signal after the report is written, so that its
  // parent sees a crash and not a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<fs::path> reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  std::string name = reports[0].filename().string();
  EXPECT_TRUE(name.rfind("qv_qvutils_crash_child_", 0) == 0) << name;
  // Comparing lengths checks the shape of the name without knowing the time. It also rules out a
  // suffix: "_1" would make the name two characters longer.
  EXPECT_EQ(name.size(), std::string("qv_qvutils_crash_child_20261219_090507.dmp").size()) << name;
  struct stat st;
  ASSERT_EQ(::stat(reports[0].c_str(), &st), 0);
  // The mode must be exactly 0600, since a report holds registers and a memory map that other
  // users should not read.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string report = qvtest::ReadFile(reports[0].string());
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos);
  EXPECT_NE(report.find("Fault address: 0x10\n"), std::string::npos);
  // rip is a register of x86-64, so this expectation holds on that architecture only.
  EXPECT_NE(report.find("  rip 0x"), std::string::npos);
  EXPECT_NE(report.find("dwProcessId:"), std::string::npos);
  EXPECT_NE(report.find("gRestart:" + restart), std::string::npos);
  EXPECT_NE(report.find("Memory map:\n"), std::string::npos);
  EXPECT_NE(report.find("[stack]"), std::string::npos);
  std::istringstream tids(qvtest::ReadFile(dir / "tids"));
  int listed = 0;
  for (std::string tid; std::getline(tids, tid); ++listed) {
    // The line ends on both sides are part of the search, so thread 12 is not found inside 123.
    size_t at = report.find("\r\nThreadID: " + tid + "\r\n");
    ASSERT_NE(at, std::string::npos) << tid;
    // Frames follow each id: the waiting threads answered the request.
    size_t next = report.find("\r\nThreadID: ", at + 1);
    // One thread's section runs up to the next ThreadID line, or to the end of the report for the
    // last one. Without this cut, a frame of another thread could satisfy the checks below.
    std::string frames = report.substr(at, next == std::string::npos ? std::string::npos : next - at);
    EXPECT_EQ(frames.find("did not answer"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[0x"), std::string::npos) << frames;
  }
  // Also guards the loop itself: an empty or missing list of ids would otherwise pass without
  // checking a thread.
  EXPECT_EQ(listed, 3);

  ASSERT_TRUE(WaitForFile(dir / "restarted"));
  EXPECT_EQ(qvtest::ReadFile(dir / "restarted"), "restarted\n");
}

TEST(CrashHandler, AbortAndStackOverflowAreReportedAndTakenNamesGetASuffix) {
  qvtest::TempDir dir;
  int status = RunCrashChild(dir, {"abort", "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // A handler can run after a stack overflow only on an alternate signal stack, as the normal one
  // has no room left.
  status = RunCrashChild(dir, {"overflow", "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  std::vector<fs::path> reports = Reports(dir);
  // Both crashes may fall in the same second and so want the same name; two files show that
  // neither report replaced the other.
  ASSERT_EQ(reports.size(), 2u);
  std::string all;
  // The texts are joined because the order of the two files is unknown.
  for (const fs::path& p : reports) all += qvtest::ReadFile(p.string());
  EXPECT_NE(all.find("(SIGABRT)"), std::string::npos);
  EXPECT_NE(all.find("(SIGSEGV)"), std::string::npos);
  EXPECT_EQ(all.find("gRestart:"), std::string::npos);
  EXPECT_FALSE(qvtest::PathExists(dir / "restarted"));
}

TEST(CrashHandler, ThreadsThatBlockTheRequestAreListedWithoutWaitingForThem) {
  qvtest::TempDir dir;
  ::setenv("QVT_WAITERS_BLOCK_SIGNALS", "1", 1);
  // Timed with the steady clock, which an adjustment of the system time cannot move.
  auto start = std::chrono::steady_clock::now();
  int status = RunCrashChild(dir, {"segv", "-"});
  auto took = std::chrono::steady_clock::now() - start;
  ::unsetenv("QVT_WAITERS_BLOCK_SIGNALS");
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<fs::path> reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  std::string report = qvtest::ReadFile(reports[0].string());
  size_t first = report.find("(no frames: the thread blocks the request signal)");
  ASSERT_NE(first, std::string::npos) << report;
  // Searching from first + 1 finds a second occurrence, so at least two threads must be listed
  // this way.
  EXPECT_NE(report.find("(no frames: the thread blocks the request signal)", first + 1), std::string::npos);
  // This is the text for a thread that was asked and stayed silent; a thread known to block the
  // signal must not be asked at all.
  EXPECT_EQ(report.find("did not answer"), std::string::npos);
  // Two unanswered requests would have cost a second each.
  EXPECT_LT(took, std::chrono::milliseconds(1900));
}

TEST(CrashHandler, StackOverflowOnAnotherThreadThatArmedItselfIsReported) {
  qvtest::TempDir dir;
  // An alternate signal stack belongs to one thread, so the one of the main thread would not help
  // here; the overflowing thread needs its own.
  int status = RunCrashChild(dir, {"thread-overflow", "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::vector<fs::path> reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(qvtest::ReadFile(reports[0].string()).find("(SIGSEGV)"), std::string::npos);
}

TEST(CrashHandler, ReportNameTakesTheLocalTimeOfTheZone) {
  qvtest::TempDir dir;
  // The sign in the Etc zones is reversed: GMT-14 is 14 hours ahead of UTC.
  ScopedTimeZone tz("Etc/GMT-14");  // fourteen hours ahead of UTC, whatever this machine's zone
  // The system clock itself: time() reads a coarser copy of it that can lag a second boundary.
  auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  std::time_t before = now();
  int status = RunCrashChild(dir, {"abort", "-"});
  std::time_t after = now();
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<fs::path> reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  std::string name = reports[0].filename().string();
  bool matched = false;
  // The crash happened at some second between before and after, so a match with any of them is
  // enough.
  for (std::time_t t = before; t <= after && !matched; ++t) {
    // Adding 50400 seconds and formatting as UTC gives the expected local time without the zone
    // code: 12:00 UTC becomes 02:00 of the next day.
    std::time_t shifted = t + 14 * 3600;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char expected[64];
    std::snprintf(expected, sizeof expected, "qv_qvutils_crash_child_%04d%02d%02d_%02d%02d%02d.dmp",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    matched = name == expected;
  }
  EXPECT_TRUE(matched) << name;
}

TEST(CrashHandler, ATakenReportNameIsKeptAndTheReportTakesTheNextFreeName) {
  qvtest::TempDir dir;
  // Occupy the plain names of this second and the next few, whichever second the crash falls in.
  auto now = std::chrono::system_clock::now();
  // The window is five seconds, 0 to 4 ahead. The helper must crash within it, or its report would
  // get a plain name and the suffix check below would fail.
  for (int ahead = 0; ahead < 5; ++ahead) {
    std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(ahead));
    std::tm local{};
    localtime_r(&t, &local);
    char name[256];
    std::snprintf(name, sizeof name, "qv_qvutils_crash_child_%04d%02d%02d_%02d%02d%02d.dmp", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    qvtest::WriteFile(dir / name, "earlier");
  }
  int status = RunCrashChild(dir, {"abort", "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  int earlier = 0, suffixed = 0;
  for (const fs::path& p : Reports(dir)) {
    if (qvtest::ReadFile(p.string()) == "earlier") {
      ++earlier;
    } else {
      ++suffixed;
      // stem() drops ".dmp", so a suffixed name ends in "_1", while a plain one ends in the two
      // digits of its seconds.
      EXPECT_EQ(p.stem().string().substr(p.stem().string().size() - 2), "_1") << p;
    }
  }
  // All five files must still hold their text, so the handler neither overwrote nor removed a
  // taken name.
  EXPECT_EQ(earlier, 5);
  EXPECT_EQ(suffixed, 1);
}

// A link to a victim file, a dangling link, a FIFO or another user's file planted at every report
// name of the coming seconds is never opened; the report takes the next free name.
TEST(CrashReportAttack, NamesPlantedForTheComingSecondsAreNeverOpened) {
  ::alarm(30);
  ScopedTimeZone utc("UTC");  // the zone of the names planted below, for the crashing program too
  qvtest::TempDir folder;  // the crashing program's private temporary folder
  qvtest::TempDir elsewhere;
  const std::string victim = elsewhere / "victim";
  const std::string victimText = "victim: never written\n";
  qvtest::WriteFile(victim, victimText);
  const std::string nowhere = elsewhere / "made-through-a-link";
  const bool secondUser = qvtest::CanActAsSecondUser();
  using qvtest::Shape;
  // Opening a FIFO can block for ever, in which case the alarm set above ends the test. Without a
  // second user a foreign file cannot be made, and a second FIFO takes its place.
  const Shape shapes[] = {Shape::kLinkToVictim, Shape::kDanglingLink, Shape::kFifo,
                          secondUser ? Shape::kForeignFile : Shape::kFifo};
  // Every report name of the next seconds (UTC) is taken by one of the shapes.
  const time_t now = ::time(nullptr);
  std::vector<std::pair<std::string, std::string>> planted;  // path, kind
  // Ten seconds are covered, from one before now to eight after. (i + 1) % 4 walks through the
  // shapes in turn, so i = -1 gets the link to the victim and i = 3 gets it again.
  for (int i = -1; i <= 8; ++i) {
    char path[512];
    // The names come from the same formatter as the expected ones above, with suffix 0, so each
    // planted entry sits at the first name for its second.
    ASSERT_TRUE(qv::crash::FormatReportPath(path, sizeof path, (folder.path() + "/").c_str(),
                                            "qvutils_crash_child",
                                            qv::crash::CivilFromEpoch(now + i), 0));
    ASSERT_TRUE(qvtest::Plant(shapes[(i + 1) % 4], path, victim, nowhere, false))
        << "planting failed: " << path;
    // The kind is recorded right after planting and compared after the crash, to show that no
    // entry was replaced or removed.
    planted.emplace_back(path, qvtest::EntryKind(path));
  }

  int status = RunCrashChild(folder, {"abort", "-"});
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);

  // Control: the report is written, under the next free name of its second.
  int reports = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    struct stat st;
    // lstat looks at the entry itself; stat would follow a planted link and describe the victim.
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    // Only a regular file of this user with the first suffix can be the new report. The owner
    // check leaves out files of the second user.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || name.find("_1.dmp") == std::string::npos) {
      continue;
    }
    ++reports;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(qvtest::ReadFile(entry.path().string()).find("(SIGABRT)"), std::string::npos);
  }
  EXPECT_EQ(reports, 1);
  // The victim unchanged and no file at nowhere together show that neither kind of link was
  // followed for writing.
  EXPECT_EQ(qvtest::ReadFile(victim), victimText);
  EXPECT_FALSE(qvtest::PathExists(nowhere));
  for (const auto& [path, kind] : planted) EXPECT_EQ(qvtest::EntryKind(path), kind) << path;
  ::alarm(0);
}

TEST(CrashHandler, EmptyCommandClearsTheRestartAndNullKeepsIt) {
  qvtest::TempDir dir(qvtest::TrustedBase());
  std::string restart = MakeRestartScript(dir);
  // The third argument is a second restart command, given after the first; the empty string must
  // clear what was set.
  int status = RunCrashChild(dir, {"segv", restart, ""});
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<fs::path> reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(qvtest::ReadFile(reports[0].string()).find("gRestart:"), std::string::npos);
  // That nothing happens cannot be polled for, so a wrongly started script gets a fixed 200 ms to
  // leave its mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(qvtest::PathExists(dir / "restarted"));
  fs::remove(reports[0]);

  status = RunCrashChild(dir, {"segv", restart, "-"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(WaitForFile(dir / "restarted"));

  // A restart program that does not exist starts nothing, and the crash still ends normally.
  fs::remove(dir / "restarted");
  status = RunCrashChild(dir, {"segv", dir / "missing-program"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  // A restart path longer than any path still installs the handler, and restarts nothing.
  for (const fs::path& p : Reports(dir)) fs::remove(p);
  // The path has 5001 characters, more than the 4096 of PATH_MAX on Linux. The report must still
  // be written, without a restart line.
  status = RunCrashChild(dir, {"segv", "/" + std::string(5000, 'r')});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(qvtest::ReadFile(reports[0].string()).find("gRestart:"), std::string::npos);
}

TEST(CrashHandler, AsRootOnlyARestartProgramClosedToOtherUsersIsStarted) {
  QV_REQUIRE_SECOND_USER();
  qvtest::TempDir dir(qvtest::TrustedBase());
  qvtest::SharedDir shared;
  const std::string mark = dir / "restarted";
  const std::string own = MakeRestartScriptAt(dir / "own.sh", mark);
  const std::string foreign = MakeRestartScriptAt(dir / "foreign.sh", mark);
  // This script lies in the same closed folder as own.sh, so its owner is the only thing that can
  // make the handler refuse it.
  qvtest::GiveTo(foreign, qvtest::SecondUser());
  // Here the reverse holds: the script keeps its owner and only the folder is open to others, who
  // could swap the file.
  const std::string inShared = MakeRestartScriptAt(shared / "shared.sh", mark);
  struct Case {
    const char* why;
    std::string script;
    bool started;
  };
  const Case cases[] = {
      {"root's own program in closed folders", own, true},
      {"a program of another user", foreign, false},
      {"a program in a folder others may write", inShared, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const fs::path& p : Reports(dir)) fs::remove(p);
    // All three scripts leave the same mark, so one from the case before would look like a start
    // in this one.
    fs::remove(mark);
    int status = RunCrashChild(dir, {"segv", c.script});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::vector<fs::path> reports = Reports(dir);
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = qvtest::ReadFile(reports[0].string());
    if (c.started) {
      EXPECT_TRUE(WaitForFile(mark));
      EXPECT_NE(report.find("gRestart:" + c.script + "\n"), std::string::npos) << report;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(qvtest::PathExists(mark)) << "started as root";
      // A refusal is written into the report with the path, and the crash itself is still reported
      // and ends with SIGSEGV as usual.
      EXPECT_NE(report.find("gRestart refused (missing, or others may change it):" + c.script +
                            "\n"),
                std::string::npos)
          << report;
    }
  }
}

TEST(CrashHandler, ARelativeRestartCommandIsTheOneInTheFolderItWasSetIn) {
  qvtest::TempDir dir(qvtest::TrustedBase());
  fs::create_directories(dir / "set");
  fs::create_directories(dir / "later");
  // Both folders hold a script of the same name with a different mark, so the mark shows which
  // folder the relative command was resolved in.
  MakeRestartScriptAt(dir / "set/restart.sh", dir / "from-set");
  MakeRestartScriptAt(dir / "later/restart.sh", dir / "from-later");
  ::setenv("QVT_CHDIR_AFTER_INSTALL", (dir / "later").c_str(), 1);
  // The helper starts in "set", where the command is installed, and the variable sends it to
  // "later" before it crashes.
  int status = RunCrashChild(dir, {"segv", "restart.sh"}, dir / "set");
  ::unsetenv("QVT_CHDIR_AFTER_INSTALL");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(WaitForFile(dir / "from-set"));
  // The wait above ends as soon as the right mark exists; this pause gives the wrong script time
  // to show up as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(qvtest::PathExists(dir / "from-later")) << "resolved at the time of the crash";
  std::vector<fs::path> reports = Reports(dir);
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = qvtest::ReadFile(reports[0].string());
  // The division binds tighter than the additions, so the path is built first. The report must
  // show the full path, not the relative "restart.sh" that was passed in.
  EXPECT_NE(report.find("gRestart:" + dir / "set/restart.sh" + "\n"), std::string::npos)
      << report;
}

}  // namespace
