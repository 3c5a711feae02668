// Benchmark: the masking of a forwarded request's logged texts against the forwarded request
// itself (a POST to a local server); the ratio must stay below 0.10.
#include <string>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "bench_support.h"
#include "local_http_server.h"
#include "qvutils/forwarder.h"
#include "qvutils/masking.h"
#include "text/masking.h"

namespace {

// A JSON answer of a few KiB with personal members among ordinary ones.
std::string AnswerBody() {
  std::string body = "{\"code\":0,\"list\":[";
  for (int i = 0; i < 60; ++i) {
    body += "{\"name\":\"user" + std::to_string(i) + "\",\"idNo\":\"11010119900307" +
            std::to_string(1000 + i) + "\",\"loginAccount\":\"account" + std::to_string(i) +
            "\"},";
  }
  body += "{}]}";
  return body;
}

// A local server answering every POST with the same JSON body, for the life of the process (never
// stopped: the library keeps its connection to it open until the process ends).
qvbench::LocalHttpServer& Server() {
  static auto* server = new qvbench::LocalHttpServer([](httplib::Server& routes) {
    std::string body = AnswerBody();
    routes.Post(".*", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
  });
  return *server;
}

std::string RequestText() {
  return "{\"funcName\":\"http://127.0.0.1:" + std::to_string(Server().port()) +
         "/api/v1/users?password=S3cret&page=1\",\"funcType\":\"POST\","
         "\"contentType\":\"application/json\",\"param\":\"{\\\"idNo\\\":\\\"110101199003071234\\\","
         "\\\"loginAccount\\\":\\\"zhangsan\\\"}\"}";
}

// The texts the request log masks: the request description, the URL and the answer.
void Masking(benchmark::State& state) {
  qvbench::BenchRoot();
  std::string in = RequestText();
  std::string answer;
  qvbench::QuietStderr quiet;  // the request's trace
  if (KDX_ServerForword(in.data(), in.size(), answer, nullptr) != 0) {
    state.SkipWithError("the forwarded request failed");
    return;
  }
  std::string url = "http://127.0.0.1/api/v1/users?password=S3cret&page=1";
  qv::MaskRuleSet rules[] = {qv::UrlMaskRules(), qv::AnswerMaskRules()};
  for (auto _ : state) {
    for (const std::string* text : {&in, &url, &answer}) {
      for (const qv::MaskRuleSet& set : rules) {
        std::string masked = KDX_DataTuomin(*text, set.rules, set.count);
        benchmark::DoNotOptimize(masked.data());
      }
    }
  }
}

// The forwarded request itself.
void Request(benchmark::State& state) {
  qvbench::BenchRoot();
  std::string in = RequestText();
  qvbench::QuietStderr quiet;  // the requests' trace
  for (auto _ : state) {
    std::string out;
    long code = KDX_ServerForword(in.data(), in.size(), out, nullptr);
    if (code != 0) {
      state.SkipWithError("the forwarded request failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(Masking)->Name("Forwarder_LogMaskingVsRequest/lib");
BENCHMARK(Request)->Name("Forwarder_LogMaskingVsRequest/anchor");

}  // namespace
