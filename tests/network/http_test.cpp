// HTTP client tests against real servers on 127.0.0.1: methods, bodies, headers, downloads,
// cookies, redirects, TLS, time-outs and refusals.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "network/http_task.h"
#include "network/nw_common.h"
#include "network/peers.h"
#include "qvutils/http.h"
#include "qvutils/language.h"
#include "qvutils/result_code.h"
#include "support/private_install.h"

namespace {

using qv::network::HttpTaskInfo;
using qvtest::TestServer;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Handle("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "text/plain");
    });
    server_.Handle("/ok", qvtest::AnswerOk);
    server_.Handle("/created", [](const httplib::Request&, httplib::Response& response) {
      response.status = 201;
      response.set_content("made", "text/plain");
    });
    server_.Handle("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("{\"error\":\"no such thing\"}", "application/json");
    });
    server_.Start();
  }

  qvtest::PrivateInstall install_;
  CKDXHttp http_;
  TestServer server_;
};

TEST_F(HttpTest, NullResultIsRefusedWithoutARequest) {
  EXPECT_EQ(CKDXHttp::NetConnet(HTTP_POST, server_.Url("/ok"), "x", "", nullptr, nullptr,
                                CONTENT_NONE, REQUEST_PLAIN, nullptr, nullptr, nullptr, nullptr),
            10005);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpTest, PostSendsParamWithFixedHeadersAndContentType) {
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Post(server_.Url("/echo"), "abc", "", &result, CONTENT_APPLICATION_JSON,
                           REQUEST_PLAIN, nullptr, nullptr, nullptr),
            0);
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "abc");
  EXPECT_EQ(request.Header("Connection"), "Keep-Alive");
  EXPECT_EQ(request.Header("XomalHttp"), "ver1");
  EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_EQ(request.Header("User-Agent"), "Xomal");
  EXPECT_FALSE(request.HasHeader("X-Zavro-Wpx-Client-Version"));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.text, "abc");
  EXPECT_EQ(result.body, "abc");
  EXPECT_NE(result.headers.find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(HttpTest, SettingsAreReadAnewForEveryRequest) {
  struct Step {
    const char* why;
    const char* user;  // the user file before the request
    const char* sent;  // the client-version line's value; null: no line
  };
  const Step steps[] = {
      {"switched on with a version", "[version]\nuseClientVersion=1\nversion=7.1\n", "7.1"},
      {"the version changed", "[version]\nuseClientVersion=1\nversion=7.2\n", "7.2"},
      {"without a version: the default", "[version]\nuseClientVersion=1\n", "5.0.0.1"},
      {"switched off", "[version]\nuseClientVersion=0\nversion=7.3\n", nullptr},
      {"only 1 switches it on", "[version]\nuseClientVersion=2\nversion=7.3\n", nullptr},
      {"on again", "[version]\nuseClientVersion=1\nversion=7.4\n", "7.4"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    ASSERT_TRUE(install_.PutUserFile(step.user));
    QVReqResult result;
    ASSERT_EQ(CKDXHttp::Get(server_.Url("/ok"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
    qvtest::RecordedRequest request = server_.LastRequest();
    EXPECT_EQ(request.HasHeader("X-Zavro-Wpx-Client-Version"), step.sent != nullptr);
    if (step.sent != nullptr) {
      EXPECT_EQ(request.Header("X-Zavro-Wpx-Client-Version"), step.sent);
    }
  }
}

TEST_F(HttpTest, Utf8AnswerComesBackInCodePage936AndRawInBody) {
  server_.server().Get("/chinese", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("\xe4\xb8\xad", "text/plain");
  });
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/chinese"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(result.text, "\xd6\xd0");
  EXPECT_EQ(result.body, "\xe4\xb8\xad");
}

TEST_F(HttpTest, GetSendsNoBodyAndNoContentType) {
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/echo?a=1"), "ignored", "", &result, REQUEST_PLAIN, nullptr), 0);
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.query, "a=1");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.HasHeader("Content-Type"));
}

TEST_F(HttpTest, PutSendsTheParamAsBody) {
  // Plain and in-memory PUTs both carry the param (never the process's standard input).
  for (HTTPRequestType type : {REQUEST_PLAIN, REQUEST_MEMORY_UPLOAD, REQUEST_UPLOAD}) {
    SCOPED_TRACE(type);
    QVReqResult result;
    ASSERT_EQ(CKDXHttp::Put(server_.Url("/echo"), "{\"k\":\"\xd6\xd0\"}", "", &result,
                            CONTENT_APPLICATION_JSON, type, nullptr, nullptr, nullptr),
              0);
    qvtest::RecordedRequest request = server_.LastRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, "{\"k\":\"\xe4\xb8\xad\"}");  // sent as UTF-8
    EXPECT_EQ(request.Header("Content-Length"), "11");
  }
}

TEST_F(HttpTest, PutUploadSendsTheRawFileWithContentMd5) {
  std::string file = install_ / "blob.bin";
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  qvtest::WriteFile(file, bytes);
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Put(server_.Url("/ok"), "{\"filemd5\":\"abc123==\"}", "", &result,
                          CONTENT_OCTET_STREAM, REQUEST_UPLOAD, nullptr, file.c_str(), nullptr),
            0);
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_TRUE(request.body == bytes);
  EXPECT_EQ(request.Header("Content-MD5"), "abc123==");
  EXPECT_TRUE(request.files.empty());
}

