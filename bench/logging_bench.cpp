// Benchmarks of QV_WriteLog against a bare spdlog rotating logger, and of a call below the level.
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "bench_support.h"
#include "qvutils/logging.h"

namespace {

constexpr const char* kFormat = "<%s [%d] - %s> <\"url:%s, code:%d\">";
constexpr const char* kFile = "network\\http";
constexpr const char* kFunction = "httpTask";
constexpr const char* kUrl = "https://example.test/api/v1/sign?id=42&mode=batch";

// One warning line. The log runs with its default settings in the private tree of
// qvbench::BenchRoot: warnings and errors written, each flushed at once.
void WriteEnabledLine() { QV_WriteLog(QV_LOG_WARN, kFormat, kFile, 934, kFunction, kUrl, 0); }

// The logger a host would make itself: same file rules, layout, line end and flush level.
std::shared_ptr<spdlog::logger> AnchorLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        qvbench::BenchRoot() + "/tmp/anchor.log", 10485760, 3);
    sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n"));
    auto made = std::make_shared<spdlog::logger>("anchor", sink);
    made->set_level(spdlog::level::warn);
    made->flush_on(spdlog::level::warn);
    return made;
  }();
  return logger;
}

void WriteLogLine_lib(benchmark::State& state) {
  qvbench::BenchRoot();
  WriteEnabledLine();  // the first call sets the log up
  for (auto _ : state) WriteEnabledLine();
}

void WriteLogLine_anchor(benchmark::State& state) {
  std::shared_ptr<spdlog::logger> logger = AnchorLogger();
  char text[512];
  int n = std::snprintf(text, sizeof text, kFormat, kFile, 934, kFunction, kUrl, 0);
  spdlog::string_view_t message(text, static_cast<size_t>(n));
  for (auto _ : state) logger->log(spdlog::level::warn, message);
}

void WriteLogBelowLevel_lib(benchmark::State& state) {
  qvbench::BenchRoot();
  WriteEnabledLine();
  for (auto _ : state) QV_WriteLog(QV_LOG_DEBUG, kFormat, kFile, 934, kFunction, kUrl, 0);
}

void WriteLogBelowLevel_anchor(benchmark::State& state) {
  qvbench::BenchRoot();
  WriteEnabledLine();
  for (auto _ : state) WriteEnabledLine();
}

}  // namespace

BENCHMARK(WriteLogLine_lib)->Name("WriteLogLine/lib");
BENCHMARK(WriteLogLine_anchor)->Name("WriteLogLine/anchor");
BENCHMARK(WriteLogBelowLevel_lib)->Name("WriteLogBelowLevel/lib");
BENCHMARK(WriteLogBelowLevel_anchor)->Name("WriteLogBelowLevel/anchor");
