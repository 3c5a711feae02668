// Benchmark of CKDXHttp::Get against a bare libcurl easy handle: 1000 small GETs on one local server.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include "bench_support.h"
#include "local_http_server.h"
#include "qvutils/http.h"

namespace {

constexpr int kRequests = 1000;

// One small-answer server on 127.0.0.1 for the whole run.
qvbench::LocalHttpServer& Server() {
  static qvbench::LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/small", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{\"code\":0,\"msg\":\"ok\"}", "application/json");
    });
  });
  return server;
}

// The library traces every request to standard error; the benchmark keeps that off the screen
// while it runs (the masking of the trace is still done and measured).
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(2)) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

void Library(benchmark::State& state) {
  qvbench::BenchRoot();
  CKDXHttp http;
  std::string url = Server().Url("/small");
  QuietStderr quiet;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      QVReqResult result;
      if (CKDXHttp::Get(url, "", "", &result, REQUEST_PLAIN, nullptr) != 0) {
        state.SkipWithError("request failed");
        return;
      }
      benchmark::DoNotOptimize(result.text.data());
    }
  }
}

// The same loop with one bare easy handle per request, as the library makes it.
void Anchor(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_ALL);
  std::string url = Server().Url("/small");
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
      std::string body;
      curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
      curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Collect);
      curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
      if (curl_easy_perform(handle.get()) != CURLE_OK) {
        state.SkipWithError("request failed");
        return;
      }
      benchmark::DoNotOptimize(body.data());
    }
  }
  curl_global_cleanup();
}

BENCHMARK(Library)->Name("Http_1000SmallGets/lib")->Unit(benchmark::kMillisecond);
BENCHMARK(Anchor)->Name("Http_1000SmallGets/anchor")->Unit(benchmark::kMillisecond);

}  // namespace
