// Benchmark of CKDXHttp::Get against bare libcurl loops: 1000 small GETs on one local server,
// over plain HTTP and over TLS.
#include <cstdlib>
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

void SmallAnswer(httplib::Server& routes) {
  routes.Get("/small", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"code\":0,\"msg\":\"ok\"}", "application/json");
  });
}

// A test CA and a server certificate for 127.0.0.1, made once with the openssl command.
struct Certificates {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

const Certificates& TestCertificates() {
  static const Certificates made = [] {
    std::string folder = qvbench::BenchRoot() + "/certs";
    qvbench::WriteBenchFile(folder + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    std::string script =
        "set -e; cd '" + folder + "'; "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=QVBenchCA; "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1; "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
        "-days 2 -extfile ext.cnf";
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) std::abort();
    return Certificates{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  }();
  return made;
}

// The servers live for the whole run and are never stopped: the library keeps its connections
// to them open until the process ends.
qvbench::LocalHttpServer& Server(bool tls) {
  if (tls) {
    static auto* secure = new qvbench::LocalHttpServer(SmallAnswer, TestCertificates().certFile,
                                                       TestCertificates().keyFile);
    return *secure;
  }
  static auto* plain = new qvbench::LocalHttpServer(SmallAnswer);
  return *plain;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The library's requests: configuration lookups, logging and the masked trace (kept off the
// screen) on top of the transfer, over the connections it keeps.
void Library(benchmark::State& state, bool tls) {
  qvbench::BenchRoot();
  if (tls) ::setenv("SSL_CERT_FILE", TestCertificates().caFile.c_str(), 1);
  CKDXHttp http;
  std::string url = Server(tls).Url("/small");
  qvbench::QuietStderr quiet;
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

// One bare request on handle; false when it fails.
bool BareGet(CURL* handle, const std::string& url, bool tls) {
  std::string body;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  if (tls) curl_easy_setopt(handle, CURLOPT_CAINFO, TestCertificates().caFile.c_str());
  bool ok = curl_easy_perform(handle) == CURLE_OK;
  benchmark::DoNotOptimize(body.data());
  return ok;
}

// The anchor: the same loop with a new bare easy handle per request (a new connection and, over
// TLS, a new handshake each time).
void Anchor(benchmark::State& state, bool tls) {
  curl_global_init(CURL_GLOBAL_ALL);
  std::string url = Server(tls).Url("/small");
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
      if (!BareGet(handle.get(), url, tls)) {
        state.SkipWithError("request failed");
        return;
      }
    }
  }
  curl_global_cleanup();
}

// For information: one bare easy handle reused for every request (one connection); what the
// library adds to it is its own work per request.
void OneHandle(benchmark::State& state, bool tls) {
  curl_global_init(CURL_GLOBAL_ALL);
  std::string url = Server(tls).Url("/small");
  for (auto _ : state) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    for (int i = 0; i < kRequests; ++i) {
      if (!BareGet(handle.get(), url, tls)) {
        state.SkipWithError("request failed");
        return;
      }
    }
  }
  curl_global_cleanup();
}

// A second of each, so that a busy machine's moments weigh less in the ratios.
BENCHMARK_CAPTURE(Library, http, false)->Name("Http_1000SmallGets/lib")->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(Anchor, http, false)->Name("Http_1000SmallGets/anchor")->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(OneHandle, http, false)
    ->Name("Http_1000SmallGets/one_handle")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);
BENCHMARK_CAPTURE(Library, https, true)->Name("Https_1000SmallGets/lib")->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(Anchor, https, true)->Name("Https_1000SmallGets/anchor")->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(OneHandle, https, true)
    ->Name("Https_1000SmallGets/one_handle")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

}  // namespace
