// Proxy selection: URL parts, system proxy lists, and requests through real proxies on 127.0.0.1.
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "network/peers.h"
#include "network/proxy.h"
#include "platform/system_proxy.h"
#include "qvutils/byte_text.h"
#include "qvutils/cipher.h"
#include "qvutils/http.h"
#include "support/private_install.h"

namespace {

using qv::network::ParseUrl;
using qv::network::UrlParts;
using qv::platform::SystemProxySettings;

TEST(ProxyUrlParts, HostPortPathAndQuery) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
    const char* lastSegment;
  };
  const Case cases[] = {
      {"http://example.test:8443/a/b.txt?x=1", "example.test", 8443, "/a/b.txt", "b.txt"},
      {"HTTPS://example.test", "example.test", 80, "", ""},
      {"https://user:pw@example.test:99/p", "example.test", 99, "/p", "p"},
      {"http://[::1]:8080/v6", "[::1]", 8080, "/v6", "v6"},
      {"http://[fe80::1]/v6", "[fe80::1]", 80, "/v6", "v6"},
      {"ftp://example.test/", "", 80, "", ""},
      {"htt", "", 80, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlParts parts;
    ParseUrl(c.url, parts, false);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.lastSegment, c.lastSegment);
  }
  UrlParts parts;
  ParseUrl("http://127.0.0.1/x?a=1&b&a=2&c=x=y", parts);
  EXPECT_EQ(parts.query, "a=1&b&a=2&c=x=y");
  EXPECT_EQ(parts.urlWithoutQuery, "http://127.0.0.1/x");
  EXPECT_EQ(parts.scheme, "http");
  EXPECT_EQ(parts.queryValues, (std::map<std::string, std::string>{{"a", "2"}, {"c", "x=y"}}));
  EXPECT_EQ(parts.addresses, std::vector<std::string>{"127.0.0.1"});
}

TEST(ProxySystemList, EntriesTypesAndBypass) {
  struct Case {
    const char* list;
    const char* bypass;
    const char* target;
    int type;
    const char* proxy;
  };
  const Case cases[] = {
      {"http=p1:80;https=p2:443", "", "h", 1, "p2:443"},
      {"http=p1:80", "", "h", 1, "p1:80"},
      {"socks=p3:1080", "", "h", 5, "p3:1080"},
      {"ftp=p4:21", "", "h", 1, "ftp=p4:21"},
      {"p5:8080", "", "h", 1, "p5:8080"},
      {"", "", "h", 0, "before"},
      {"http=p1:80", "*", "h", -1, "before"},
      {"http=p1:80", "other.test, .example.test", "www.example.test", -1, "before"},
      {"http=p1:80", "example.test", "badexample.test", 1, "p1:80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SystemProxySettings settings;
    settings.readable = true;
    settings.staticList = c.list;
    settings.bypass = c.bypass;
    std::string proxy = "before";
    EXPECT_EQ(qv::network::SelectSystemProxy(settings, c.target, proxy), c.type);
    EXPECT_EQ(proxy, c.proxy);
  }
  std::string out = "kept";
  EXPECT_FALSE(qv::network::ExtractProxyEntry("http=a;b", out, "https="));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(qv::network::ExtractProxyEntry("https=;x", out, "https="));
  EXPECT_EQ(out, ";x");  // the ';' is looked for from the value's second character on
}

TEST(ProxySystemList, EnvironmentIsTheSystemSetting) {
  ::setenv("https_proxy", "http://s:1", 1);
  ::setenv("http_proxy", "http://p:2", 1);
  ::setenv("ALL_PROXY", "socks5://q:3", 1);
  ::setenv("no_proxy", "localhost", 1);
  SystemProxySettings settings = qv::platform::ReadEnvironmentProxySettings();
  EXPECT_TRUE(settings.readable);
  EXPECT_EQ(settings.staticList, "https=http://s:1;http=http://p:2;socks=socks5://q:3");
  EXPECT_EQ(settings.bypass, "localhost");
  std::string proxy;
  EXPECT_EQ(qv::network::GetIEProxy(L"localhost", proxy), -1);
  EXPECT_EQ(qv::network::GetIEProxy(L"example.test", proxy), 1);
  EXPECT_EQ(proxy, "http://s:1");
  EXPECT_EQ(qv::network::MaskProxyAddress("http://u:p@h:1"), "http://***@h:1");
}

// A fabricated system setting for the requests below.
std::string g_systemList;
SystemProxySettings FakeSystemProxy() {
  SystemProxySettings settings;
  settings.readable = true;
  settings.staticList = g_systemList;
  return settings;
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Handle("/via", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("via:" + request.get_header_value("Via"), "text/plain");
    });
    server_.Start();
    qv::platform::SetSystemProxyReader(FakeSystemProxy);
  }
  void TearDown() override { qv::platform::SetSystemProxyReader(nullptr); }

  void Configure(const std::string& lines) {
    ASSERT_TRUE(install_.PutUserFile("[proxy]\n" + lines));
  }
  // The target, seen by the proxy under a name that is not the one of the request, so that a
  // request sent direct is told apart from one through the proxy.
  std::string Target(const std::string& path) { return server_.Url(path); }

  qvtest::PrivateInstall install_;
  CKDXHttp http_;
  qvtest::TestServer server_;
};

