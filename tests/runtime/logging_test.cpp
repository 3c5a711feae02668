// Tests of the logging facade: file name, line layout, levels, rotation, held files, set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include "QVUtils.h"
#include "support/flock_holder.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes the install file's settings beside the library; returns the private temporary folder
// (with its trailing '/'), where the logs go.
std::string UseProfile(const qvtest::PrivateInstall& profile, const std::string& installIni) {
  // Each test calls this before its first log call, because the log is set up during that call. An
  // empty installIni leaves every setting at its default.
  profile.Put("QuorvaneV5.ini", installIni);
  return profile.temp() + "/";
}

// One line of a log file, without its time stamp, logger name and CR LF. level is the lower-case
// word in the third pair of brackets, such as "warning".
struct LogLine {
  std::string level;
  std::string message;
};

// Splits a log file into its lines; every line must have the default layout and end in CR LF.
std::vector<LogLine> ReadLog(const std::string& path) {
  // Only the fixed head goes through the regex: messages may be very long.
  static const std::regex head(
      R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[qvlog\] \[([a-z]+)\] )");
  std::string text = qvtest::ReadFile(path);
  std::vector<LogLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // A tail without CR LF is reported and ends the loop, since there is no line end to move on
    // from.
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CR LF in " << path << ": " << text.substr(start);
      break;
    }
    std::string line = text.substr(start, end - start);
    // 64 bytes are enough for the head: 26 for the time stamp, 8 for "[qvlog] " and 10 for
    // "[warning] " make 44.
    std::string lead = line.substr(0, 64);
    std::smatch m;
    if (std::regex_search(lead, m, head)) {
      // The regex is anchored at the start, so the length of the match is also the offset of the
      // message. A line with another layout is reported and left out of the result.
      lines.push_back({m[1].str(), line.substr(static_cast<size_t>(m.length(0)))});
    } else {
      ADD_FAILURE() << "unexpected layout: " << lead;
    }
    // Skips both bytes of the line end. After a complete last line start equals text.size(), so no
    // empty line is added.
    start = end + 2;
  }
  return lines;
}

// The count is checked first because the loop indexes both lists. A fatal failure here leaves this
// helper, not the test that called it.
void ExpectLines(const std::vector<LogLine>& actual, const std::vector<LogLine>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(actual[i].level, expected[i].level);
    EXPECT_EQ(actual[i].message, expected[i].message) << qvtest::Hex(actual[i].message);
  }
}

// Gives the permission bits, or 0 when the file cannot be examined, so a missing file fails a
// comparison with 0600.
unsigned ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(Logging, DefaultSettingsWriteWarningsAndErrorsInTheDefaultLayout) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "");

  QV_WriteLog(QV_LOG_DEBUG, "debug %d", 1);
  QV_WriteLog(QV_LOG_INFO, "info %d", 2);
  QV_WriteLog(QV_LOG_WARN, "warn %s", "w");
  // The backslash, brackets and quotes have to arrive in the file unchanged.
  QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"%s\">", "network\\http", 934, "httpTask", "e");
  QV_WriteLog(QV_LOG_INFO, L"wide info %s", L"w");
  QV_WriteLog(QV_LOG_ERROR, L"wide %s", L"e");

  // Six calls leave three lines, as debug and info lie below the default level in both the narrow
  // and the wide form. The "x64" line ahead of them comes from the log's own set-up and is written
  // at error level.
  const std::string log = temp + "qv_gov.log";
  ExpectLines(ReadLog(log), {{"error", "x64"},
                             {"warning", "warn w"},
                             {"error", "<network\\http [934] - httpTask> <\"e\">"},
                             {"error", "wide e"}});
  EXPECT_EQ(ModeOf(log), 0600u);
  // The open log holds a lock on its file; the tests of held files and of threads below depend on
  // that.
  EXPECT_TRUE(qvtest::IsLockedElsewhere(log));
}

