// FTP client tests: URL and listing logic, and transfers against a pyftpdlib server on 127.0.0.1
// that can cut transfers short from its side.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "network/ftp_text.h"
#include "network/peers.h"
#include "qvutils/ftp.h"
#include "qvutils/result_code.h"
#include "support/planted_entry.h"
#include "support/private_install.h"
#include "support/random_bytes.h"
#include "support/second_user.h"

namespace {

using qv::network::ParseFtpListing;

constexpr char kUser[] = "tester:one";  // a ':' in the name must stay in the name
constexpr char kPassword[] = "S3cr:et-pw";

// Exposes the protected URL builders.
class FtpProbe : public CKDXFtp {
 public:
  using CKDXFtp::GenFtpAcc;
  using CKDXFtp::GenFtpUrl;
};

// Byte-for-byte comparison that reports sizes and the first differing offset, not the data.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                     << " expected, first difference at offset " << at;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(prefix, 0) == 0;
  }));
}

// ---- plain logic ----

TEST(FtpUrl, BuildsAddressPortAndEncodedPath) {
  struct Case {
    const char* ip;
    short port;
    const char* path;
    const char* url;
  } cases[] = {
      {"10.0.0.5", 21, "dir\\sub\\a.txt", "ftp://10.0.0.5:21/dir/sub/a.txt"},
      {"10.0.0.5", 0, nullptr, "ftp://10.0.0.5"},
      {"10.0.0.5", 0, "", "ftp://10.0.0.5"},
      {"h", -1, "x", "ftp://h:65535/x"},                      // 65535 passed through a short
      {"h", static_cast<short>(40000), "x", "ftp://h:40000/x"},
      {"h", 2121, "a b/#1 100%.txt", "ftp://h:2121/a%20b/%231%20100%25.txt"},
      {"h", 21, "q?x=1;type=a", "ftp://h:21/q%3Fx%3D1%3Btype%3Da"},
      {"h", 21, "\xE4\xB8\xAD.-_~", "ftp://h:21/%E4%B8%AD.-_~"},
  };
  FtpProbe ftp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ftp.GenFtpUrl(c.ip, c.port, c.path), c.url);
  }
  EXPECT_EQ(ftp.GenFtpAcc("u", ""), "u:");
  EXPECT_EQ(ftp.GenFtpAcc("a:b", "c"), "a:b:c");
}

TEST(FtpListing, SplitsUnixLinesKeepingNamesWhole) {
  const std::string listing =
      "drwxr-xr-x   2 owner group        0 Jan 01 12:00 .\r\n"
      "drwxr-xr-x   2 owner group        0 Jan 01 12:00 ..\r\n"
      "drwxrwxr-x   2 owner group     4096 Jan 01 12:00 sub dir\r\n"
      "-rw-r--r--   1 owner group      123 Feb 28  2021 a  file #1.txt\n"
      "-rw-r--r--   1 owner group        1 Mar 03 09:15 .hidden\r\n"
      "\r\n"
      "-rw-------   1 owner group   999999 Dec 31 23:59 last";  // no line end
  std::vector<CKDXFtp::FILE_INFO> entries = ParseFtpListing(listing);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].fileInfoKind, 0);
  EXPECT_EQ(entries[0].permissions, "rwxrwxr-x");
  EXPECT_EQ(entries[0].name, "sub dir");
  EXPECT_EQ(entries[1].fileInfoKind, 1);
  EXPECT_EQ(entries[1].permissions, "rw-r--r--");
  EXPECT_EQ(entries[1].name, "a  file #1.txt");
  EXPECT_EQ(entries[2].name, "last");
  EXPECT_EQ(entries[2].permissions, "rw-------");
}

