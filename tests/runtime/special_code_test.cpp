// Tests of special result codes: the configured list and the start of the reporting program.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "runtime/special_code.h"
#include "support/eventually.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using qvtest::Eventually;

// A fake reporting program: a script that records its argument into a file named by its pid.
class FakeReporter {
 public:
  FakeReporter() {
    fs::create_directories(reports_.path());
    setenv("QVTEST_REPORT_DIR", reports_.path().c_str(), 1);
  }
  ~FakeReporter() { unsetenv("QVTEST_REPORT_DIR"); }
  // Writes the script at path with the given mode.
  void PutAt(const std::string& path, unsigned mode = 0755) const {
    qvtest::WriteFile(path,
                      "#!/bin/sh\nprintf '%s' \"$*\" > \"$QVTEST_REPORT_DIR/$$.part\"\n"
                      "mv \"$QVTEST_REPORT_DIR/$$.part\" \"$QVTEST_REPORT_DIR/$$\"\n");
    chmod(path.c_str(), mode);
  }
  // pid -> command line of every finished report.
  std::map<std::string, std::string> Reports() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(reports_.path())) {
      std::string name = e.path().filename().string();
      if (name.find('.') == std::string::npos) out[name] = qvtest::ReadFile(e.path().string());
    }
    return out;
  }
  // The reports after waiting for count of them and a little longer for any beyond.
  std::map<std::string, std::string> Settled(size_t count) const {
    Eventually([&] { return Reports().size() >= count; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Reports();
  }

 private:
  qvtest::TempDir reports_;
};

std::vector<std::string> CommandLines(const std::map<std::string, std::string>& reports) {
  std::vector<std::string> lines;
  for (const auto& r : reports) lines.push_back(r.second);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The install folder of the library copy, closed to group and others whatever the umask.
std::string InstallFolder() {
  std::string folder = qvtest::LibraryCopyDir();
  chmod(folder.c_str(), 0755);
  return folder;
}

TEST(SpecialCodeList, ExactTextMatchOnly) {
  const std::vector<std::string> list = {"10015", " 10024", "038028", "-5"};
  struct Case {
    long code;
    bool listed;
  };
  for (const Case& c : {Case{10015, true}, Case{10024, false}, Case{38028, false},
                        Case{-5, true}, Case{5, false}, Case{0, false}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(qv::IsListedCode(list, c.code), c.listed);
  }
}

TEST(SpecialCodeList, ReadFromTheSettingAndKeptOnceNonEmpty) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  EXPECT_TRUE(KDX_GetSpecialErrorCode().empty());
  profile.Put("QuorvaneV5.ini", "[QVUploadFile]\nClientErrorCode=;10015;;10015; 7;\n");
  EXPECT_EQ(KDX_GetSpecialErrorCode(), (std::vector<std::string>{"10015", "10015", " 7"}))
      << "an empty setting is read again";
  profile.Put("QuorvaneV5.ini", "[QVUploadFile]\nClientErrorCode=1\n");
  EXPECT_EQ(KDX_GetSpecialErrorCode().size(), 3u) << "a non-empty list is kept";
}

TEST(SpecialCodeReport, AListedCodeSetTwiceReportsOnceAndLeavesNoZombie) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  FakeReporter reporter;
  const std::string folder = InstallFolder();
  reporter.PutAt(folder + "QuorvaneBury.exe");
  profile.Put("QuorvaneV5.ini", "[QVUploadFile]\nClientErrorCode=10015;38028\n");

  KDX_SetLastError(10015);
  KDX_SetLastError(10015);
  KDX_SetLastError(10001);
  auto reports = reporter.Settled(1);
  ASSERT_EQ(CommandLines(reports), std::vector<std::string>{"-sperrorcode-10015"});
  const std::string pid = reports.begin()->first;
  EXPECT_TRUE(Eventually([&] { return !fs::exists("/proc/" + pid); }))
      << "the reporting thread reaps the reporter";

  UploadSpecialCode(0, true);
  UploadSpecialCode(42, true);
  UploadSpecialCode(-3, true);
  UploadSpecialCode(10001, false);
  EXPECT_EQ(CommandLines(reporter.Settled(3)),
            (std::vector<std::string>{"-sperrorcode--3", "-sperrorcode-10015",
                                      "-sperrorcode-42"}));

  // The setters with a message report on every call, also for the code already set.
  KDX_SetLastError(38028, std::wstring(L"m"));
  KDX_SetLastError(38028, std::string("m"));
  EXPECT_EQ(CommandLines(reporter.Settled(5)),
            (std::vector<std::string>{"-sperrorcode--3", "-sperrorcode-10015",
                                      "-sperrorcode-38028", "-sperrorcode-38028",
                                      "-sperrorcode-42"}));
}

TEST(SpecialCodeReport, TheParentFolderCopyIsUsedAndAMissingReporterIsSilent) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  FakeReporter reporter;
  const std::string folder = InstallFolder();
  UploadSpecialCode(7, true);
  EXPECT_TRUE(reporter.Settled(0).empty());
  EXPECT_EQ(qv::ChooseReporter(folder).path, "");

  const std::string parent = fs::path(folder).parent_path().parent_path().string();
  chmod(parent.c_str(), 0700);
  reporter.PutAt(parent + "/QuorvaneBury.exe");
  EXPECT_EQ(qv::ChooseReporter(folder).path, parent + "/QuorvaneBury.exe");
  UploadSpecialCode(8, true);
  EXPECT_EQ(CommandLines(reporter.Settled(1)), std::vector<std::string>{"-sperrorcode-8"});

  // An unknown (empty) or relative library folder never finds a program in the current folder.
  qvtest::TempDir cwd;
  fs::create_directories(cwd / "sub");
  reporter.PutAt(cwd / "QuorvaneBury.exe");
  reporter.PutAt(cwd / "sub/QuorvaneBury.exe");
  const fs::path saved = fs::current_path();
  fs::current_path(cwd / "sub");
  EXPECT_EQ(qv::ChooseReporter("").path, "");
  EXPECT_EQ(qv::ChooseReporter("./").path, "");
  fs::current_path(saved);
}