TEST_F(ProxyTest, OffMeansDirect) {
  Configure("useProxy=0\nproxyAddr=127.0.0.1:1\n");
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(result.text, "via:");
}

TEST_F(ProxyTest, LogsTheChoiceWithoutCredentialsAndThenTheSwitch) {
  const std::string log = install_.temp() + "/qv_gov.log";
  Configure("useProxy=0\n");
  ASSERT_TRUE(install_.PutUserFile("[log]\nloglevel=1\nfrushlevel=1\n[proxy]\nuseProxy=0\n"));
  qv::network::ProxyChoice choice;
  qv::ConfigSnapshot proxyOff;
  EXPECT_FALSE(qv::network::ChooseProxy(proxyOff, Target("/via"), &choice));
  std::string off = qvtest::ReadFile(log);
  EXPECT_NE(off.find("useProxy:0"), std::string::npos) << off;
  EXPECT_EQ(off.find("proxyType:"), std::string::npos) << off;

  qvtest::WriteFile(install_.appData() + "/QVClient/QuorvaneV5_User.ini",
                    "[log]\nloglevel=1\nfrushlevel=1\n[proxy]\nuseProxy=1\nproxyType=0\n"
                    "proxyAddr=http://alice:pw0rd@127.0.0.1:1\n");
  qv::ConfigSnapshot proxyOn;
  ASSERT_TRUE(qv::network::ChooseProxy(proxyOn, Target("/via"), &choice));
  std::string on = qvtest::ReadFile(log).substr(off.size());
  size_t type = on.find("proxyType:0, proxyAddr:http://***********@127.0.0.1:1, host:127.0.0.1");
  EXPECT_NE(type, std::string::npos) << on;
  EXPECT_GT(on.find("useProxy:1"), type) << on;
  EXPECT_EQ(on.find("pw0rd"), std::string::npos) << on;
}

TEST_F(ProxyTest, HostEntryWinsAndAnEmptyOneMeansDirect) {
  Configure("useProxy=1\nproxyType=0\n127.0.0.1=\nproxyAddr=127.0.0.1:1\n");
  g_systemList = "127.0.0.1:1";
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(result.text, "via:");
}