TEST(FtpListing, OtherLineShapesTakeTheTextBehindTheLastBlank) {
  struct Case {
    const char* line;
    int64_t kind;
    const char* permissions;
    const char* name;
  } cases[] = {
      {"01-01-21  12:00PM       <DIR>          Folder", 1, "1-01-21", "Folder"},  // DOS style
      {"dfile", 0, "file", "dfile"},                   // no blank: the whole line on both sides
      {" leading", 0, "", "leading"},                  // empty first column
      {"-rw 1 o 5 Jan 01 12:00 x", 1, "rw", "x"},      // no group column
      {"lrwxrwxrwx 1 o g 4 Dec 31 23:59 link -> target", 1, "rwxrwxrwx", "link -> target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<CKDXFtp::FILE_INFO> entries = ParseFtpListing(std::string(c.line) + "\r\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fileInfoKind, c.kind);
    EXPECT_EQ(entries[0].permissions, c.permissions);
    EXPECT_EQ(entries[0].name, c.name);
  }
  for (const char* skipped : {"", "\r\n", "x \r\n", "-rw 1 o g 5 Jan 01 12:00 .profile\n", "  \t "}) {
    SCOPED_TRACE(skipped);
    EXPECT_TRUE(ParseFtpListing(skipped).empty());
  }
}

TEST(FtpText, ContentLengthLineAndRetryRule) {
  struct Case {
    const char* line;
    bool parsed;
    long long size;
  } cases[] = {
      {"Content-Length: 1234\r\n", true, 1234},
      {"Content-Length: 5000000000\r\n", true, 5000000000LL},  // beyond 32 bits
      {"Content-Length: 0\n", true, 0},
      {"Content-Length: 99999999999999999999\r\n", false, -1},
      {"Content-Length: -5\r\n", false, -1},
      {"Content-Length: 12x\r\n", false, -1},
      {"Accept-ranges: bytes\r\n", false, -1},
      {"Content-Length: \r\n", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    long long size = -1;
    EXPECT_EQ(qv::network::ParseContentLengthLine(c.line, std::strlen(c.line), &size), c.parsed);
    EXPECT_EQ(size, c.size);
  }
  for (int code : {7, 18, 28, 55, 56}) EXPECT_TRUE(qv::network::IsRetryableUploadFailure(code)) << code;
  for (int code : {0, 9, 25, 26, 42, 67, 78}) EXPECT_FALSE(qv::network::IsRetryableUploadFailure(code)) << code;
}

TEST(FtpClient, RetiredExportsOnlyReportRemoval) {
  KDX_SetLastError(0);
  EXPECT_EQ(KDX_ClientMonitor("a", 1, "b", 2, "c", "d"), 10044);
  EXPECT_EQ(KDX_ClientSerMonitor(nullptr, nullptr), 10044);
  EXPECT_EQ(KDX_GetLastError(), 0);
}

TEST(FtpClient, ProgressCallbackAnswers) {
  CKDXFtp ftp;
  EXPECT_EQ(ftp.ProgressCallback(1, 2, 3, 4), 0);
  ftp.SetProgressCallback([](long long, long long, long long, long long) { return false; });
  EXPECT_EQ(ftp.ProgressCallback(1, 2, 3, 4), 10007);
  ftp.SetProgressCallback([](long long, long long dlnow, long long, long long) {
    return dlnow == 6000000000LL;  // 64-bit counts arrive whole
  });
  EXPECT_EQ(ftp.ProgressCallback(0, 6000000000L, 0, 0), 0);
}

TEST(FtpClient, OperationsWithoutConnectionReport10046) {
  CKDXFtp ftp;
  std::vector<CKDXFtp::FILE_INFO> list(2);
  EXPECT_EQ(ftp.Download("a", "/nonexistent/b", 0), 10046);
  EXPECT_EQ(ftp.Upload("a", "/nonexistent/b", 0), 10046);
  EXPECT_EQ(ftp.Dirlist("", list), 10046);
  EXPECT_TRUE(list.empty());
}

// ---- against a real server ----

// The pyftpdlib server with its root folder and the commands it received.
struct FtpPeer {
  FtpPeer(const std::string& folder, std::vector<std::string> options) {
    root = folder + "/root";
    commandsFile = folder + "/commands.txt";
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) {
      ADD_FAILURE() << "cannot make " << root << ": " << ec.message();
      return;  // not started
    }
    port = qvtest::FreePort();
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(QV_TEST_SOURCE_DIR) + "/network/ftp_server.py",
                                     std::to_string(port), root, kUser, kPassword,
                                     "--commands", commandsFile};
    argv.insert(argv.end(), options.begin(), options.end());
    started = process.Start(argv, port);
  }
  short Port() const { return static_cast<short>(port); }  // ports above 32767 as their 16 bits
  std::string Path(const std::string& name) const { return root + "/" + name; }
  std::vector<std::string> Commands() const { return Lines(qvtest::ReadFile(commandsFile)); }

  std::string root;
  std::string commandsFile;
  int port = 0;
  bool started = false;
  qvtest::PeerProcess process;
};