TEST_F(HttpTest, PutUploadOfAMissingFileFailsWithReadError) {
  QVReqResult result;
  std::string missing = install_ / "nothing.bin";
  EXPECT_EQ(CKDXHttp::Put(server_.Url("/ok"), "{}", "", &result, CONTENT_NONE, REQUEST_UPLOAD,
                          nullptr, missing.c_str(), nullptr),
            26);
  EXPECT_EQ(result.text, KDX_GetErrorMsg(38026));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpTest, StatusOtherThan200And201BecomesTheCode) {
  QVReqResult created;
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/created"), "", "", &created, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(created.text, "made");

  KDX_SetLastError(0);
  QVReqResult missing;
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/missing"), "", "", &missing, REQUEST_PLAIN, nullptr), 404);
  EXPECT_EQ(missing.code, 404);
  EXPECT_EQ(missing.text, "{\"error\":\"no such thing\"}");
  std::string message;
  EXPECT_EQ(KDX_GetLastError(message), 404);
  EXPECT_EQ(message, missing.text);
}

TEST_F(HttpTest, CallerHeadersAreSentAndContentTypeLineIsNotRepeated) {
  struct Case {
    const char* header;
    const char* expectedContentType;  // as the server joins the lines it received
    const char* extraName;
    const char* extraValue;
  };
  const Case cases[] = {
      {"{\"httpHead\":[\"X-One: 1\",\"Content-Type: application/json; charset=utf-8\"]}",
       "application/json; charset=utf-8", "X-One", "1"},
      {"X-Raw: raw value", "application/json", "X-Raw", "raw value"},
      {"[\"X-Array: 1\"]", "application/json", "", ""},  // JSON but no object: one raw line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    QVReqResult result;
    ASSERT_EQ(CKDXHttp::Post(server_.Url("/ok"), "x", c.header, &result, CONTENT_APPLICATION_JSON,
                             REQUEST_PLAIN, nullptr, nullptr, nullptr),
              0);
    qvtest::RecordedRequest request = server_.LastRequest();
    EXPECT_EQ(request.Header("Content-Type"), c.expectedContentType);
    EXPECT_EQ(request.headers.count("Content-Type"), 1u);
    if (*c.extraName != '\0') {
      EXPECT_EQ(request.Header(c.extraName), c.extraValue);
    }
  }
}