TEST_F(ProxyTest, TinyproxyWithBasicAuthenticationForHttpAndHttps) {
  qvtest::HttpProxyPeer proxy(install_.path(), "puser", "ppass");
  if (!proxy.started) GTEST_SKIP() << "tinyproxy could not start here";
  std::string address = "http://puser:ppass@127.0.0.1:" + std::to_string(proxy.port);

  // Through the system setting (no configured address).
  Configure("useProxy=1\n");
  g_systemList = "http=" + address;
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
  EXPECT_NE(result.text.find("tinyproxy"), std::string::npos) << result.text;

  // Configured without credentials: the proxy refuses.
  Configure("useProxy=1\nproxyType=0\nproxyAddr=127.0.0.1:" + std::to_string(proxy.port) + "\n");
  QVReqResult refused;
  EXPECT_EQ(CKDXHttp::Get(Target("/via"), "", "", &refused, REQUEST_PLAIN, nullptr), 407);

  // https goes through a CONNECT tunnel, the certificate still checked end to end.
  qvtest::TestCertificates certificates(install_.path());
  qvtest::TestServer secure(certificates);
  secure.Handle("/via", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("tls via:" + request.get_header_value("Via"), "text/plain");
  });
  secure.Start();
  ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  Configure("useProxy=1\nproxyType=0\nproxyAddr=" + address + "\n");
  QVReqResult tunnelled;
  ASSERT_EQ(CKDXHttp::Get(secure.Url("/via"), "", "", &tunnelled, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(tunnelled.text, "tls via:");  // the proxy only saw CONNECT
}

// Two proxies, each with its own user: an https request tunnels through the proxy it is
// configured with, and a kept tunnel is reused only by requests with the same proxy address and
// credentials.
TEST_F(ProxyTest, TwoProxiesWithTheirOwnCredentialsNeverShareAConnection) {
  for (const std::string& folder : {install_ / "a", install_ / "b"}) {
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directory(folder, ec)) << folder << ": " << ec.message();
  }
  qvtest::HttpProxyPeer first(install_ / "a", "auser", "apass");
  qvtest::HttpProxyPeer second(install_ / "b", "buser", "bpass");
  if (!first.started || !second.started) GTEST_SKIP() << "tinyproxy could not start here";
  qvtest::TestCertificates certificates(install_.path());
  qvtest::TestServer secure(certificates);
  secure.server().set_keep_alive_max_count(1000);
  secure.Handle("/via", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("tls", "text/plain");
  });
  secure.Start();
  ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  auto through = [&](const qvtest::HttpProxyPeer& proxy, const std::string& credentials) {
    Configure("useProxy=1\nproxyType=0\nproxyAddr=http://" + credentials + "@127.0.0.1:" +
              std::to_string(proxy.port) + "\n");
    QVReqResult result;
    return CKDXHttp::Get(secure.Url("/via"), "", "", &result, REQUEST_PLAIN, nullptr);
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(through(first, "auser:apass"), 0);
    EXPECT_EQ(through(second, "buser:bpass"), 0);
  }
  EXPECT_EQ(secure.Connections(), 2);  // one tunnel through each proxy, each reused
  // The first proxy with the second one's credentials gets no tunnel of the first's: the proxy
  // is asked anew and refuses.
  EXPECT_NE(through(first, "buser:bpass"), 0);
  EXPECT_NE(through(second, "buser:wrong"), 0);
  EXPECT_EQ(secure.Connections(), 2);
  EXPECT_EQ(secure.Requests().size(), 6u);
}

// libcurl reads the proxy variables as ever; its note on the variable never shows the password,
// with or without a scheme in the value.
TEST_F(ProxyTest, ProxyVariablePasswordNeverReachesTheTrace) {
  qvtest::HttpProxyPeer proxy(install_.path(), "puser", "pw0rdsecret");
  if (!proxy.started) GTEST_SKIP() << "tinyproxy could not start here";
  Configure("useProxy=0\n");
  std::string address = "puser:pw0rdsecret@127.0.0.1:" + std::to_string(proxy.port);
  for (const std::string& value : {address, "http://" + address}) {
    SCOPED_TRACE(value);
    ::setenv("http_proxy", value.c_str(), 1);
    testing::internal::CaptureStderr();
    QVReqResult result;
    int code = CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr);
    std::string trace = testing::internal::GetCapturedStderr();
    ::unsetenv("http_proxy");
    EXPECT_EQ(code, 0);
    EXPECT_NE(result.text.find("tinyproxy"), std::string::npos) << result.text;  // it went through
    EXPECT_NE(trace.find("Uses proxy env variable http_proxy == '"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("pw0rdsecret"), std::string::npos) << trace;
    EXPECT_NE(trace.find("@127.0.0.1:" + std::to_string(proxy.port)), std::string::npos) << trace;
  }
}

// Credentials as the configuration stores them: Base64 of RC4 keyed with the setting name.
std::string StoredCredential(const std::string& plain, const std::string& settingName) {
  return KDX_Base64Encode(KDX_EncryptData(plain, settingName, "", QVEncDecCTX{8, 1, ""}));
}