TEST(SpecialCodeReport, AReporterOthersMayChangeIsNotStartedAndWarnedAboutOnce) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=1\nfrushlevel=1\n");
  FakeReporter reporter;
  const std::string folder = InstallFolder();
  const std::string program = folder + "QuorvaneBury.exe";

  const std::string logFile = profile.temp() + "/qv_gov.log";
  auto warnings = [&] {
    const std::string log = fs::exists(logFile) ? qvtest::ReadFile(logFile) : "";
    size_t n = 0;
    for (size_t at = log.find("[warning]"); at != std::string::npos; at = log.find("[warning]", at + 1))
      ++n;
    return n;
  };

  reporter.PutAt(program, 0775);
  EXPECT_FALSE(qv::ChooseReporter(folder).trusted);
  UploadSpecialCode(1, true);
  ASSERT_TRUE(Eventually([&] { return warnings() == 1; }));
  reporter.PutAt(program, 0755);
  EXPECT_TRUE(qv::ChooseReporter(folder).trusted);
  chmod(folder.c_str(), 0757);
  EXPECT_FALSE(qv::ChooseReporter(folder).trusted) << "its folder is writable by others";
  UploadSpecialCode(2, true);
  EXPECT_TRUE(reporter.Settled(0).empty());
  EXPECT_EQ(warnings(), 1u) << "one warning per process";

  const std::string log = qvtest::ReadFile(logFile);
  EXPECT_NE(log.find("[warning] <core\\special_code ["), std::string::npos) << log;
  EXPECT_NE(log.find(program + " may be changed by other users: not started"), std::string::npos)
      << log;
  chmod(folder.c_str(), 0755);
}

// Restores a file's owner and mode when the case that changed them is done.
struct Restore {
  std::string path;
  mode_t mode;
  ~Restore() {
    EXPECT_EQ(lchown(path.c_str(), 0, 0), 0);
    chmod(path.c_str(), mode);
  }
};

TEST(SpecialCodeReport, AsRootOnlyAReporterClosedToOtherUsersIsStarted) {
  QV_REQUIRE_SECOND_USER();
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  FakeReporter reporter;
  const std::string folder = InstallFolder();
  const std::string above = fs::path(folder).parent_path().parent_path().string();
  chmod(above.c_str(), 0755);
  const std::string program = folder + "QuorvaneBury.exe";
  reporter.PutAt(program, 0755);
  const qvtest::UserIds other = qvtest::SecondUser();

  struct Case {
    const char* why;
    std::string path;  // what the case changes: owner (give) or mode
    bool give;
    mode_t mode;
    bool started;
    bool ordinaryRuleTrusts;  // what an ordinary process, whose rule stays, would decide
  };
  const Case cases[] = {
      {"root's own program in closed folders", program, false, 0755, true, true},
      {"the program belongs to another user", program, true, 0755, false, true},
      {"group may write the program", program, false, 0775, false, false},
      {"its folder belongs to another user", folder, true, 0755, false, true},
      {"a folder above it belongs to another user", above, true, 0755, false, true},
      {"others may write a folder above it", above, false, 0777, false, true},
      {"a sticky folder above it that others may write", above, false, 01777, false, true},
      {"the control again", program, false, 0755, true, true},
  };
  size_t reports = 0;
  long code = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    Restore restore{c.path, static_cast<mode_t>(st.st_mode & 07777)};
    if (c.give) qvtest::GiveTo(c.path, other);
    chmod(c.path.c_str(), c.mode);
    EXPECT_EQ(qv::ChooseReporter(folder, false).trusted, c.ordinaryRuleTrusts);
    UploadSpecialCode(++code, true);
    if (c.started) ++reports;
    auto lines = CommandLines(reporter.Settled(reports));
    EXPECT_EQ(lines.size(), reports);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "-sperrorcode-" + std::to_string(code)),
              c.started ? 1 : 0);
  }
}

}  // namespace
