// Benchmarks of KDX_DataTuomin with the network rule sets against one memchr scan of the same text.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "qvutils/masking.h"
#include "text/masking.h"

namespace {

constexpr size_t kTextBytes = 8192;

// A form-encoded request of the size the executor logs: a few passwords among ordinary fields.
std::string RequestText() {
  std::string text = "https://gateway.example.com/api/v1/session/login?client=QVClient&";
  for (int i = 0; text.size() < kTextBytes; ++i) {
    text += "field" + std::to_string(i) + "=value" + std::to_string(i * 7919) + "&";
    if (i % 16 == 0) text += "password=S3cret" + std::to_string(i) + "&";
  }
  text.resize(kTextBytes);
  return text;
}

// A JSON answer with personal members spread through ordinary ones, plain and escaped.
std::string AnswerText() {
  std::string text = "{\"code\":0,\"list\":[";
  for (int i = 0; text.size() < kTextBytes; ++i) {
    text += "{\"name\":\"user" + std::to_string(i) + "\",\"seq\":" + std::to_string(i) + ",";
    if (i % 4 == 0) text += "\"idNo\":\"11010119900307" + std::to_string(1000 + i % 9000) + "\",";
    if (i % 4 == 1) text += "\"loginAccount\":\"account" + std::to_string(i) + "\",";
    if (i % 8 == 2) text += "\"symmetricKey\":\"QUJDREVGR0hJSktMTU5PUA==\",";
    if (i % 8 == 3) text += "\"raw\":\"{\\\"idNo\\\":\\\"110101199003071234\\\"}\",";
    text += "\"flag\":true},";
  }
  text.resize(kTextBytes);
  return text;
}

void Library(benchmark::State& state, std::string text, qv::MaskRuleSet rules) {
  for (auto _ : state) {
    std::string masked = KDX_DataTuomin(text, rules.rules, rules.count);
    benchmark::DoNotOptimize(masked.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One pass over the bytes looking for a byte that does not occur.
void Anchor(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    const void* found = std::memchr(text.data(), '\x01', text.size());
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RegisterCases() {
  std::string request = RequestText();
  std::string answer = AnswerText();
  benchmark::RegisterBenchmark("DataTuomin_Request8KiB_UrlRules/lib", Library, request,
                               qv::UrlMaskRules());
  benchmark::RegisterBenchmark("DataTuomin_Request8KiB_UrlRules/anchor", Anchor, request);
  benchmark::RegisterBenchmark("DataTuomin_Answer8KiB_AnswerRules/lib", Library, answer,
                               qv::AnswerMaskRules());
  benchmark::RegisterBenchmark("DataTuomin_Answer8KiB_AnswerRules/anchor", Anchor, answer);
}

const bool registered = (RegisterCases(), true);

}  // namespace
