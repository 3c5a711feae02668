// Tests of the gateway header builders: exact line sets, HMAC values from the openssl command, and
// the configuration switches read from a private user file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/gateway_headers.h"
#include "platform/folders.h"
#include "qvutils/http.h"
#include "qvutils/json.h"
#include "support/hmac_oracle.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The "httpHead" lines of a header JSON text; fails the test when the text is not one.
Lines HeadLines(const std::string& headerJson) {
  Json::Value root;
  CKDX_JsonReader reader;
  EXPECT_TRUE(reader.parse(headerJson, root)) << headerJson;
  Lines lines;
  EXPECT_TRUE(root.isObject() && root.size() == 1 && root["httpHead"].isArray()) << headerJson;
  for (const Json::Value& line : root["httpHead"]) lines.push_back(line.asString());
  return lines;
}

TEST(HeaderJson, IsCompactWithOneMember) {
  EXPECT_EQ(CKDXHttp::GetRQ7305Head("application/json"),
            "{\"httpHead\":[\"Content-Type: application/json\"]}");
  EXPECT_EQ(qv::HeaderJson({}), "{\"httpHead\":[]}");
  // A long token is never cut.
  std::string token(5000, 't');
  EXPECT_EQ(HeadLines(CKDXHttp::GetBIDHeadToken(token)), Lines{"X-Zavro-WPX-token: " + token});
}

TEST(ProjectGatewayHead, SignsTheUtf8DataAndProvesTheTokenOverTheRawData) {
  qvtest::TempDir dir;
  const int64_t now = 1700000000123;
  const std::string stamp = "1699999995123";  // five seconds behind the clock
  struct Case {
    std::string data;
    std::string utf8;  // the data as the signature line signs it
    std::string flat;  // the data as the token proof signs it
    const char* why;
  } cases[] = {
      {"{\"a\":1}", "{\"a\":1}", "{\"a\":1}", "ASCII"},
      {"a\r\nb\nc\r", "a\r\nb\nc\r", "abc", "line ends: signed, then removed for the proof"},
      {"\xb1\xa8\r\n", "\xe6\x8a\xa5\r\n", "\xb1\xa8", "code page 936: UTF-8 signed, raw proved"},
      {"", "", "", "empty data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string signature = qvtest::OpensslHmacSha256(dir, "sec", c.utf8, false);
    std::string proof = qvtest::OpensslHmacSha256(dir, stamp, c.flat, true);
    EXPECT_EQ(qv::ProjectGatewayLines("p1", "sec", c.data, "tok", 0, now),
              (Lines{"X-quorvane-mode: package", "X-quorvane-signature-algorithm: hmac-sha256",
                     "X-quorvane-project-id: p1", "X-quorvane-signature: " + signature,
                     "Authorization: bearer tok", "requestTimeStamp: " + stamp, "token: " + proof}));
    EXPECT_EQ(qv::ProjectGatewayLines("", "sec", c.data, "", 1, now),
              (Lines{"X-quorvane-mode: package", "X-quorvane-signature-algorithm: hmac-sha256",
                     "appId: ", "signature: " + signature}));
  }
  // Only the value 1 selects the short names.
  EXPECT_EQ(qv::ProjectGatewayLines("p", "s", "d", "", 2, now)[2], "X-quorvane-project-id: p");
}

TEST(ProjectGatewayHead, ReadsTheShortNameSwitchAndTheClock) {
  qvtest::PrivateInstall profile;
  ASSERT_TRUE(profile.PutUserFile("[QVPrintCtrl]\nuseSTHeader=1\n"));
  int64_t before = qv::platform::NowMilliseconds();
  Lines lines = HeadLines(CKDXHttp::GenKorvaDexHttpHead("p1", "sec", "data", "tok"));
  int64_t after = qv::platform::NowMilliseconds();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "appId: p1");
  EXPECT_EQ(lines[3].rfind("signature: ", 0), 0u);
  ASSERT_EQ(lines[5].rfind("requestTimeStamp: ", 0), 0u);
  int64_t stamp = std::stoll(lines[5].substr(18));
  EXPECT_GE(stamp, before - 5000);
  EXPECT_LE(stamp, after - 5000);

  ASSERT_TRUE(profile.PutUserFile("[QVPrintCtrl]\nuseSTHeader=0\n"));
  EXPECT_EQ(HeadLines(CKDXHttp::GenKorvaDexHttpHead("p1", "sec", "data", "")).size(), 4u);
  EXPECT_EQ(HeadLines(CKDXHttp::GenKorvaDexHttpHead("p1", "sec", "data", ""))[2],
            "X-quorvane-project-id: p1");
}

