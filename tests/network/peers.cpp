// Test peers of the network clients on 127.0.0.1: recording HTTP(S) server, test CA, proxies.
#include "network/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <strings.h>

#include <gtest/gtest.h>

#include "network/transfer_cache.h"
#include "support/temp_dir.h"

// Handed to posix_spawnp, so peers inherit this process's environment, including the removal of
// the proxy variables below.
extern char** environ;

namespace qvtest {
namespace {

// Every test process starts without the proxy variables; a test that needs them sets them.
const bool kProxyEnvironmentCleared = [] {
  // Runs during static initialization, before main and so before the tests. A proxy set in the
  // user's shell could otherwise take requests meant for 127.0.0.1.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                           "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
    ::unsetenv(name);
  }
  return true;
}();

// Probes by making a real loopback connection and dropping it at once, so a peer sees short empty
// connections while it starts.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The stream is flushed and closed on return, so a process started next reads the complete file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// httplib's thread pool, counting each connection it is handed.
class CountingTaskQueue : public httplib::TaskQueue {
 public:
  explicit CountingTaskQueue(std::atomic<int>* count) : pool_(CPPHTTPLIB_THREAD_POOL_COUNT), count_(count) {}
  void enqueue(std::function<void()> fn) override {
    ++*count_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<int>* count_;
};

}  // namespace

// Header names are compared without case, as HTTP requires, and the first match wins. An absent
// header and an empty one both give an empty string; HasHeader tells them apart.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::string();
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& entry : headers) {
    if (::strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

TestCertificates::TestCertificates(const std::string& folder) {
  caFile = folder + "/ca.pem";
  certFile = folder + "/server.pem";
  keyFile = folder + "/server.key";
  std::string ext = folder + "/ext.cnf";
  WriteText(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  // Makes a self-signed CA, then a server key and request, then signs the request with the CA.
  // "set -e" stops at the first failure, so the exit status covers all three steps.
  std::string script =
      "set -e; cd '" + folder + "'; "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj /CN=QVTestCA 2>/dev/null; "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
      "-subj /CN=127.0.0.1 2>/dev/null; "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 2 -extfile ext.cnf 2>/dev/null";
  // Starts as a failure, so a command that never sets it is reported too.
  int status = -1;
  RunCommand(script, &status);
  EXPECT_EQ(status, 0) << "openssl could not make the test certificates";
}

TestServer::TestServer() : server_(new httplib::Server) { CountConnections(); }

TestServer::TestServer(const TestCertificates& certificates)
    : server_(new httplib::SSLServer(certificates.certFile.c_str(), certificates.keyFile.c_str())),
      tls_(true) {
  CountConnections();
}

void TestServer::CountConnections() {
  server_->new_task_queue = [this] { return new CountingTaskQueue(&connections_); };
}

TestServer::~TestServer() {
  qv::network::DiscardIdleTransferCaches();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Runs on the server's threads. The copy is built first and the lock is held only for the append.
void TestServer::Record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  // Taken from the raw target, so the query stays undecoded: "/a?x=1&y=2" records "x=1&y=2".
  size_t question = request.target.find('?');
  if (question != std::string::npos) recorded.query = request.target.substr(question + 1);
  for (const auto& entry : request.headers) recorded.headers.insert(entry);
  recorded.body = request.body;
  for (const auto& entry : request.files) recorded.files.insert(entry);
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(recorded));
}

void AnswerOk(const httplib::Request&, httplib::Response& response) {
  response.set_content("ok", "text/plain");
}

void TestServer::Handle(const std::string& pattern, httplib::Server::Handler handler) {
  auto recording = [this, handler](const httplib::Request& request, httplib::Response& response) {
    // Recorded before the handler answers, so once a client has its reply the request is already
    // in the list.
    Record(request);
    handler(request, response);
  };
  server_->Get(pattern, recording);
  server_->Post(pattern, recording);
  server_->Put(pattern, recording);
}

void TestServer::Start() {
  // Binding before the thread starts means the port is known, and Url usable, as soon as Start
  // returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most 200 × 5 ms, one second, for the thread to begin serving.
  for (int i = 0; i < 200 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string TestServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy made under the lock, so the caller can read it while the server adds more.
std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

RecordedRequest TestServer::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With nothing recorded this is a blank record, whose empty method fails a comparison instead of
  // crashing.
  return requests_.empty() ? RecordedRequest() : requests_.back();
}

ClosingServer::ClosingServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "the closing server cannot listen";
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ClosingServer::~ClosingServer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string ClosingServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ClosingServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd reading{connection, POLLIN, 0};
      if (::poll(&reading, 1, 2000) <= 0) break;
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    if (request.find("\r\n\r\n") != std::string::npos) {
      static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
      if (::send(connection, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kAnswer - 1)) {
        ++answers_;
      }
    }
    ::close(connection);
  }
}

// Binding with port 0 lets the kernel pick a free port, and getsockname reads it back. The socket
// is closed so that the peer can bind the number itself.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

PeerProcess::~PeerProcess() { Stop(); }

// Returns true only once the port accepts a connection, so a test can use the peer at once.
bool PeerProcess::Start(const std::vector<std::string>& argv, int port) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn call; the API wants char* and a null
  // at the end.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int error = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself. A program that cannot be run may instead show up
  // as an early exit in the loop below.
  if (error != 0) {
    pid_ = -1;
    return false;
  }
  // Up to 400 tries 10 ms apart, about four seconds.
  for (int i = 0; i < 400; ++i) {
    if (Accepts(port)) return true;
    int status = 0;
    // WNOHANG polls without blocking. A child that has exited is reaped here, so pid_ is reset to
    // keep Stop from signalling a number the system may reuse.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The process is still running at this point, and pid_ is kept so that Stop can end it.
  return false;
}

void PeerProcess::Stop() {
  // Also guards kill: a pid of 0 or -1 would signal a whole group of processes. It makes a second
  // Stop harmless.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

HttpProxyPeer::HttpProxyPeer(const std::string& folder, const std::string& user,
                             const std::string& password) {
  port = FreePort();
  std::string config = folder + "/tinyproxy.conf";
  WriteText(config, "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 30\n"
                    "Allow 127.0.0.1\nBasicAuth " + user + " " + password + "\nLogLevel Error\n");
  // "-d" keeps tinyproxy in the foreground, so pid_ stays the proxy's own process.
  started = process.Start({"tinyproxy", "-d", "-c", config}, port);
}

Socks5Peer::Socks5Peer(const std::string& user, const std::string& password) {
  port = FreePort();
  started = process.Start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", user,
                           "-P", password},
                          port);
}

// Unlike Socks5Peer, this proxy asks for no credentials. Dante checks the TCP client and the SOCKS
// request separately, so both pass rules are needed.
DantePeer::DantePeer(const std::string& folder) {
  port = FreePort();
  std::string config = folder + "/danted.conf";
  WriteText(config,
            "logoutput: stderr\n"
            "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
            "external: 127.0.0.1\n"
            "socksmethod: none\nclientmethod: none\n"
            "user.privileged: root\nuser.unprivileged: nobody\n"
            "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
            "socks pass { from: 127.0.0.1/32 to: 0.0.0.0/0 protocol: tcp }\n");
  started = process.Start({"danted", "-f", config, "-N", "1"}, port);
}

}  // namespace qvtest
