// Tests of URL completion: the joining rules and the "IsHttps" switch from a private user file.
#include <string>

#include <gtest/gtest.h>

#include "network/url_completion.h"
#include "qvutils/http.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

TEST(UrlCompletion, JoinsSchemeServerPortAndPath) {
  struct Case {
    std::string path, server, port;
    int isHttps;
    std::string url;
    const char* why;
  } cases[] = {
      {"/api/x", "h", "8443", 1, "https://h:8443/api/x", "IsHttps 1"},
      {"/api/x", "h", "8443", 0, "http://h:8443/api/x", "IsHttps 0"},
      {"/api/x", "h", "8443", 2, "http://h:8443/api/x", "only 1 selects https"},
      {"https://a/b", "h", "1", 0, "https://a/b", "already a URL"},
      {"httpfoo", "h", "1", 0, "httpfoo", "any path beginning with http"},
      {"HTTP://a/b", "h", "1", 0, "http://h:1HTTP://a/b", "the test is case-sensitive"},
      {"/x", "h", "", 0, "http://h:/x", "an empty port still gets its colon"},
      {"x", "h", "80", 0, "http://h:80x", "no slash is added"},
      {"", "h", "80", 1, "https://h:80", "empty path"},
      {"/x", "https://h", "443", 0, "https://h:443/x", "a server with its own scheme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(qv::CompleteUrl(c.path, c.server, c.port, c.isHttps), c.url);
  }
}

TEST(UrlCompletion, TakesTheSchemeFromTheConfiguration) {
  qvtest::PrivateInstall profile;
  EXPECT_EQ(CKDXHttp::GetCompleteUrl("/a", "h", "1", false), "http://h:1/a");  // no setting
  ASSERT_TRUE(profile.PutUserFile("[SERVER]\nIsHttps=1\n"));
  EXPECT_EQ(CKDXHttp::GetCompleteUrl("/a", "h", "1", false), "https://h:1/a");
  EXPECT_EQ(CKDXHttp::GetCompleteUrl("/a", "h", "1", true), "https://h:1/a");
  EXPECT_EQ(CKDXHttp::GetCompleteUrl("http://x/a", "h", "1", false), "http://x/a");
}

}  // namespace
