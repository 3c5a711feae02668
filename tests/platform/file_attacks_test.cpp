// Attacks on the files the library opens by name: a link to a victim file, a dangling link, a
// FIFO or another user's file planted at the cookie jar, the cookie file to send, the main log
// and the time-statistics log, in a shared TMPDIR, in a caller's shared folder and in the
// library's own temporary folder; and at a caller's archive in a shared folder.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/peers.h"
#include "qvutils/code_page.h"
#include "qvutils/http.h"
#include "qvutils/logging.h"
#include "qvutils/zip.h"
#include "support/planted_entry.h"
#include "support/private_install.h"
#include "support/second_user.h"
#include "support/temp_dir.h"

namespace {

enum class Target { kCookieJar, kCookieToSend, kMainLog, kTimeStatLog };
enum class Place {
  kSharedTmpdir,   // TMPDIR names a folder every user may write: the attacker plants there
  kCallersFolder,  // the caller names a cookie file in a folder every user may write
  kOwnTempFolder,  // the library's private temporary folder itself (left there, or by root)
};
using qvtest::Shape;

struct Row {
  Target target;
  Place place;
  Shape shape;
};

const char* Name(Target t) {
  switch (t) {
    case Target::kCookieJar: return "CookieJar";
    case Target::kCookieToSend: return "CookieToSend";
    case Target::kMainLog: return "MainLog";
    case Target::kTimeStatLog: return "TimeStatLog";
  }
  return "";
}
const char* Name(Place p) {
  switch (p) {
    case Place::kSharedTmpdir: return "SharedTmpdir";
    case Place::kCallersFolder: return "CallersSharedFolder";
    case Place::kOwnTempFolder: return "OwnTempFolder";
  }
  return "";
}
const char* Name(Shape s) {
  switch (s) {
    case Shape::kLinkToVictim: return "LinkToVictim";
    case Shape::kDanglingLink: return "DanglingLink";
    case Shape::kFifo: return "Fifo";
    case Shape::kForeignFile: return "ForeignFile";
  }
  return "";
}

std::vector<Row> AllRows() {
  const Shape shapes[] = {Shape::kLinkToVictim, Shape::kDanglingLink, Shape::kFifo,
                          Shape::kForeignFile};
  std::vector<Row> rows;
  for (Shape s : shapes) {
    for (Target t : {Target::kCookieJar, Target::kCookieToSend, Target::kMainLog, Target::kTimeStatLog}) {
      rows.push_back({t, Place::kSharedTmpdir, s});
    }
    for (Target t : {Target::kCookieJar, Target::kCookieToSend}) rows.push_back({t, Place::kCallersFolder, s});
    for (Target t : {Target::kMainLog, Target::kTimeStatLog}) rows.push_back({t, Place::kOwnTempFolder, s});
  }
  return rows;
}

const char* FileName(Target t) {
  switch (t) {
    case Target::kCookieJar:
    case Target::kCookieToSend: return "zavoderidirev.response";
    case Target::kMainLog: return "qv_gov.log";
    case Target::kTimeStatLog: return "qv_timestatistic_v5.log";
  }
  return "";
}

constexpr char kVictimText[] = "victim: never written\n";

std::string ReadOrEmpty(const std::string& path) {
  return qvtest::PathExists(path) ? qvtest::ReadFile(path) : std::string();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class FileAttack : public ::testing::TestWithParam<Row> {};

TEST_P(FileAttack, PlantedEntryIsNeverOpenedAndAFreshFileWorks) {
  const Row row = GetParam();
  const bool secondUser = qvtest::CanActAsSecondUser();
  if (row.shape == Shape::kForeignFile && !secondUser) {
    GTEST_SKIP() << "needs root to act as a second user";
  }
  // A call that waited on a FIFO would never return: the alarm ends the test process instead.
  ::alarm(30);

  qvtest::PrivateInstall install;
  qvtest::SharedDir shared;
  // Time statistics on, every interval reported.
  ASSERT_TRUE(install.PutUserFile("[log]\ntimestatistic=1\ntimeinterval=0\n"));
  const std::string victim = install / "victim";
  qvtest::WriteFile(victim, kVictimText);
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  const std::string nowhere = install / "made-through-a-link";
  const std::string own = install.temp() + "/";  // private: TMPDIR as the install sets it
  const std::string sub = qvtest::PrivateTempFolderName(geteuid()) + "/";

  std::string planted;
  std::string libraryFolder = own;  // where the library's own files are expected
  switch (row.place) {
    case Place::kSharedTmpdir:
      setenv("TMPDIR", shared.path().c_str(), 1);
      planted = shared / FileName(row.target);
      libraryFolder = shared / sub;
      break;
    case Place::kCallersFolder:
      planted = shared / "jar";
      break;
    case Place::kOwnTempFolder:
      planted = own + FileName(row.target);
      break;
  }
  // In a folder others may write the second user plants the entry when the test can act as one;
  // elsewhere the test plants it itself (a foreign file then given to the second user).
  ASSERT_TRUE(qvtest::Plant(row.shape, planted, victim, nowhere,
                            secondUser && row.place != Place::kOwnTempFolder))
      << "planting failed: " << planted;
  const std::string plantedKind = qvtest::EntryKind(planted);

  std::unique_ptr<CKDXHttp> http;
  std::unique_ptr<qvtest::TestServer> server;
  QVReqResult result;
  if (row.target == Target::kCookieJar || row.target == Target::kCookieToSend) {
    http = std::make_unique<CKDXHttp>();
    server = std::make_unique<qvtest::TestServer>();
    server->Handle("/login", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "sid=s3cr3t; Path=/");
      response.set_content("in", "text/plain");
    });
    server->Handle("/who", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    server->Start();
  }
  // A caller's own name for the cookie file; "" keeps the library's.
  auto nameCookieFile = [](CookieInfo* cookie, const std::string& path) {
    if (path.empty()) return;
    std::memset(cookie->path, 0, sizeof cookie->path);
    std::memcpy(cookie->path, path.data(), path.size());
  };
  const std::string callersPath = row.place == Place::kCallersFolder ? planted : std::string();

  switch (row.target) {
    case Target::kCookieJar:
    case Target::kCookieToSend: {
      const CookieFlag flag = row.target == Target::kCookieJar ? COOKIE_SAVE : COOKIE_SEND;
      const std::string url = server->Url(flag == COOKIE_SAVE ? "/login" : "/who");
      for (int i = 0; i < 2; ++i) {
        CookieInfo cookie(flag);
        nameCookieFile(&cookie, callersPath);
        ASSERT_EQ(CKDXHttp::Get(url, "", "", &result, &cookie, REQUEST_PLAIN, nullptr), 0);
      }
      // Control: a jar nobody planted anything at, in the same kind of folder, works.
      const std::string clean = row.place == Place::kCallersFolder ? shared / "clean-jar" : std::string();
      CookieInfo save(COOKIE_SAVE);
      nameCookieFile(&save, clean);
      ASSERT_EQ(CKDXHttp::Get(server->Url("/login"), "", "", &result, &save, REQUEST_PLAIN, nullptr), 0);
      const std::string jar = KDX_MultiByteToUtf8(save.path);
      EXPECT_EQ(jar, clean.empty() ? libraryFolder + FileName(row.target) : clean);
      EXPECT_NE(ReadOrEmpty(jar).find("sid\ts3cr3t"), std::string::npos);
      struct stat st;
      ASSERT_EQ(::lstat(jar.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      CookieInfo send(COOKIE_SEND);
      nameCookieFile(&send, clean);
      ASSERT_EQ(CKDXHttp::Get(server->Url("/who"), "", "", &result, &send, REQUEST_PLAIN, nullptr), 0);
      EXPECT_EQ(result.text, "sid=s3cr3t");
      if (row.place == Place::kCallersFolder) {
        // The refused file is named once, however often it is asked for.
        EXPECT_EQ(Count(ReadOrEmpty(own + "qv_gov.log"), "cookie file " + planted + " is "), 1u);
      }
      break;
    }
    case Target::kMainLog:
    case Target::kTimeStatLog:
      QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"%s\">", "tests\\attack", 10, "Attacked", "first");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"%s\">", "tests\\attack", 20, "Attacked", "second");
      break;
  }

  if (row.target == Target::kMainLog || row.target == Target::kTimeStatLog) {
    // Control: the log is written, in the library's own folder; a refused main log name passes
    // the log on to the next name.
    const bool mainMoved = row.target == Target::kMainLog && row.place == Place::kOwnTempFolder;
    const std::string mainLog = libraryFolder + (mainMoved ? "qv_gov_1.log" : "qv_gov.log");
    const std::string log = ReadOrEmpty(mainLog);
    EXPECT_NE(log.find("x64"), std::string::npos) << mainLog;
    EXPECT_NE(log.find("<tests\\attack [20] - Attacked> <\"second\">"), std::string::npos) << log;
    if (row.place == Place::kOwnTempFolder) {
      EXPECT_EQ(Count(log, "log file " + planted + " is "), 1u) << log;
    } else {
      const std::string stats = ReadOrEmpty(libraryFolder + "qv_timestatistic_v5.log");
      EXPECT_NE(stats.find("funcName:Attacked, cppName:tests\\attack, line:20"), std::string::npos);
    }
  }

  // The victim, the link's target and the planted entry are as they were.
  EXPECT_EQ(qvtest::ReadFile(victim), kVictimText);
  struct stat st;
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(qvtest::PathExists(nowhere));
  EXPECT_EQ(qvtest::EntryKind(planted), plantedKind);
  if (row.shape == Shape::kForeignFile) {
    EXPECT_EQ(qvtest::ReadFile(planted), qvtest::kForeignText);
  }
  ::alarm(0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileAttack, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(Name(info.param.target)) + "_" +
                                  Name(info.param.place) + "_" + Name(info.param.shape);
                         });

TEST(CookieFile, AnEmptyPathSetsNoCookieOptionsAndNoFileAppears) {
  qvtest::PrivateInstall install;
  CKDXHttp http;
  qvtest::TestServer server;
  // The cookie set on the way reaches the redirected request only when the engine is on.
  server.Handle("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "sid=s3cr3t; Path=/");
    response.set_redirect("/who");
  });
  server.Handle("/who", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  server.Start();
  const std::string cwd = install / "cwd";
  ASSERT_EQ(::mkdir(cwd.c_str(), 0700), 0);
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(cwd.c_str()), 0);