TEST(OpenPlatformHead, TokenModeOnlyForTheExactWord) {
  struct Case {
    std::string mode;
    int group;
    Lines lines;
  } cases[] = {
      {"token", 0, {"X-Zavro-Open-App-Id: a", "X-Zavro-Open-Token: t"}},
      {"token", 3,
       {"X-Zavro-Open-App-Id: a", "X-Zavro-Open-Token: t", "x-zavro-service-group:tzjnrnf-u0zntl"}},
      {"Token", 1, {"X-Zavro-Open-App-Id: a", "X-Zavro-Open-Auth-Mode: simple"}},
      {"token ", 1, {"X-Zavro-Open-App-Id: a", "X-Zavro-Open-Auth-Mode: simple"}},
      {"", 0, {"X-Zavro-Open-App-Id: a", "X-Zavro-Open-Auth-Mode: simple"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.mode + "' group " + std::to_string(c.group));
    EXPECT_EQ(qv::OpenPlatformLines("a", c.mode, "t", c.group), c.lines);
  }
}

TEST(OpenPlatformHead, ReadsTheGroupSwitch) {
  qvtest::PrivateInstall profile;
  ASSERT_TRUE(profile.PutUserFile("[Quillet]\nuseGroupHead=1\n"));
  EXPECT_EQ(HeadLines(CKDXHttp::GenStelvarinHttpHead("a", "x", "token", "t", "y")).size(), 3u);
  EXPECT_EQ(HeadLines(CKDXHttp::GenStelvarinHttpHead("a", "x", "simple", "t", "y")).size(), 2u);
  EXPECT_EQ(HeadLines(CKDXHttp::GenStelvarinHttpHeadEx("a", "s", "acc", {}, "ct")).back(),
            "x-zavro-service-group:kfawqiNvikOjstl");
}

TEST(SignatureModeHead, OwnLinesWinOverCallerLinesOfTheSameName) {
  const Lines own = {"X-Zavro-Open-Auth-Mode:Signature", "X-Zavro-Open-Ca-Timestamp:1234",
                     "X-Zavro-Open-Ca-Signature:sig",    "Accept:application/json",
                     "X-Zavro-Open-App-Id:app",          "Content-Type:text/plain",
                     "Content-MD5:"};
  EXPECT_EQ(qv::SignatureModeLines("app", "sig", "application/json", {}, "text/plain", 1234, 0),
            own);

  struct Case {
    std::string line;
    bool kept;
    const char* why;
  } cases[] = {
      {"Accept: text/html", false, "same name"},
      {"Content-Type : x", false, "blanks around the name are removed"},
      {" Content-MD5: abc", false, "a caller's Content-MD5 value never replaces the empty one"},
      {":X-Zavro-Open-App-Id:other", false, "leading colons do not count"},
      {"", false, "empty line"},
      {":::", false, "colons only"},
      {"accept: text/html", true, "names are case-sensitive"},
      {"\tAccept: x", true, "tabs stay in the name"},
      {"x-zavro-service-group:other", true, "the service-group name is not reserved"},
      {"X-Trace: a:b", true, "another name, kept unchanged"},
      {"NoColon", true, "a line without a colon is its own name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Lines expected = own;
    if (c.kept) expected.push_back(c.line);
    EXPECT_EQ(
        qv::SignatureModeLines("app", "sig", "application/json", {c.line}, "text/plain", 1234, 0),
        expected);
  }
  // Several caller lines keep their order behind the group line.
  Lines mixed = qv::SignatureModeLines("app", "sig", "application/json",
                                       {"B: 2", "Accept: no", "A: 1"}, "text/plain", 1234, 1);
  ASSERT_EQ(mixed.size(), 10u);
  EXPECT_EQ(Lines(mixed.begin() + 7, mixed.end()),
            (Lines{"x-zavro-service-group:kfawqiNvikOjstl", "B: 2", "A: 1"}));
}

TEST(SignatureModeHead, SignsThePathBehindThePrefix) {
  struct Case {
    std::string url, prefix, path;
    const char* why;
  } cases[] = {
      {"http://gw.example:8443/api/sign?x=1", "gw.example:8443", "/api/sign?x=1", "behind the port"},
      {"http://gw.example:8443/api/sign", "", "http://gw.example:8443/api/sign", "empty prefix"},
      {"https://other:1/a/b?q=1#frag", "gw.example:8443", "/a/b?q=1", "prefix missing: the path"},
      {"https://other:1", "gw:1", "", "prefix missing and no path"},
      {"/relative?x", "gw:1", "/relative?x", "prefix missing, no scheme: a path already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::SignedPath(c.url, c.prefix), c.path);
  }

  qvtest::PrivateInstall profile;
  Lines lines = HeadLines(CKDXHttp::GetSignatureHead(
      HTTP_POST, "http://gw:80/api/sign", "gw:80", "app", "s3cret", {"X-Extra: 1", "Accept: x"},
      "application/json"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], "X-Zavro-Open-Ca-Signature:DjOjr9sdtb9f5egZZ5cSlf9w7iGGDs1MrGRwyciynck=");
  EXPECT_EQ(lines[3], "Accept:application/json");
  EXPECT_EQ(lines[4], "X-Zavro-Open-App-Id:app");
  EXPECT_EQ(lines[5], "Content-Type:application/json");
  EXPECT_EQ(lines[7], "X-Extra: 1");
}

}  // namespace