// Each case writes one line to the same file. The lines are compared after the last call, in the
// order of the table.
TEST(Logging, MessagesReachTheFileAsUtf8) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "");
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // "中文" in UTF-8
  const std::string longText(100000, 'x');
  const std::wstring longWide(100000, L'y');

  struct Case {
    const char* why;
    // A plain function pointer accepts only lambdas without captures, so the two long texts are
    // passed in as parameters.
    void (*call)(const std::string& longText, const std::wstring& longWide);
    std::string expected;
  };
  const Case cases[] = {
      {"code page 936 becomes UTF-8",
       [](const std::string&, const std::wstring&) {
         // D6 cannot be followed by D0 in UTF-8, so these bytes are taken as code page 936.
         QV_WriteLog(QV_LOG_WARN, "gbk %s", "\xD6\xD0\xCE\xC4");
       },
       "gbk " + chinese},
      {"UTF-8 stays as it is",
       [](const std::string&, const std::wstring&) {
         // These six bytes would also pair up as three characters of code page 936, so the UTF-8
         // reading has to win whenever it is valid.
         QV_WriteLog(QV_LOG_WARN, "utf8 %s", "\xE4\xB8\xAD\xE6\x96\x87");
       },
       "utf8 " + chinese},
      {"the wide form writes the same UTF-8",
       [](const std::string&, const std::wstring&) {
         QV_WriteLog(QV_LOG_WARN, L"utf8 %s", L"中文");
       },
       "utf8 " + chinese},
      {"wide %s and %c take wide arguments, %S and %hs narrow ones",
       [](const std::string&, const std::wstring&) {
         // Here %s means a wide string, as on Windows, whereas wprintf of standard C takes it as
         // narrow. %5.2s cuts "abc" to "ab" and pads it to five places, and %I64d prints 2 to the
         // power 40 in full.
         QV_WriteLog(QV_LOG_WARN, L"%s|%ls|%S|%hs|%c|%5.2s|%I64d", L"中", L"文", "n", "h", L'字',
                     L"abc", static_cast<long long>(1) << 40);
       },
       "\xE4\xB8\xAD|\xE6\x96\x87|n|h|\xE5\xAD\x97|   ab|1099511627776"},
      {"a NUL ends the narrow message",
       [](const std::string&, const std::wstring&) {
         // %c puts a zero byte into the formatted text, and " after" behind it is dropped.
         QV_WriteLog(QV_LOG_WARN, "nul %s%c after", "before", 0);
       },
       "nul before"},
      {"a NUL ends the wide message",
       [](const std::string&, const std::wstring&) {
         QV_WriteLog(QV_LOG_WARN, L"nul %s%c after", L"before", L'\0');
       },
       "nul before"},
      {"braces are text, not a format of the back-end",
       [](const std::string&, const std::wstring&) {
         QV_WriteLog(QV_LOG_WARN, "braces {} {0} %s", "{:x}");
       },
       "braces {} {0} {:x}"},
      {"a long narrow message is written whole",
       [](const std::string& s, const std::wstring&) { QV_WriteLog(QV_LOG_WARN, "%s", s.c_str()); },
       longText},
      {"a long wide message is written whole",
       [](const std::string&, const std::wstring& w) {
         QV_WriteLog(QV_LOG_WARN, L"%s", w.c_str());
       },
       std::string(100000, 'y')},
  };
  // The set-up line comes first, so case i is found at index i + 1.
  std::vector<LogLine> expected = {{"error", "x64"}};
  for (const Case& c : cases) {
    c.call(longText, longWide);
    expected.push_back({"warning", c.expected});
  }
  std::vector<LogLine> lines = ReadLog(temp + "qv_gov.log");
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].why);
    // The dump stops at 64 bytes to keep a failure of the 100000-character cases readable.
    EXPECT_EQ(lines[i + 1].message, expected[i + 1].message)
        << qvtest::Hex(lines[i + 1].message.substr(0, 64));
  }
}

TEST(Logging, LevelZeroWritesEveryLevelAndMapsUnknownOnesToTrace) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nloglevel=0\nfrushlevel=0\n");

  // Levels 0 to 4 are trace, debug, info, warning and error. 5 and -1 lie just outside that range
  // on either side.
  for (int level : {0, 5, -1, 1, 2, 3, 4}) QV_WriteLog(level, "level %d", level);
  // The helper logs at debug level and builds "name(line)SHA256:" followed by the hex digest; the
  // digest expected below is the well-known one of "abc".
  QV_DigestSHA256DebugLog("abc", "core\\digest", 12L);

  ExpectLines(ReadLog(temp + "qv_gov.log"),
              {{"error", "x64"},
               {"trace", "level 0"},
               {"trace", "level 5"},
               {"trace", "level -1"},
               {"debug", "level 1"},
               {"info", "level 2"},
               {"warning", "level 3"},
               {"error", "level 4"},
               {"debug",
                "core\\digest(12)SHA256:"
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}});
}