TEST_F(HttpTest, HeaderLinesWithCrOrLfAreDropped) {
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Post(server_.Url("/ok"), "x",
                           "{\"httpHead\":[\"X-Good: 1\",\"X-Bad: 1\\r\\nX-Injected: 2\",\"X-Lf: a\\nb\"]}",
                           &result, CONTENT_NONE, REQUEST_PLAIN, nullptr, nullptr, nullptr),
            0);
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.Header("X-Good"), "1");
  EXPECT_FALSE(request.HasHeader("X-Bad"));
  EXPECT_FALSE(request.HasHeader("X-Injected"));
  EXPECT_FALSE(request.HasHeader("X-Lf"));

  ASSERT_EQ(CKDXHttp::Post(server_.Url("/ok"), "x", "X-Raw: 1\r\nX-Injected: 2", &result,
                           CONTENT_NONE, REQUEST_PLAIN, nullptr, nullptr, nullptr),
            0);
  EXPECT_FALSE(server_.LastRequest().HasHeader("X-Injected"));
  EXPECT_FALSE(server_.LastRequest().HasHeader("X-Raw"));
}

TEST_F(HttpTest, FileAndOtherSchemesAreRefused) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    QVReqResult result;
    EXPECT_EQ(CKDXHttp::Get(url, "", "", &result, REQUEST_PLAIN, nullptr), 1);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.text, KDX_GetErrorMsg(38001));
  }
}

TEST_F(HttpTest, RedirectsAreFollowedUpToThirty) {
  server_.server().Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    int left = std::stoi(request.matches[1]);
    if (left == 0) {
      response.set_content("arrived", "text/plain");
    } else {
      response.set_redirect("/hop/" + std::to_string(left - 1));
    }
  });
  QVReqResult thirty;
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/hop/30"), "", "", &thirty, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(thirty.text, "arrived");
  QVReqResult thirtyOne;
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/hop/31"), "", "", &thirtyOne, REQUEST_PLAIN, nullptr),
            CURLE_TOO_MANY_REDIRECTS);
}

// A redirect that leaves the request's host or port: libcurl itself withholds the caller's
// Authorization and Cookie lines and follows; any other credential line (names holding "token"
// or "signature", the gateway's signature set) makes the library refuse the redirect with
// libcurl's redirect error, so the other host sees nothing. Within the request's own host and
// port, every line follows.
TEST_F(HttpTest, CredentialHeadersNeverFollowARedirectToAnotherHost) {
  TestServer other;
  other.Handle("/land", qvtest::AnswerOk);
  other.Start();
  std::string otherUrl = other.Url("/land");
  std::string sameHostOtherName = "http://localhost:" + std::to_string(server_.port()) + "/here";
  server_.Handle("/here", qvtest::AnswerOk);
  server_.Handle("/away", [&](const httplib::Request& request, httplib::Response& response) {
    std::string to = request.get_param_value("to");
    response.set_redirect(to == "port" ? otherUrl : to == "host" ? sameHostOtherName : "/here",
                          request.method == "POST" ? 307 : 302);
  });
  const std::string signature = CKDXHttp::GenStelvarinHttpHeadEx("app1", "sig1", "application/json",
                                                                  {}, "application/json");
  struct Case {
    std::string header;
    bool refusedElsewhere;
    std::vector<std::string> withheld;  // names the other host never sees
  };
  const Case cases[] = {
      {"", false, {}},
      {"{\"httpHead\":[\"X-Plain: 1\"]}", false, {}},
      {"{\"httpHead\":[\"Authorization: bearer a1\",\"Cookie: sid=c1\"]}", false,
       {"Authorization", "Cookie"}},
      {"{\"httpHead\":[\"X-App-Token: t1\"]}", true, {}},
      {"token: t2", true, {}},
      {"{\"httpHead\":[\"Authorization: bearer a1\",\"X-Sub-Signature: s2\"]}", true, {}},
      {signature, true, {}},
  };
  for (const Case& c : cases) {
    for (const char* to : {"port", "host", "same"}) {
      for (HTTPFuncType method : {HTTP_GET, HTTP_POST}) {
        SCOPED_TRACE(testing::Message() << c.header << " to " << to << " method " << method);
        const bool leaves = std::string(to) != "same";
        const bool refused = leaves && c.refusedElsewhere;
        size_t otherBefore = other.Requests().size();
        size_t hereBefore = server_.Requests().size();
        QVReqResult result;
        int code = CKDXHttp::NetConnet(method, server_.Url(std::string("/away?to=") + to), "p=1",
                                       c.header, &result, nullptr, CONTENT_NONE, REQUEST_PLAIN,
                                       nullptr, nullptr, nullptr, nullptr);
        if (refused) {
          EXPECT_EQ(code, CURLE_TOO_MANY_REDIRECTS);
          EXPECT_EQ(result.text, qv::network::GetNetErrorMsg(CURLE_TOO_MANY_REDIRECTS));
          EXPECT_EQ(other.Requests().size(), otherBefore);
          EXPECT_EQ(server_.Requests().size(), hereBefore + 1);  // only the redirecting request
          continue;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(result.text, "ok");
        qvtest::RecordedRequest landed =
            std::string(to) == "port" ? other.LastRequest() : server_.LastRequest();
        EXPECT_EQ(landed.path, std::string(to) == "port" ? "/land" : "/here");
        for (const std::string& name : c.withheld) {
          EXPECT_EQ(landed.HasHeader(name), !leaves) << name;
        }
        if (!leaves && !c.header.empty()) {
          // Every caller line reaches the request's own host after the redirect.
          for (const std::string& line : qv::network::CallerHeaderLines(c.header)) {
            size_t colon = line.find(':');
            if (colon + 1 == line.size()) continue;  // "Name:" alone removes a header
            EXPECT_TRUE(landed.HasHeader(line.substr(0, colon))) << line;
          }
        }
      }
    }
  }
}

TEST_F(HttpTest, ProgressCallbackCancelsALongTransfer) {
  server_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
  });
  static std::atomic<int> calls{0};
  calls = 0;
  auto cancel = [](long long, long long dlnow, long long, long long) {
    ++calls;
    return dlnow == 0;
  };
  QVReqResult result;
  std::string target = install_ / "big.bin";
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/big"), "{\"fileName\":\"" + target + "\"}", "", &result,
                          REQUEST_DOWNLOAD, cancel),
            CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(result.text, KDX_GetErrorMsg(38042));
  EXPECT_GE(calls.load(), 1);
  EXPECT_FALSE(qvtest::PathExists(target));
}