class FtpServerTest : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> options = {}, const std::string& name = "server") {
    peer_.reset();
    std::error_code ec;
    std::filesystem::create_directories(install_ / name, ec);
    ASSERT_FALSE(ec) << ec.message();
    peer_ = std::make_unique<FtpPeer>(install_.path() + "/" + name, std::move(options));
    ASSERT_TRUE(peer_->started) << "pyftpdlib server did not start";
  }
  void Login() { ASSERT_EQ(ftp_.Connect(kUser, kPassword, "127.0.0.1", peer_->Port()), 0); }
  std::string Local(const std::string& name) const { return install_.path() + "/" + name; }

  qvtest::PrivateInstall install_;
  std::unique_ptr<FtpPeer> peer_;
  CKDXFtp ftp_;
};

TEST_F(FtpServerTest, UploadListDownloadNamesWithBlanksHashAndPercent) {
  StartServer();
  Login();
  const std::string data = qvtest::RandomBytes(300000, 300000u);
  qvtest::WriteFile(Local("src.bin"), data);
  const char* remote = "new dir\\a #1 100%.bin";  // folder made on the way, '\' taken for '/'
  ASSERT_EQ(ftp_.Upload(remote, Local("src.bin").c_str(), 0), 0);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(peer_->Path("new dir/a #1 100%.bin")), data));

  std::vector<CKDXFtp::FILE_INFO> list;
  ASSERT_EQ(ftp_.Dirlist("new dir", list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "a #1 100%.bin");
  EXPECT_EQ(list[0].fileInfoKind, 1);
  EXPECT_EQ(list[0].permissions.size(), 9u);
  ASSERT_EQ(ftp_.Dirlist(nullptr, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "new dir");
  EXPECT_EQ(list[0].fileInfoKind, 0);

  ASSERT_EQ(ftp_.Download("new dir/a #1 100%.bin", Local("back.bin").c_str(), 0), 0);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(Local("back.bin")), data));

  // Every operation leaves the handle logged in for the next one.
  ASSERT_EQ(ftp_.Dirlist("new dir/", list), 0);
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(FtpServerTest, WrongPasswordIsRefusedAndLeavesNoConnection) {
  StartServer();
  EXPECT_EQ(ftp_.Connect(kUser, "wrong", "127.0.0.1", peer_->Port()), 67);
  EXPECT_EQ(KDX_GetLastError(), 67);
  std::vector<CKDXFtp::FILE_INFO> list;
  EXPECT_EQ(ftp_.Dirlist("", list), 10046);
  // The user name is handed over whole: a name split at its ':' would be refused as well.
  EXPECT_EQ(ftp_.Connect("tester", "one:S3cr:et-pw", "127.0.0.1", peer_->Port()), 67);
  EXPECT_EQ(ftp_.Connect(kUser, kPassword, "127.0.0.1", peer_->Port()), 0);
  // A second login on a connected client replaces the handle (the leak check sees the old one).
  EXPECT_EQ(ftp_.Connect(kUser, kPassword, "127.0.0.1", peer_->Port()), 0);
  EXPECT_EQ(ftp_.Dirlist("", list), 0);
}

