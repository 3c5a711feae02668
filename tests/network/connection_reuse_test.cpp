// Kept-alive connections reused across requests and threads, against servers on 127.0.0.1 that
// count the connections they accept, and a server that closes every connection at once.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "network/peers.h"
#include "qvutils/http.h"
#include "support/all_at_once.h"
#include "support/private_install.h"

namespace {

using qvtest::TestServer;

// A plain and a TLS server that keep a connection open for as many requests as it carries.
class ConnectionReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SSL_CERT_FILE", certificates_.caFile.c_str(), 1);
    for (TestServer* server : {&plain_, &secure_}) {
      server->server().set_keep_alive_max_count(1000);
      server->Handle("/ok", qvtest::AnswerOk);
      server->Start();
    }
  }

  // One request of each method in turn: GET, POST, PUT.
  static int Request(const TestServer& server, int turn, QVReqResult* result) {
    switch (turn % 3) {
      case 0: return CKDXHttp::Get(server.Url("/ok"), "", "", result, REQUEST_PLAIN, nullptr);
      case 1:
        return CKDXHttp::Post(server.Url("/ok"), "{\"a\":1}", "", result, CONTENT_APPLICATION_JSON,
                              REQUEST_PLAIN, nullptr, nullptr, nullptr);
      default:
        return CKDXHttp::Put(server.Url("/ok"), "body", "", result, CONTENT_TEXT_PLAIN,
                             REQUEST_PLAIN, nullptr, nullptr, nullptr);
    }
  }

  qvtest::PrivateInstall install_;
  CKDXHttp http_;
  qvtest::TestCertificates certificates_{install_.path()};
  TestServer plain_;
  TestServer secure_{certificates_};
};

TEST_F(ConnectionReuseTest, SequentialRequestsOnAnyThreadUseOneConnection) {
  for (TestServer* server : {&plain_, &secure_}) {
    SCOPED_TRACE(server->Url("/"));
    for (int i = 0; i < 10; ++i) {
      // Each request on a thread of its own, one after another.
      int code = -1;
      std::string text;
      std::thread([&] {
        QVReqResult result;
        code = Request(*server, i, &result);
        text = result.text;
      }).join();
      EXPECT_EQ(code, 0);
      EXPECT_EQ(text, "ok");
    }
    EXPECT_EQ(server->Requests().size(), 10u);
    EXPECT_EQ(server->Connections(), 1);
  }
}

TEST_F(ConnectionReuseTest, AConnectionIsReusedOnlyWithTheSameTlsSettings) {
  QVReqResult first;
  ASSERT_EQ(CKDXHttp::Get(secure_.Url("/ok"), "", "", &first, REQUEST_PLAIN, nullptr), 0);
  // Without the test CA the kept connection (and its TLS session) is not lent: the request
  // verifies the server anew and fails.
  ::unsetenv("SSL_CERT_FILE");
  QVReqResult untrusted;
  EXPECT_EQ(CKDXHttp::Get(secure_.Url("/ok"), "", "", &untrusted, REQUEST_PLAIN, nullptr),
            CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(secure_.Connections(), 2);
  ::setenv("SSL_CERT_FILE", certificates_.caFile.c_str(), 1);
  QVReqResult again;
  EXPECT_EQ(CKDXHttp::Get(secure_.Url("/ok"), "", "", &again, REQUEST_PLAIN, nullptr), 0);
  EXPECT_EQ(secure_.Connections(), 2);  // the first connection again
  EXPECT_EQ(secure_.Requests().size(), 2u);
}

TEST_F(ConnectionReuseTest, EightThreadsAtOnceAllSucceed) {
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  for (TestServer* server : {&plain_, &secure_}) {
    SCOPED_TRACE(server->Url("/"));
    std::atomic<int> failures{0};
    qvtest::RunAllAtOnce(0, {}, kThreads, [&](int t) {
      for (int i = 0; i < kEach; ++i) {
        QVReqResult result;
        if (Request(*server, t + i, &result) != 0 || result.text != "ok") ++failures;
      }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(server->Requests().size(), static_cast<size_t>(kThreads * kEach));
    // Requests at the same time never share a connection, later ones reuse them.
    EXPECT_LE(server->Connections(), kThreads);
  }
}

// A forked child never writes into its parent's kept connections: it opens its own, and the
// parent goes on with the one it had.
TEST_F(ConnectionReuseTest, AForkedChildOpensItsOwnConnections) {
  for (TestServer* server : {&plain_, &secure_}) {
    SCOPED_TRACE(server->Url("/"));
    QVReqResult before;
    ASSERT_EQ(CKDXHttp::Get(server->Url("/ok"), "", "", &before, REQUEST_PLAIN, nullptr), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      QVReqResult result;
      int code = CKDXHttp::Get(server->Url("/ok"), "", "", &result, REQUEST_PLAIN, nullptr);
      ::_exit(code == 0 && result.text == "ok" ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QVReqResult after;
    EXPECT_EQ(CKDXHttp::Get(server->Url("/ok"), "", "", &after, REQUEST_PLAIN, nullptr), 0);
    EXPECT_EQ(after.text, "ok");
    EXPECT_EQ(server->Requests().size(), 3u);
    EXPECT_EQ(server->Connections(), 2);
  }
}

TEST(ClosingServerTest, AServerThatClosesEachConnectionStillAnswersEveryRequest) {
  qvtest::PrivateInstall install;
  CKDXHttp http;
  qvtest::ClosingServer closing;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    QVReqResult result;
    EXPECT_EQ(CKDXHttp::Get(closing.Url("/x"), "", "", &result, REQUEST_PLAIN, nullptr), 0);
    EXPECT_EQ(result.text, "ok");
  }
  EXPECT_EQ(closing.Answers(), 10);
  EXPECT_EQ(closing.Connections(), 10);
}

}  // namespace