TEST_F(HttpTest, AProgressCallbackMayMakeARequestOfItsOwn) {
  server_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(1 << 20, 'b'), "application/octet-stream");
  });
  static std::string inner;
  static std::atomic<int> answered{0};
  inner = server_.Url("/echo");
  answered = 0;
  auto nested = [](long long, long long dlnow, long long, long long) {
    if (dlnow > 0 && answered == 0) {
      QVReqResult result;
      if (CKDXHttp::Post(inner, "inner", "", &result, CONTENT_TEXT_PLAIN, REQUEST_PLAIN, nullptr,
                         nullptr, nullptr) == 0 &&
          result.text == "inner") {
        ++answered;
      }
    }
    return true;
  };
  QVReqResult result;
  std::string target = install_ / "big.bin";
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/big"), "{\"fileName\":\"" + target + "\"}", "", &result,
                          REQUEST_DOWNLOAD, nested),
            0);
  EXPECT_EQ(answered.load(), 1);
  EXPECT_EQ(qvtest::ReadFile(target), std::string(1 << 20, 'b'));
}

TEST_F(HttpTest, CookiesAreWrittenPrivatelyAndSentBack) {
  server_.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "sid=s3cr3t; Path=/");
    response.set_content("in", "text/plain");
  });
  server_.Handle("/who", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(request.get_header_value("Cookie"), "text/plain");
  });
  CookieInfo save(COOKIE_SAVE);
  EXPECT_EQ(std::string(save.path), install_.temp() + "/zavoderidirev.response");
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/login"), "", "", &result, &save, REQUEST_PLAIN, nullptr), 0);
  std::string jar = qvtest::ReadFile(save.path);
  EXPECT_NE(jar.find("sid\ts3cr3t"), std::string::npos) << jar;
  struct stat info;
  ASSERT_EQ(::stat(save.path, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  CookieInfo send(COOKIE_SEND);
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/who"), "", "", &result, &send, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(result.text, "sid=s3cr3t");

  CookieInfo none;
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/who"), "", "", &result, &none, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(result.text, "");
}

TEST(CookieInfoTest, DefaultsCopiesAndAPathThatDoesNotFit) {
  qvtest::PrivateInstall install;
  CookieInfo info;
  EXPECT_EQ(info.flag, COOKIE_NONE);
  EXPECT_EQ(std::string(info.path), install.temp() + "/zavoderidirev.response");
  CookieInfo other(COOKIE_SEND);
  std::memset(other.path, 'x', sizeof other.path - 1);
  info = other;
  EXPECT_EQ(info.flag, COOKIE_SEND);
  EXPECT_EQ(std::string(info.path), std::string(259, 'x'));

  std::string deep = install.temp() + "/" + std::string(250, 'd');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  ::setenv("TMPDIR", deep.c_str(), 1);
  CookieInfo tooLong(COOKIE_SAVE);
  EXPECT_EQ(tooLong.path[0], '\0');  // left empty, never cut
}

class DownloadTest : public HttpTest {
 protected:
  std::string Param(const std::string& target) { return "{\"fileName\":\"" + target + "\"}"; }
};

TEST_F(DownloadTest, SuccessWritesTheTargetAndMakesMissingFolders) {
  server_.server().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("downloaded bytes", "application/octet-stream");
  });
  std::string target = install_ / "new/folder/file.bin";
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/file"), Param(target), "", &result, REQUEST_DOWNLOAD, nullptr), 0);
  EXPECT_EQ(qvtest::ReadFile(target), "downloaded bytes");
  EXPECT_EQ(result.text, target);
  EXPECT_EQ(result.headers, "");
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(qvtest::RunCommand("ls -A '" + install_ / "new/folder" + "'"), "file.bin\n");
}