TEST_F(FtpServerTest, PasswordNeverReachesLogOrTrace) {
  StartServer();
  testing::internal::CaptureStderr();
  Login();
  std::vector<CKDXFtp::FILE_INFO> list;
  EXPECT_EQ(ftp_.Dirlist("", list), 0);
  EXPECT_EQ(ftp_.Download("missing.txt", Local("m").c_str(), 0), 78);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("PASS "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("S3cr"), std::string::npos) << trace;
  std::string log = qvtest::ReadFile(install_.temp() + "/qv_gov.log");
  EXPECT_NE(log.find("CKDXFtp::Download> <\"errMsg:"), std::string::npos) << log;
  EXPECT_EQ(log.find("S3cr"), std::string::npos) << log;
}

TEST_F(FtpServerTest, MissingRemoteFileKeepsTheLocalCopy) {
  StartServer();
  Login();
  qvtest::WriteFile(Local("keep.txt"), "precious");
  for (int resume : {0, 1}) {
    SCOPED_TRACE(resume);
    EXPECT_EQ(ftp_.Download("no such.txt", Local("keep.txt").c_str(), resume), 78);
    EXPECT_EQ(KDX_GetLastError(), 78);
    EXPECT_EQ(qvtest::ReadFile(Local("keep.txt")), "precious");
  }
  // No temporary file stays behind.
  EXPECT_EQ(qvtest::RunCommand("ls -A '" + install_.path() + "' | grep -c keep"), "1\n");
}

TEST_F(FtpServerTest, DownloadOverwritesOrResumesFromTheLocalSize) {
  StartServer();
  Login();
  const std::string data = qvtest::RandomBytes(5000, 5000u);
  qvtest::WriteFile(peer_->Path("f.bin"), data);

  qvtest::WriteFile(Local("over.bin"), std::string(9000, 'x'));  // longer than the remote file
  ASSERT_EQ(ftp_.Download("f.bin", Local("over.bin").c_str(), 0), 0);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(Local("over.bin")), data));

  qvtest::WriteFile(Local("part.bin"), data.substr(0, 1000));
  ASSERT_EQ(ftp_.Download("f.bin", Local("part.bin").c_str(), 1), 0);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(Local("part.bin")), data));
  EXPECT_EQ(CountPrefix(peer_->Commands(), "REST 1000"), 1u);
}

TEST_F(FtpServerTest, ResumeNeverAppendsThroughAnEntryPlantedInASharedFolder) {
  // A download that waited on a FIFO would never return: the alarm ends the test process instead.
  ::alarm(30);
  StartServer();
  Login();
  const std::string data = qvtest::RandomBytes(5000, 5001u);
  qvtest::WriteFile(peer_->Path("f.bin"), data);
  qvtest::SharedDir shared;
  const std::string victim = Local("victim");
  qvtest::WriteFile(victim, "victim");
  const std::string nowhere = Local("made-through-a-link");
  const bool secondUser = qvtest::CanActAsSecondUser();
  struct Case {
    const char* why;
    qvtest::Shape shape;
  };
  const Case cases[] = {
      {"a link to a victim file", qvtest::Shape::kLinkToVictim},
      {"a dangling link", qvtest::Shape::kDanglingLink},
      {"a FIFO", qvtest::Shape::kFifo},
      {"another user's file", qvtest::Shape::kForeignFile},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.shape == qvtest::Shape::kForeignFile && !secondUser) continue;
    const std::string target = shared / ("target" + std::to_string(n++));
    // Planted by the second user when the test can act as one, else by the test itself.
    ASSERT_TRUE(qvtest::Plant(c.shape, target, victim, nowhere, secondUser)) << target;
    const size_t restsBefore = CountPrefix(peer_->Commands(), "REST");
    // The planted entry is replaced by a whole download, never appended to.
    ASSERT_EQ(ftp_.Download("f.bin", target.c_str(), 1), 0);
    EXPECT_EQ(CountPrefix(peer_->Commands(), "REST"), restsBefore);
    struct stat st;
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(SameBytes(qvtest::ReadFile(target), data));
  }
  EXPECT_EQ(qvtest::ReadFile(victim), "victim");
  EXPECT_FALSE(qvtest::PathExists(nowhere));
  // Control: the user's own partial file in the same folder is resumed.
  const std::string own = shared / "own.bin";
  qvtest::WriteFile(own, data.substr(0, 1000));
  ASSERT_EQ(ftp_.Download("f.bin", own.c_str(), 1), 0);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(own), data));
  EXPECT_EQ(CountPrefix(peer_->Commands(), "REST 1000"), 1u);
  ::alarm(0);
}