TEST(Logging, HostLoggersAndLevelsStayTheHosts) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nloglevel=1\nfrushlevel=1\n");
  // The host has its own logger named "qvlog" and its own global level.
  auto host = std::make_shared<spdlog::logger>("qvlog");
  // spdlog refuses to register a name twice. The host's logger is therefore registered before the
  // first log call, so that a library logger registered under this name would collide with it.
  spdlog::register_logger(host);
  spdlog::set_level(spdlog::level::err);
  // This has to follow set_level, which changes the level of every registered logger, this one
  // included.
  host->set_level(spdlog::level::critical);

  QV_WriteLog(QV_LOG_DEBUG, "debug %d", 1);

  // The debug line is written although the global level is err: the library's logger goes by its
  // own setting of 1.
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"error", "x64"}, {"debug", "debug 1"}});
  EXPECT_EQ(spdlog::get("qvlog"), host);
  EXPECT_EQ(host->level(), spdlog::level::critical);
  EXPECT_EQ(spdlog::get_level(), spdlog::level::err);
  EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::err);
  // The registry is shared by the whole process, so the name is given back.
  spdlog::drop("qvlog");
}

TEST(Logging, LevelSixWritesNothing) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nloglevel=6\n");

  QV_WriteLog(QV_LOG_ERROR, "error %d", 4);
  QV_WriteLog(QV_LOG_ERROR, L"error %d", 4);
  // Even the set-up line is missing, because its error level, 4, is below 6 as well.
  EXPECT_EQ(qvtest::ReadFile(temp + "qv_gov.log"), "");
}

TEST(Logging, LinesBelowTheFlushLevelWaitForALaterFlush) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nloglevel=1\nfrushlevel=4\n");

  QV_WriteLog(QV_LOG_DEBUG, "buffered");
  // The debug line passes level 1 but stays in the buffer, being below flush level 4. The set-up
  // line is an error and has been flushed.
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"error", "x64"}});
  QV_WriteLog(QV_LOG_ERROR, "flushed");
  // Flushing the error also writes out what was buffered before it, in the order of the calls.
  ExpectLines(ReadLog(temp + "qv_gov.log"),
              {{"error", "x64"}, {"debug", "buffered"}, {"error", "flushed"}});
}

TEST(Logging, FilesRotateBySizeAndStayPrivateAndLocked) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nmax_file_size=300\nmax_file_num=2\n");

  // A line takes 42 bytes of head, 16 of message and 2 of line end, 60 in all. At most five fit
  // into 300 bytes, so 40 lines need at least eight files and rotation has to discard old ones.
  for (int i = 0; i < 40; ++i) QV_WriteLog(QV_LOG_ERROR, "rotation line %02d", i);

  // max_file_num counts the rotated files beside the current one, so 2 leaves three names.
  std::vector<std::string> files = {"qv_gov.log", "qv_gov.1.log", "qv_gov.2.log"};
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    std::string path = temp + name;
    // Fatal, because fs::file_size throws for a missing file.
    ASSERT_TRUE(qvtest::PathExists(path));
    EXPECT_LE(fs::file_size(path), 300u);
    EXPECT_FALSE(ReadLog(path).empty());
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  EXPECT_FALSE(qvtest::PathExists(temp + "qv_gov.3.log"));
  // Higher numbers hold older lines; the newest line is in the file without a number.
  std::vector<LogLine> current = ReadLog(temp + "qv_gov.log");
  EXPECT_EQ(current.back().message, "rotation line 39");
  // The lock moves on to the file that rotation started.
  EXPECT_TRUE(qvtest::IsLockedElsewhere(temp + "qv_gov.log"));
  EXPECT_FALSE(qvtest::IsLockedElsewhere(temp + "qv_gov.1.log"));
}

TEST(Logging, ZeroSizeIsClampedToOneByte) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // Every line but the first then starts a new file.
  std::string temp = UseProfile(profile, "[log]\nmax_file_size=0\nmax_file_num=1\n");

  QV_WriteLog(QV_LOG_WARN, "after rotation");
  // The set-up line goes into an empty file and stays there. The warning finds the file over its
  // limit, so the set-up line moves to the one rotated file that max_file_num=1 keeps.
  ExpectLines(ReadLog(temp + "qv_gov.1.log"), {{"error", "x64"}});
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"warning", "after rotation"}});
}

TEST(Logging, FileCountBeyondWhatTheBackEndKeepsIsClamped) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // -1 reads as 4294967295 files, more than the back-end accepts.
  std::string temp = UseProfile(profile, "[log]\nmax_file_num=-1\n");

  // If the count were passed on and refused, the set-up would fail and there would be no line to
  // read.
  QV_WriteLog(QV_LOG_WARN, "kept");
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"error", "x64"}, {"warning", "kept"}});
}

