// Benchmark support: a cpp-httplib server (plain or TLS) on 127.0.0.1 that answers on its own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace qvbench {

// Listens on a free port of 127.0.0.1 with the routes that routes registers, from construction
// until destruction; the constructor returns once the server is running. With a certificate and
// key it speaks TLS. Answers leave at once (TCP_NODELAY), so Nagle's delay on a kept-alive
// connection does not hide the work measured.
class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes,
                           const std::string& certFile = std::string(),
                           const std::string& keyFile = std::string())
      : server_(certFile.empty() ? new httplib::Server
                                 : new httplib::SSLServer(certFile.c_str(), keyFile.c_str())),
        tls_(!certFile.empty()) {
    routes(*server_);
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(100000);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }
  ~LocalHttpServer() {
    server_->stop();
    thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS) + path.
  std::string Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qvbench