TEST_F(FtpServerTest, CutDownloadResumesAndNeverWipesAnExistingCopy) {
  StartServer({"--cut-download", "70000", "--cuts", "2"});
  Login();
  const std::string data = qvtest::RandomBytes(250000, 250000u);
  qvtest::WriteFile(peer_->Path("big.bin"), data);

  qvtest::WriteFile(Local("old.bin"), "old copy");
  EXPECT_EQ(ftp_.Download("big.bin", Local("old.bin").c_str(), 0), 18);
  EXPECT_EQ(qvtest::ReadFile(Local("old.bin")), "old copy");
  EXPECT_EQ(qvtest::RunCommand("ls -A '" + install_.path() + "' | grep -c old"), "1\n");  // no temporary file left

  EXPECT_EQ(ftp_.Download("big.bin", Local("new.bin").c_str(), 1), 18);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(Local("new.bin")), data.substr(0, 70000)));
  ASSERT_EQ(ftp_.Download("big.bin", Local("new.bin").c_str(), 1), 0);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(Local("new.bin")), data));
}

TEST_F(FtpServerTest, CutUploadIsRetriedFromTheRemoteSizeOrFromTheStart) {
  const std::string data = qvtest::RandomBytes(400000, 400000u);
  qvtest::WriteFile(Local("up.bin"), data);
  struct Case {
    int resume;
    size_t stores;
    size_t sizes;
    size_t appends;
  } cases[] = {
      {1, 1, 1, 1},  // the second attempt asks for the partial file's size and appends the rest
      {0, 2, 0, 0},  // every attempt writes the whole file again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resume);
    StartServer({"--cut-upload", "100000"}, "server" + std::to_string(c.resume));
    Login();
    testing::internal::CaptureStdout();
    int result = ftp_.Upload("sub/up.bin", Local("up.bin").c_str(), c.resume);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    EXPECT_EQ(printed, "");  // the size query's answer is not printed
    EXPECT_TRUE(SameBytes(qvtest::ReadFile(peer_->Path("sub/up.bin")), data));
    std::vector<std::string> commands = peer_->Commands();
    EXPECT_EQ(CountPrefix(commands, "STOR"), c.stores);
    EXPECT_EQ(CountPrefix(commands, "SIZE"), c.sizes);
    EXPECT_EQ(CountPrefix(commands, "APPE"), c.appends);
  }
}

TEST_F(FtpServerTest, UploadGivesUpAfterThreeAttempts) {
  StartServer({"--cut-upload", "50000", "--cuts", "5"});
  Login();
  qvtest::WriteFile(Local("up.bin"), qvtest::RandomBytes(200000, 200000u));
  int result = ftp_.Upload("x.bin", Local("up.bin").c_str(), 1);
  EXPECT_TRUE(qv::network::IsRetryableUploadFailure(result)) << result;
  EXPECT_EQ(KDX_GetLastError(), result);
  std::vector<std::string> commands = peer_->Commands();
  EXPECT_EQ(CountPrefix(commands, "STOR") + CountPrefix(commands, "APPE"), 3u);
}

TEST_F(FtpServerTest, RefusedUploadAndLocalFailuresAreNotRetried) {
  StartServer();
  ASSERT_EQ(ftp_.Connect("reader", kPassword, "127.0.0.1", peer_->Port()), 0);
  qvtest::WriteFile(Local("up.bin"), "data");
  EXPECT_EQ(ftp_.Upload("ro.bin", Local("up.bin").c_str(), 1), 25);
  EXPECT_EQ(CountPrefix(peer_->Commands(), "STOR"), 1u);
  EXPECT_FALSE(qvtest::PathExists(peer_->Path("ro.bin")));

  EXPECT_EQ(ftp_.Upload("x", Local("absent.bin").c_str(), 0), 10043);
  EXPECT_EQ(ftp_.Upload("x", install_.path().c_str(), 0), 10021);  // a folder, not a file
  EXPECT_EQ(ftp_.Download("x", (Local("up.bin") + "/below").c_str(), 0), 10011);
}