TEST_F(DownloadTest, NotFoundKeepsTheExistingTarget) {
  std::string target = install_ / "keep.bin";
  qvtest::WriteFile(target, "precious");
  QVReqResult result;
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/missing"), Param(target), "", &result, REQUEST_DOWNLOAD, nullptr),
            404);
  EXPECT_EQ(result.text, "{\"error\":\"no such thing\"}");
  EXPECT_EQ(qvtest::ReadFile(target), "precious");
  EXPECT_EQ(qvtest::RunCommand("ls -A '" + install_.path() + "'").find(".keep.bin"), std::string::npos);
}

TEST_F(DownloadTest, InterruptedTransferKeepsTheTargetAndLeavesNoPartialFile) {
  server_.server().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100000, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset > 0) return false;  // drop the connection
                                    sink.write("partial", 7);
                                    return true;
                                  });
  });
  std::string target = install_ / "keep.bin";
  qvtest::WriteFile(target, "precious");
  QVReqResult result;
  int code = CKDXHttp::Get(server_.Url("/cut"), Param(target), "", &result, REQUEST_DOWNLOAD, nullptr);
  EXPECT_TRUE(code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR) << code;
  EXPECT_EQ(qvtest::ReadFile(target), "precious");
  EXPECT_EQ(qvtest::RunCommand("ls -A '" + install_.path() + "'").find(".keep.bin"), std::string::npos);
}

TEST_F(DownloadTest, CodePage936FileNameIsConverted) {
  server_.server().Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("x", "application/octet-stream");
  });
  std::string folder = install_.path();
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Get(server_.Url("/file"), Param(folder + "/\xd6\xd0.bin"), "", &result,
                          REQUEST_DOWNLOAD, nullptr),
            0);
  EXPECT_EQ(qvtest::ReadFile(folder + "/\xe4\xb8\xad.bin"), "x");
}

