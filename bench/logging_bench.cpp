// Benchmarks of QV_WriteLog against a bare spdlog rotating logger, and of a call below the level.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "qvutils/logging.h"

namespace {

namespace fs = std::filesystem;

// A private HOME, TMPDIR, APPDATA and LOCALAPPDATA for the whole benchmark process; shared with
// the other benchmarks of the library through QVBENCH_ROOT and removed at exit. The log uses
// its default settings: warnings and errors written, each flushed at once.
std::string BenchRoot() {
  if (const char* root = std::getenv("QVBENCH_ROOT")) return root;
  char tmpl[] = "/tmp/qv_bench_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string root = tmpl;
  fs::create_directories(root + "/home");
  fs::create_directories(root + "/tmp");
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("TMPDIR", (root + "/tmp").c_str(), 1);
  setenv("APPDATA", (root + "/home/AppData/Roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (root + "/home/AppData/Local").c_str(), 1);
  setenv("QVBENCH_ROOT", root.c_str(), 1);
  static std::string removed = root;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(removed, ec);
  });
  return root;
}

constexpr const char* kFormat = "<%s [%d] - %s> <\"url:%s, code:%d\">";
constexpr const char* kFile = "network\\http";
constexpr const char* kFunction = "httpTask";
constexpr const char* kUrl = "https://example.test/api/v1/sign?id=42&mode=batch";

void WriteEnabledLine() { QV_WriteLog(QV_LOG_WARN, kFormat, kFile, 934, kFunction, kUrl, 0); }

// The logger a host would make itself: same file rules, layout, line end and flush level.
std::shared_ptr<spdlog::logger> AnchorLogger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        BenchRoot() + "/tmp/anchor.log", 10485760, 3);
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
  BenchRoot();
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
  BenchRoot();
  WriteEnabledLine();
  for (auto _ : state) QV_WriteLog(QV_LOG_DEBUG, kFormat, kFile, 934, kFunction, kUrl, 0);
}

void WriteLogBelowLevel_anchor(benchmark::State& state) {
  BenchRoot();
  WriteEnabledLine();
  for (auto _ : state) WriteEnabledLine();
}

}  // namespace

BENCHMARK(WriteLogLine_lib)->Name("WriteLogLine/lib");
BENCHMARK(WriteLogLine_anchor)->Name("WriteLogLine/anchor");
BENCHMARK(WriteLogBelowLevel_lib)->Name("WriteLogBelowLevel/lib");
BENCHMARK(WriteLogBelowLevel_anchor)->Name("WriteLogBelowLevel/anchor");