TEST_F(ProxyTest, StoredCredentialsAreDecryptedWithTheirSettingName) {
  qvtest::HttpProxyPeer proxy(install_.path(), "puser", "ppass");
  if (!proxy.started) GTEST_SKIP() << "tinyproxy could not start here";
  std::string address = "127.0.0.1:" + std::to_string(proxy.port);
  EXPECT_EQ(qv::network::DecryptProxyCredential(StoredCredential("a:b", "k"), "k"), "a:b");
  EXPECT_EQ(qv::network::DecryptProxyCredential("", "k"), "");

  // The host entry with its own credentials wins over the global entry.
  Configure("useProxy=1\nproxyType=0\n127.0.0.1=" + address + "\n127.0.0.1_user=" +
            StoredCredential("puser:ppass", "127.0.0.1") + "\nproxyAddr=127.0.0.1:1\n");
  QVReqResult host;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &host, REQUEST_PLAIN, nullptr), 0);
  EXPECT_NE(host.text.find("tinyproxy"), std::string::npos);

  Configure("useProxy=1\nproxyType=0\nproxyAddr=" + address + "\nproxyUser=" +
            StoredCredential("puser:ppass", "proxyUser") + "\n");
  QVReqResult global;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &global, REQUEST_PLAIN, nullptr), 0);
  EXPECT_NE(global.text.find("tinyproxy"), std::string::npos);

  // Keyed with another name, the credentials decrypt to garbage and the proxy refuses.
  Configure("useProxy=1\nproxyType=0\nproxyAddr=" + address + "\nproxyUser=" +
            StoredCredential("puser:ppass", "other") + "\n");
  QVReqResult wrong;
  int code = CKDXHttp::Get(Target("/via"), "", "", &wrong, REQUEST_PLAIN, nullptr);
  EXPECT_TRUE(code == 401 || code == 407) << code;  // tinyproxy answers bad credentials with 401
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(ProxyTest, MicrosocksWithPassword) {
  qvtest::Socks5Peer proxy("suser", "spass");
  if (!proxy.started) GTEST_SKIP() << "microsocks could not start here";
  std::string port = std::to_string(proxy.port);
  Configure("useProxy=1\nproxyType=5\nproxyAddr=suser:spass@127.0.0.1:" + port + "\n");
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(result.text, "via:");

  Configure("useProxy=1\nproxyType=5\nproxyAddr=suser:wrong@127.0.0.1:" + port + "\n");
  QVReqResult refused;
  EXPECT_NE(CKDXHttp::Get(Target("/via"), "", "", &refused, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(server_.Requests().size(), 1u);

  // The system's socks entry gives type 5.
  Configure("useProxy=1\n");
  g_systemList = "socks=suser:spass@127.0.0.1:" + port;
  QVReqResult system;
  ASSERT_EQ(CKDXHttp::Get(Target("/via"), "", "", &system, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(ProxyTest, DanteSocks4AndSocks5) {
  qvtest::DantePeer proxy(install_.path());
  if (!proxy.started) GTEST_SKIP() << "danted could not start here";
  // SOCKS4, SOCKS5 and SOCKS5 with names resolved by the proxy (dante has no SOCKS4a).
  for (const char* type : {"4", "5", "7"}) {
    SCOPED_TRACE(type);
    Configure(std::string("useProxy=1\nproxyType=") + type + "\nproxyAddr=127.0.0.1:" +
              std::to_string(proxy.port) + "\n");
    QVReqResult result;
    EXPECT_EQ(CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
  }
  EXPECT_EQ(server_.Requests().size(), 3u);
}

TEST_F(ProxyTest, UnreachableConfiguredProxyFailsTheRequest) {
  Configure("useProxy=1\nproxyType=0\nproxyAddr=127.0.0.1:" + std::to_string(qvtest::FreePort()) + "\n");
  QVReqResult result;
  EXPECT_EQ(CKDXHttp::Get(Target("/via"), "", "", &result, REQUEST_PLAIN, nullptr), CURLE_COULDNT_CONNECT);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