TEST_F(DownloadTest, UnusableTargetFailsWith10011) {
  std::string blocker = install_ / "plain";
  qvtest::WriteFile(blocker, "");
  for (std::string param : {std::string("{}"), std::string("not json"), Param(blocker + "/under.bin")}) {
    SCOPED_TRACE(param);
    QVReqResult result;
    EXPECT_EQ(CKDXHttp::Get(server_.Url("/ok"), param, "", &result, REQUEST_DOWNLOAD, nullptr), 10011);
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST(HttpsTest, TestCaIsTrustedThroughSslCertFileAndOthersAreNot) {
  qvtest::PrivateInstall install;
  CKDXHttp http;
  qvtest::TestCertificates certificates(install.path());
  TestServer server(certificates);
  server.Handle("/ok", qvtest::AnswerOk);
  server.Start();

  QVReqResult untrusted;
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(CKDXHttp::Get(server.Url("/ok"), "", "", &untrusted, REQUEST_PLAIN, nullptr),
            CURLE_PEER_FAILED_VERIFICATION);

  ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);
  QVReqResult trusted;
  EXPECT_EQ(CKDXHttp::Get(server.Url("/ok"), "", "", &trusted, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(trusted.text, "ok");

  // The certificate names 127.0.0.1, not this host name.
  std::string other = "https://127.0.0.2:" + std::to_string(server.port()) + "/ok";
  QVReqResult wrongName;
  EXPECT_NE(CKDXHttp::Get(other, "", "", &wrongName, REQUEST_PLAIN, nullptr), 0);
}

TEST(HttpsTest, HttpsNeverRedirectsToHttp) {
  qvtest::PrivateInstall install;
  CKDXHttp http;
  qvtest::TestCertificates certificates(install.path());
  TestServer plain;
  plain.Handle("/ok", qvtest::AnswerOk);
  plain.Start();
  TestServer secure(certificates);
  std::string target = plain.Url("/ok");
  secure.server().Get("/away", [target](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(target);
  });
  secure.Start();
  ::setenv("SSL_CERT_FILE", certificates.caFile.c_str(), 1);

  // With or without credential lines, libcurl's own refusal.
  for (const char* header : {"", "X-App-Token: t1"}) {
    SCOPED_TRACE(header);
    QVReqResult result;
    EXPECT_EQ(CKDXHttp::Get(secure.Url("/away"), "", header, &result, REQUEST_PLAIN, nullptr),
              CURLE_UNSUPPORTED_PROTOCOL);
  }
  EXPECT_TRUE(plain.Requests().empty());

  // http may move on to https.
  plain.server().Get("/up", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(secure.Url("/ok"));
  });
  secure.Handle("/ok", qvtest::AnswerOk);
  QVReqResult upgraded;
  EXPECT_EQ(CKDXHttp::Get(plain.Url("/up"), "", "", &upgraded, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(upgraded.text, "ok");
}

// The shortest whole-transfer time-out a request can get is 30 s (the extra seconds never go
// below 0); the arithmetic is covered by ShortTimeoutAndExtendedSeconds. The server answers as
// soon as the client has given up, so the test lasts the 30 s and no longer.
TEST_F(HttpTest, ShortRequestTimesOutAfterThirtySeconds) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  server_.server().Get("/slow", [released](const httplib::Request&, httplib::Response& response) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!*released && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    response.set_content("late", "text/plain");
  });
  auto start = std::chrono::steady_clock::now();
  QVReqResult result;
  EXPECT_EQ(CKDXHttp::Get(server_.Url("/slow"), "", "", &result, REQUEST_PLAIN, nullptr),
            CURLE_OPERATION_TIMEDOUT);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  *released = true;
  EXPECT_GE(seconds.count(), 29);
  EXPECT_LT(seconds.count(), 33);
}

TEST_F(HttpTest, TraceMasksCredentials) {
  server_.server().Get("/secret", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Set-Cookie", "sid=setcookiesecret");
    response.set_content("body-never-traced", "text/plain");
  });
  testing::internal::CaptureStderr();
  QVReqResult result;
  CookieInfo save(COOKIE_SAVE);
  ASSERT_EQ(CKDXHttp::Get("http://alice:pw0rd@127.0.0.1:" + std::to_string(server_.port()) +
                              "/secret?password=qpass&token=qtoken",
                          "",
                          "{\"httpHead\":[\"Authorization: bearer authsecret\",\"X-App-Token: "
                          "tokensecret\",\"Cookie: a=cookiesecret\"]}",
                          &result, &save, REQUEST_PLAIN, nullptr),
            0);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("GET /secret"), std::string::npos) << trace;
  for (const char* secret : {"pw0rd", "qpass", "qtoken", "authsecret", "tokensecret", "cookiesecret",
                             "setcookiesecret", "body-never-traced"}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in\n" << trace;
  }
}