struct ProgressLog {
  static std::vector<std::vector<long long>> calls;
  static long long cancelAfter;
  static bool Record(long long dltotal, long long dlnow, long long ultotal, long long ulnow) {
    calls.push_back({dltotal, dlnow, ultotal, ulnow});
    return cancelAfter < 0 || dlnow + ulnow < cancelAfter;
  }
};
std::vector<std::vector<long long>> ProgressLog::calls;
long long ProgressLog::cancelAfter = -1;

TEST_F(FtpServerTest, ProgressFollowsTransfersAndCanCancelThem) {
  StartServer();
  Login();
  const std::string data = qvtest::RandomBytes(2000000, 2000000u);
  qvtest::WriteFile(Local("up.bin"), data);
  ftp_.SetProgressCallback(ProgressLog::Record);

  ASSERT_EQ(ftp_.Upload("p.bin", Local("up.bin").c_str(), 0), 0);
  ASSERT_FALSE(ProgressLog::calls.empty());
  EXPECT_EQ(ProgressLog::calls.back()[2], static_cast<long long>(data.size()));
  EXPECT_EQ(ProgressLog::calls.back()[3], static_cast<long long>(data.size()));

  ProgressLog::calls.clear();
  ASSERT_EQ(ftp_.Download("p.bin", Local("down.bin").c_str(), 0), 0);
  ASSERT_FALSE(ProgressLog::calls.empty());
  EXPECT_EQ(ProgressLog::calls.back()[1], static_cast<long long>(data.size()));
  for (size_t i = 1; i < ProgressLog::calls.size(); ++i) {
    EXPECT_LE(ProgressLog::calls[i - 1][1], ProgressLog::calls[i][1]);
  }

  // A cancel ends the transfer with 42 and is not retried; the old local copy stays.
  ProgressLog::cancelAfter = 1;
  size_t stores = CountPrefix(peer_->Commands(), "STOR");
  EXPECT_EQ(ftp_.Upload("c.bin", Local("up.bin").c_str(), 1), 42);
  EXPECT_EQ(KDX_GetLastError(), 42);
  EXPECT_EQ(CountPrefix(peer_->Commands(), "STOR"), stores + 1);
  EXPECT_EQ(ftp_.Download("p.bin", Local("down.bin").c_str(), 0), 42);
  EXPECT_TRUE(SameBytes(qvtest::ReadFile(Local("down.bin")), data));
  EXPECT_EQ(qvtest::RunCommand("ls -A '" + install_.path() + "' | grep -c down"), "1\n");
}

TEST_F(FtpServerTest, CopiesHaveTheirOwnHandle) {
  StartServer();
  std::vector<CKDXFtp::FILE_INFO> list;
  qvtest::WriteFile(peer_->Path("a.txt"), "a");
  auto original = std::make_unique<CKDXFtp>();
  ASSERT_EQ(original->Connect(kUser, kPassword, "127.0.0.1", peer_->Port()), 0);
  CKDXFtp copy(*original);
  CKDXFtp assigned;
  assigned = *original;
  original.reset();  // the copies must not use or free its handle
  ASSERT_EQ(copy.Dirlist("", list), 0);
  EXPECT_EQ(list.size(), 1u);
  ASSERT_EQ(assigned.Dirlist("", list), 0);
  EXPECT_EQ(list.size(), 1u);
  copy.Close();
  EXPECT_EQ(copy.Dirlist("", list), 10046);
  EXPECT_EQ(assigned.Dirlist("", list), 0);
  CKDXFtp& same = assigned;
  assigned = same;  // assigning a client to itself keeps its handle
  EXPECT_EQ(assigned.Dirlist("", list), 0);
  CKDXFtp unconnected;
  CKDXFtp copyOfUnconnected(unconnected);
  EXPECT_EQ(copyOfUnconnected.Dirlist("", list), 10046);
  assigned = unconnected;
  EXPECT_EQ(assigned.Dirlist("", list), 10046);
}

}  // namespace