TEST(Logging, FilesHeldElsewhereMoveTheLogToTheNextName) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "");
  // The lock has to be in place before the first log call picks a name, and it lasts until holder
  // goes out of scope.
  qvtest::FlockHolder holder(temp + "qv_gov.log");
  ASSERT_TRUE(holder.running());
  ASSERT_TRUE(qvtest::IsLockedElsewhere(temp + "qv_gov.log"));
  // A folder of the next name counts as held too.
  fs::create_directory(temp + "qv_gov_1.log");

  QV_WriteLog(QV_LOG_WARN, "moved");

  EXPECT_EQ(qvtest::ReadFile(temp + "qv_gov.log"), "");
  // Numbers pile up instead of replacing one another: qv_gov.log, then qv_gov_1.log, then
  // qv_gov_1_2.log.
  ExpectLines(ReadLog(temp + "qv_gov_1_2.log"), {{"error", "x64"}, {"warning", "moved"}});
}

TEST(Logging, ShortConfiguredNameGetsItsNumberInFront) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nlogfilename=abc\n");
  // The folder takes the configured name, which forces the log on to a numbered one.
  fs::create_directory(temp + "abc");

  QV_WriteLog(QV_LOG_WARN, "short");
  // The number normally goes before the last four characters, the place of ".log". "abc" has only
  // three, so the result is "_1abc".
  ExpectLines(ReadLog(temp + "_1abc"), {{"error", "x64"}, {"warning", "short"}});
}

TEST(Logging, ConfiguredNameWithAPathFallsBackToTheDefault) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nlogfilename=../escaped.log\n");

  QV_WriteLog(QV_LOG_WARN, "kept inside");
  // From the log folder the name would lead one level up. The whole setting is dropped, not just
  // its folder part: the log is called qv_gov.log, not escaped.log.
  EXPECT_FALSE(qvtest::PathExists(profile / "escaped.log"));
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"error", "x64"}, {"warning", "kept inside"}});
}

TEST(Logging, FirstCallWithBlockedAppDataDoesNotRecurse) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "[log]\nloglevel=1\n");
  // A regular file where the AppData folder should be: the user file's folders cannot be made,
  // and that failure is logged while the log is being set up.
  qvtest::WriteFile(profile / "blocker", "");
  // No folder can be made below a regular file, not even by root, so this blocks the user folder
  // whatever account runs the test.
  setenv("APPDATA", (profile / "blocker/Roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (profile / "blocker/Local").c_str(), 1);

  QV_WriteLog(QV_LOG_ERROR, "first");
  QV_WriteLog(QV_LOG_ERROR, "second");
  // Exactly three lines: the message raised during set-up is not among them, and both calls of the
  // test get through.
  ExpectLines(ReadLog(temp + "qv_gov.log"),
              {{"error", "x64"}, {"error", "first"}, {"error", "second"}});
}

TEST(Logging, FirstCallsFromManyThreadsSetTheLogUpOnce) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // The worker calls use the prefix that the time statistics look for, so that code also runs in
  // eight threads at once.
  std::string temp = UseProfile(profile, "[log]\ntimestatistic=1\n");
  constexpr int kThreads = 8;
  constexpr int kCalls = 50;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCalls; ++i) {
        QV_WriteLog(QV_LOG_WARN, "<%s [%d] - %s> <\"thread %d\">", "core\\threads", i, "Worker", t);
      }
    });
  }
  // All threads must have ended before the file is read, or lines could still be missing.
  for (std::thread& thread : threads) thread.join();

  std::vector<LogLine> lines = ReadLog(temp + "qv_gov.log");
  // One set-up line and 8 * 50 calls make 401 lines. A lost or torn line would change the count or
  // break the layout.
  ASSERT_EQ(lines.size(), 1u + kThreads * kCalls);
  EXPECT_EQ(lines[0].message, "x64");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].message, "x64");
  // A second set-up would find qv_gov.log locked by the first and move on to this name.
  EXPECT_FALSE(qvtest::PathExists(temp + "qv_gov_1.log"));
}

