// Tests of the deployment key files: read once beside the library, absent files warned once.
#include "runtime/deployment_keys.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QVUtils.h"
#include "support/library_copy.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::DeploymentKey;
using qv::DeploymentKeyBytes;

void PutKeyFile(const std::string& name, const std::string& bytes, unsigned mode) {
  const std::string path = qvtest::LibraryCopyDir() + name;
  fs::create_directories(fs::path(path).parent_path());
  qvtest::WriteFile(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::vector<std::string> WarningLines(const std::string& logPath) {
  std::vector<std::string> lines;
  if (!qvtest::PathExists(logPath)) return lines;
  std::string text = qvtest::ReadFile(logPath);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find("[warning]") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(DeploymentKeys, ReadsEachFileOnceAndWarnsOncePerAbsentFile) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  profile.Put("QuorvaneV5.ini", "[log]\nloglevel=0\nfrushlevel=0\n");
  const std::string privateKey = "\x30\x82\x01\x02" + std::string(200, '\x5a');
  PutKeyFile("keys/default_private_key.der", privateKey, 0600);
  // Readable but writable by the group: counts as absent, its bytes never reach the log.
  PutKeyFile("keys/config_key_block.bin", std::string(256, 'S'), 0620);
  // keys/web_token_key_block.bin is missing.

  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(4);
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &DeploymentKeyBytes(DeploymentKey::kDefaultPrivateKey); });
  }
  for (auto& t : threads) t.join();
  for (const std::string* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(*seen[0], privateKey);

  // Later changes to the files are not seen: each is read once per process.
  PutKeyFile("keys/default_private_key.der", "changed", 0600);
  EXPECT_EQ(DeploymentKeyBytes(DeploymentKey::kDefaultPrivateKey), privateKey);

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(DeploymentKeyBytes(DeploymentKey::kConfigKeyBlock), "");
    EXPECT_EQ(DeploymentKeyBytes(DeploymentKey::kWebTokenKeyBlock), "");
  }

  std::vector<std::string> warnings = WarningLines(profile.temp() + "/qv_gov.log");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("keys/config_key_block.bin"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("writable by group or others"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("SSSS"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("keys/web_token_key_block.bin"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[1].find("missing"), std::string::npos) << warnings[1];
}

TEST(DeploymentKeys, KeyBlockOfTheRightSizeIsRead) {
  QVTEST_RUN_BESIDE_LIBRARY_COPY();
  qvtest::PrivateInstall profile;
  std::string block;
  for (int i = 0; i < 256; ++i) block.push_back(static_cast<char>(i));
  PutKeyFile("keys/web_token_key_block.bin", block, 0400);
  EXPECT_EQ(DeploymentKeyBytes(DeploymentKey::kWebTokenKeyBlock), block);
  EXPECT_EQ(DeploymentKeyBytes(DeploymentKey::kDefaultPrivateKey), "");
}

// The file rules without the cache: one case per reason a file counts as absent.
TEST(DeploymentKeys, FileRules) {
  qvtest::TempDir dir;
  const std::string file = dir / "key.bin";
  struct Case {
    const char* reason;
    std::string bytes;  // written to file unless empty
    unsigned mode;
    size_t expectedSize;
    int status;
  };
  const std::vector<Case> cases = {
      {"private file of any size", "abc", 0600, 0, 0},
      {"read-only for everyone", "abc", 0444, 0, 0},
      {"exact size", std::string(256, 'k'), 0600, 256, 0},
      {"short block", std::string(255, 'k'), 0600, 256, EMSGSIZE},
      {"long block", std::string(257, 'k'), 0600, 256, EMSGSIZE},
      {"empty file", "", 0600, 0, EMSGSIZE},
      {"writable by group", "abc", 0660, 0, EPERM},
      {"writable by others", "abc", 0602, 0, EPERM},
      {"over the size limit", std::string(301, 'k'), 0600, 0, EFBIG},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.reason);
    // A file of its own per case: only root could write over the read-only one of a case before.
    const std::string caseFile = dir / ("key" + std::to_string(i) + ".bin");
    qvtest::WriteFile(caseFile, c.bytes);
    ASSERT_EQ(::chmod(caseFile.c_str(), c.mode), 0);
    qv::detail::KeyFileResult r = qv::detail::ReadDeploymentKeyFile(caseFile, c.expectedSize, 300);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes, c.status == 0 ? c.bytes : "");
  }
  EXPECT_EQ(qv::detail::ReadDeploymentKeyFile(dir / "missing", 0, 64).status, ENOENT);
  EXPECT_EQ(qv::detail::ReadDeploymentKeyFile(dir.path(), 0, 64).status, EISDIR);
  qvtest::WriteFile(file, "abc");
  EXPECT_EQ(qv::detail::ReadDeploymentKeyFile(file + "/below", 0, 64).status, ENOTDIR);
  EXPECT_EQ(qv::detail::ReadDeploymentKeyFile("/dev/null", 0, 64).status, EINVAL);
}

}  // namespace