TEST_F(HttpTest, RequestLogMasksUrlParamHeadersAndAnswer) {
  ASSERT_TRUE(install_.PutUserFile("[log]\nloglevel=1\nfrushlevel=1\n"));
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Post(server_.Url("/echo?password=qpass&page=1"),
                           "{\"password\":\"ppass\",\"idNo\":\"110101199003071234\",\"user\":\"u\"}",
                           "{\"httpHead\":[\"Authorization: bearer authsecret\",\"X-Open-Signature: sigsecret\"]}",
                           &result, CONTENT_APPLICATION_JSON, REQUEST_PLAIN, nullptr, nullptr, nullptr),
            0);
  std::string log = qvtest::ReadFile(install_.temp() + "/qv_gov.log");
  EXPECT_NE(log.find("url:"), std::string::npos) << log;
  EXPECT_NE(log.find("result:"), std::string::npos) << log;
  EXPECT_NE(log.find("page=1"), std::string::npos) << "harmless values stay readable\n" << log;
  for (const char* secret : {"qpass", "ppass", "authsecret", "sigsecret", "19900307"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

TEST(HttpUnitTest, ShortTimeoutAndExtendedSeconds) {
  struct Case {
    size_t bytes;
    int extended;
    long seconds;
  };
  for (const Case& c : {Case{0, 0, 30}, Case{999, 0, 30}, Case{5000, 10, 45}, Case{999, 20, 50},
                        Case{3000, -10, 30}}) {
    SCOPED_TRACE(testing::Message() << c.bytes << " " << c.extended);
    EXPECT_EQ(qv::network::ShortRequestTimeout(c.bytes, c.extended), c.seconds);
  }
  struct Request {
    int requestType;
    const wchar_t* filePath;
    size_t paramBytes;
    long seconds;
  };
  for (const Request& r : {Request{REQUEST_PLAIN, L"", 5000, 45}, Request{REQUEST_MEMORY_UPLOAD, L"", 0, 40},
                           Request{REQUEST_UPLOAD, L"", 5000, 0}, Request{REQUEST_DOWNLOAD, L"", 0, 0},
                           Request{REQUEST_PLAIN, L"/d/a.pdf", 0, 0}}) {
    SCOPED_TRACE(testing::Message() << r.requestType << " " << (*r.filePath != 0));
    HttpTaskInfo task;
    task.requestType = r.requestType;
    task.filePath = r.filePath;
    task.param.assign(r.paramBytes, 'p');
    EXPECT_EQ(qv::network::TransferTimeoutSeconds(task, 10), r.seconds);
  }
  CKDXHttp::ExtendedTimeout(20);
  EXPECT_EQ(qv::network::ExtendedTimeoutSeconds(), 20);
  CKDXHttp::ExtendedTimeout(-5);
  EXPECT_EQ(qv::network::ExtendedTimeoutSeconds(), 0);
}

TEST(HttpUnitTest, ProgressStallAndCancel) {
  static int calls = 0;
  calls = 0;
  qv::network::ProgressState state;
  state.callback = [](long long, long long, long long, long long) { return ++calls < 3; };
  EXPECT_EQ(qv::network::CheckProgress(state, 1000, 0, 0, 0, 0), 0);  // nothing changed yet
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(qv::network::CheckProgress(state, 2000, 10, 5, 0, 0), 0);
  EXPECT_EQ(qv::network::CheckProgress(state, 2000 + 3600000, 10, 5, 0, 0), 0);  // exactly an hour
  EXPECT_NE(qv::network::CheckProgress(state, 2001 + 3600000, 10, 5, 0, 0), 0);  // stalled
  EXPECT_EQ(qv::network::CheckProgress(state, 2002 + 3600000, 10, 5, 0, 0), 0);  // clock restarted
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(qv::network::CheckProgress(state, 5000000, 10, 6, 0, 0), 0);
  EXPECT_EQ(qv::network::CheckProgress(state, 5000001, 10, 6, 0, 1), 10007);  // callback said no
  EXPECT_EQ(calls, 3);
}

TEST(HttpUnitTest, RequestHeaderLines) {
  HttpTaskInfo task;
  task.contentType = CONTENT_APPLICATION_JSON;
  task.requestType = REQUEST_UPLOAD;
  task.param = "{\"filemd5\":\"m5\"}";
  task.header = "{\"httpHead\":[\"Content-Type:application/json\",\"X-Bad: a\\rb\"]}";
  int dropped = 0;
  std::vector<std::string> lines = qv::network::RequestHeaderLines(task, "5.0.0.1", &dropped);
  std::vector<std::string> expected = {
      "Connection: Keep-Alive",        "XomalHttp: ver1",
      "Cache-Control: no-cache",       "X-Zavro-Wpx-Client-Version:5.0.0.1",
      "Content-MD5:m5",                "Content-Type:application/json",
      "Content-Type: application/json"};  // spelled differently: both lines go
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(dropped, 1);
}

TEST(HttpUnitTest, NetErrorMessages) {
  KDX_SetLastError(77, std::string("before"));
  EXPECT_EQ(qv::network::GetNetErrorMsg(0), "");
  EXPECT_EQ(KDX_GetLastError(), 77);

  EXPECT_EQ(qv::network::GetNetErrorMsg(7), KDX_GetErrorMsg(38007));
  EXPECT_EQ(qv::network::GetNetErrorMsg(10009), KDX_GetErrorMsg(10009));
  std::string message;
  EXPECT_EQ(KDX_GetLastError(message), 10009);
  EXPECT_EQ(message, KDX_GetErrorMsg(10009));

  std::string six = qv::network::GetNetErrorMsg(6);
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                KDX_GetLanguageText(GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE).c_str(), 6);
  EXPECT_EQ(six, expected);
  EXPECT_NE(six.find('6'), std::string::npos);
}

TEST(HttpUnitTest, MaskCredentials) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"http://u:p@h/x", "http://***@h/x"},
      {"http://h/x?a=1&password=pw&b=2", "http://h/x?a=1&password=**&b=2"},
      {"Authorization: bearer abc\r\nX-Other: 1", "Authorization: **********\r\nX-Other: 1"},
      {"{\"httpHead\":[\"X-Sub-Signature: sig\",\"Accept: a\"]}",
       "{\"httpHead\":[\"X-Sub-Signature: ***\",\"Accept: a\"]}"},
      {"{\"appSecret\":\"s3\",\"token\":\"t\"}", "{\"appSecret\":\"**\",\"token\":\"*\"}"},
      {"Set-Cookie: sid=1; Path=/", "Set-Cookie: *************"},
      {"Cookie: a=\"1\"; sid=s\r\nX: 1", "Cookie: ************\r\nX: 1"},
      {"{\"httpHead\":[\"Cookie: a=\\\"1\\\"; sid=s\"]}",
       "{\"httpHead\":[\"Cookie: **************\"]}"},
      {"Added cookie sid=\"1\" for domain h", "Added cookie ********************"},
      {"PASS S3cr:et\r\n", "PASS *******\r\n"},
      {"USER bob\r\npass x y\r\nACCT a1", "USER bob\r\npass ***\r\nACCT **"},
      {"PASSWORD_HINT x\nPASS \r\n", "PASSWORD_HINT x\nPASS \r\n"},
      {"http_proxy == 'user:PW@host:3128'", "http_proxy == '*******@host:3128'"},
      {"HTTPS_PROXY=u:p=w;x@h:1 rest", "*******************@h:1 rest"},
      {"mail bob@example.test at 10:20", "mail bob@example.test at 10:20"},
      {"{\"proxy\":\"u:p@h\",\"at\":\"a@b\"}", "{\"proxy\":\"***@h\",\"at\":\"a@b\"}"},
      {"nothing to hide", "nothing to hide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qv::network::MaskCredentials(c.text), c.masked);
  }
}

}  // namespace