TEST(Logging, FailedSetUpIsRetriedAfterAPause) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "");
  // Folders of all eleven candidate names: the set-up cannot open a log file.
  std::vector<std::string> names = {"qv_gov.log"};
  // Builds the names the way the log does, each from the one before: qv_gov_1.log, qv_gov_1_2.log
  // and so on up to _10, inserted ahead of the four characters ".log".
  for (int n = 1; n <= 10; ++n) {
    std::string last = names.back();
    names.push_back(last.insert(last.size() - 4, "_" + std::to_string(n)));
  }
  for (const std::string& name : names) fs::create_directory(temp + name);

  QV_WriteLog(QV_LOG_ERROR, "lost");
  // From here on the names are free, so only the memory of the failed attempt can hold back the
  // next call.
  for (const std::string& name : names) fs::remove(temp + name);
  QV_WriteLog(QV_LOG_ERROR, "too early");
  EXPECT_FALSE(qvtest::PathExists(temp + "qv_gov.log"));

  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  QV_WriteLog(QV_LOG_ERROR, "later");
  // Messages from before the successful set-up are not kept and written later.
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"error", "x64"}, {"error", "later"}});
}

TEST(Logging, TimeStatisticsReportSlowStretchesWithinAFunction) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  // The interval is in milliseconds: a pause of 150 is reported, one of 20 is not.
  std::string temp = UseProfile(profile, "[log]\ntimestatistic=1\ntimeinterval=100\n");
  const char* kFormat = "<%s [%d] - %s> <\"step\">";
  auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

  // Debug calls are below the level of the main log, yet they are timed.
  QV_WriteLog(QV_LOG_DEBUG, kFormat, "core\\timing", 10, "slow");
  // A stretch runs between two calls with the same function name, and its report carries the line
  // number of the later call.
  pause(150);
  QV_WriteLog(QV_LOG_DEBUG, kFormat, "core\\timing", 20, "slow");
  QV_WriteLog(QV_LOG_DEBUG, kFormat, "core\\timing", 10, "quick");
  pause(20);
  QV_WriteLog(QV_LOG_DEBUG, kFormat, "core\\timing", 20, "quick");
  // The line number falls from 20 to 10 here, so the 150 ms in between do not count as a stretch
  // within the function.
  QV_WriteLog(QV_LOG_DEBUG, kFormat, "core\\timing", 20, "backwards");
  pause(150);
  QV_WriteLog(QV_LOG_DEBUG, kFormat, "core\\timing", 10, "backwards");
  // The prefix counts only at the start of the format.
  QV_WriteLog(QV_LOG_DEBUG, "x <%s [%d] - %s> <\"\">", "core\\timing", 10, "inner");
  pause(150);
  QV_WriteLog(QV_LOG_DEBUG, "x <%s [%d] - %s> <\"\">", "core\\timing", 20, "inner");

  std::vector<LogLine> lines = ReadLog(temp + "qv_timestatistic_v5.log");
  // Of the four pairs of calls only "slow" qualifies: "quick" is too short, "backwards" runs the
  // wrong way and "inner" lacks the prefix at the start.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "error");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      lines[0].message, m,
      std::regex(R"(TimeInterval:(\d+\.\d{4})s, funcName:slow, cppName:core\\timing, line:20)")))
      << lines[0].message;
  double seconds = std::stod(m[1].str());
  // The pause lasts at least 150 ms. The upper bound leaves room for a busy machine, yet would
  // catch milliseconds printed as seconds.
  EXPECT_GE(seconds, 0.15);
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(ModeOf(temp + "qv_timestatistic_v5.log"), 0600u);
  ExpectLines(ReadLog(temp + "qv_gov.log"), {{"error", "x64"}});
}

TEST(Logging, PasswordsInALoggedRequestAreMasked) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string temp = UseProfile(profile, "");
  const QV_TuoMinData rules[] = {{QV_TUOMIN_QUERY, "password=", 0, 0}};
  std::string url = "https://example.test/login?user=li&password=secret123&mode=1";

  // The caller masks the text before it is formatted; the log does no masking here. The temporary
  // string behind c_str() lives until the call returns.
  QV_WriteLog(QV_LOG_WARN, "<%s [%d] - %s> <\"url:%s\">", "network\\http", 934, "httpTask",
              KDX_DataTuomin(url, rules, 1).c_str());

  std::vector<LogLine> lines = ReadLog(temp + "qv_gov.log");
  ASSERT_EQ(lines.size(), 2u);
  // Tests that the secret is gone without fixing what replaces it. The two checks below make sure
  // that the parameters around it survive.
  EXPECT_EQ(lines[1].message.find("secret123"), std::string::npos) << lines[1].message;
  EXPECT_NE(lines[1].message.find("user=li&password="), std::string::npos) << lines[1].message;
  EXPECT_NE(lines[1].message.find("&mode=1"), std::string::npos) << lines[1].message;
}

}  // namespace