  for (CookieFlag flag : {COOKIE_SAVE, COOKIE_SEND}) {
    SCOPED_TRACE(flag);
    CookieInfo empty(flag);
    std::memset(empty.path, 0, sizeof empty.path);
    QVReqResult result;
    ASSERT_EQ(CKDXHttp::Get(server.Url("/login"), "", "", &result, &empty, REQUEST_PLAIN, nullptr), 0);
    EXPECT_EQ(result.text, "");
    // Control: with its path, the same request keeps the cookie across the redirect.
    CookieInfo named(flag);
    ASSERT_EQ(CKDXHttp::Get(server.Url("/login"), "", "", &result, &named, REQUEST_PLAIN, nullptr), 0);
    EXPECT_EQ(result.text, "sid=s3cr3t");
  }
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(cwd, ec));
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(ArchiveOutputAttack, AnArchiveNamedInASharedFolderIsNeverWrittenThroughAPlantedEntry) {
  ::alarm(30);
  qvtest::TempDir elsewhere;
  qvtest::SharedDir shared;
  const std::string victim = elsewhere / "victim";
  qvtest::WriteFile(victim, kVictimText);
  const std::string nowhere = elsewhere / "made-through-a-link";
  const std::string source = elsewhere / "entry.txt";
  qvtest::WriteFile(source, "entry\n");
  const bool secondUser = qvtest::CanActAsSecondUser();

  for (Shape shape : {Shape::kLinkToVictim, Shape::kDanglingLink, Shape::kFifo, Shape::kForeignFile}) {
    SCOPED_TRACE(Name(shape));
    if (shape == Shape::kForeignFile && !secondUser) continue;
    const std::string archive = shared / (std::string(Name(shape)) + ".zip");
    ASSERT_TRUE(qvtest::Plant(shape, archive, victim, nowhere, secondUser))
        << "planting failed: " << archive;
    const std::string kind = qvtest::EntryKind(archive);
    void* handle = reinterpret_cast<void*>(1);
    KDX_InitCompressFile(&handle, KDX_Utf8ToWideChar(archive));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(qvtest::EntryKind(archive), kind);
    if (shape == Shape::kForeignFile) {
      EXPECT_EQ(qvtest::ReadFile(archive), qvtest::kForeignText);
    }
  }
  EXPECT_EQ(qvtest::ReadFile(victim), kVictimText);
  EXPECT_FALSE(qvtest::PathExists(nowhere));

  // Control: a new name in the same folder, and an existing archive of the user's own, which
  // keeps its mode.
  const std::string kept = shared / "kept.zip";
  qvtest::WriteFile(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  for (const std::string& archive : {shared / "fresh.zip", kept}) {
    SCOPED_TRACE(archive);
    void* handle = nullptr;
    KDX_InitCompressFile(&handle, KDX_Utf8ToWideChar(archive));
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(KDX_AddCompressFile(handle, L"entry.txt", KDX_Utf8ToWideChar(source)));
    EXPECT_TRUE(KDX_CloseCompressFile(handle));
    int status = -1;
    qvtest::RunCommand("unzip -tq " + qvtest::ShellQuote(archive), &status);
    EXPECT_EQ(status, 0);
  }
  struct stat st;
  ASSERT_EQ(::stat((shared / "fresh.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ::alarm(0);
}

}  // namespace
