// Test peers of the network clients on 127.0.0.1: an HTTP(S) server that records what it
// received, a test CA with a server certificate, and proxy processes (tinyproxy, microsocks,
// dante). Every peer stops when its object goes out of scope.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace qvtest {

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw target behind '?'
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::multimap<std::string, httplib::MultipartFormData> files;

  // The first value of a header (names compared without case); empty when missing.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// A test CA and a server certificate for 127.0.0.1 and localhost, made with the openssl
// command in folder.
struct TestCertificates {
  explicit TestCertificates(const std::string& folder);
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

// A handler that answers "ok" (text/plain).
void AnswerOk(const httplib::Request& request, httplib::Response& response);

// An HTTP (or HTTPS with certificates) server on a free port of 127.0.0.1, run on its own
// thread, that counts the connections it accepts. Handlers are registered before Start. When it
// stops, the library's idle connections are closed first, so no kept-alive client holds it up.
class TestServer {
 public:
  TestServer();
  explicit TestServer(const TestCertificates& certificates);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Answers every method on pattern with handler; the request is recorded first.
  void Handle(const std::string& pattern, httplib::Server::Handler handler);
  void Start();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) + path.
  std::string Url(const std::string& path) const;
  std::vector<RecordedRequest> Requests() const;
  RecordedRequest LastRequest() const;
  // The connections accepted so far.
  int Connections() const { return connections_.load(); }

 private:
  void Record(const httplib::Request& request);
  void CountConnections();

  std::atomic<int> connections_{0};
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

// A bare HTTP/1.1 server on 127.0.0.1 that answers each request "ok" as a kept-alive answer
// (no "Connection: close") and then closes the connection at once.
class ClosingServer {
 public:
  ClosingServer();
  ~ClosingServer();
  ClosingServer(const ClosingServer&) = delete;
  ClosingServer& operator=(const ClosingServer&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  int Connections() const { return connections_.load(); }
  int Answers() const { return answers_.load(); }

 private:
  void Serve();

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

// A free TCP port on 127.0.0.1 (bound once and released).
int FreePort();

// A child process started with an argument vector; killed and reaped on destruction.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  // Starts argv and waits until 127.0.0.1:port accepts connections; false when it does not.
  bool Start(const std::vector<std::string>& argv, int port);
  void Stop();

 private:
  pid_t pid_ = -1;
};

// tinyproxy with basic authentication (user, password) on a free port.
struct HttpProxyPeer {
  HttpProxyPeer(const std::string& folder, const std::string& user, const std::string& password);
  bool started = false;
  int port = 0;
  PeerProcess process;
};

// microsocks (SOCKS5) with a user and password on a free port.
struct Socks5Peer {
  Socks5Peer(const std::string& user, const std::string& password);
  bool started = false;
  int port = 0;
  PeerProcess process;
};

// dante (SOCKS4 and SOCKS5 without authentication) on a free port.
struct DantePeer {
  explicit DantePeer(const std::string& folder);
  bool started = false;
  int port = 0;
  PeerProcess process;
};

}  // namespace qvtest
