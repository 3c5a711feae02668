// Benchmarks of KDX_UnZipToDir against unzip and python3's zipfile extracting the same archive
// (two large entries, and 10,000 small ones).
// The anchors run as processes, so their start-up (a few ms) is part of their time; compare the
// ratio (real time), not the anchors' MiB/s (their work is not on this process's CPU clock).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "qvutils/file_util.h"
#include "qvutils/zip.h"

namespace {

constexpr size_t kMiB = 1 << 20;

// An archive of a 12 MiB log text and a 4 MiB binary, written once by the library's writer.
const std::string& Archive() {
  static const std::string path = [] {
    std::string root = qvbench::BenchRoot() + "/zip";
    std::string log;
    for (int i = 0; log.size() < 12 * kMiB; ++i) {
      log += "2024-05-01 12:00:" + std::to_string(10 + i % 50) + " [info] <core\\logging [" +
             std::to_string(i % 900) + "] - Write> <\"request " + std::to_string(i * 7919) + " done\">\n";
    }
    qvbench::WriteBenchFile(root + "/src/app.log", log);
    qvbench::WriteBenchFile(root + "/src/data.bin", qvbench::RandomBytes(4 * kMiB, 1));
    void* handle = nullptr;
    KDX_InitCompressFile(&handle, std::wstring(root.begin(), root.end()) + L"/bench.zip");
    for (const char* name : {"app.log", "data.bin"}) {
      std::string source = root + "/src/" + name;
      if (!KDX_AddCompressFile(handle, std::wstring(name, name + std::char_traits<char>::length(name)),
                               std::wstring(source.begin(), source.end()))) {
        std::abort();
      }
    }
    if (!KDX_CloseCompressFile(handle)) std::abort();
    return root + "/bench.zip";
  }();
  return path;
}

// An archive of 10,000 small log files in 100 folders (each folder's files together, as zip
// tools walk a tree), written once by the library's writer.
const std::string& SmallArchive() {
  static const std::string path = [] {
    std::string root = qvbench::BenchRoot() + "/zip-small";
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) {
      names.push_back("d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".log");
      std::string text;
      for (int line = 0; line < 1 + i % 7; ++line) {
        text += "2024-05-01 12:00:" + std::to_string(10 + (i + line) % 50) + " [info] entry " +
                std::to_string(i) + " line " + std::to_string(line) + "\n";
      }
      qvbench::WriteBenchFile(root + "/src/" + names.back(), text);
    }
    void* handle = nullptr;
    KDX_InitCompressFile(&handle, std::wstring(root.begin(), root.end()) + L"/small.zip");
    for (const std::string& name : names) {
      std::string source = root + "/src/" + name;
      if (!KDX_AddCompressFile(handle, std::wstring(name.begin(), name.end()),
                               std::wstring(source.begin(), source.end()))) {
        std::abort();
      }
    }
    if (!KDX_CloseCompressFile(handle)) std::abort();
    // Extracted once here, so every timed run of either side replaces existing files.
    std::wstring zip(root.begin(), root.end());
    std::wstring out = zip + L"/out";
    if (KDX_UnZipToDir((zip + L"/small.zip").c_str(), nullptr, out.c_str()) != 0) std::abort();
    return root + "/small.zip";
  }();
  return path;
}

// The small-entry cases extract three times an iteration: one run lasts a third of a second and
// the file system's time varies from run to run.
constexpr int kSmallRuns = 3;

std::string Out() { return qvbench::BenchRoot() + "/zip/out"; }
std::string SmallOut() { return qvbench::BenchRoot() + "/zip-small/out"; }

void Library(benchmark::State& state) {
  std::wstring zip(Archive().begin(), Archive().end());
  std::string out = Out();
  std::wstring wout(out.begin(), out.end());
  for (auto _ : state) {
    if (KDX_UnZipToDir(zip.c_str(), nullptr, wout.c_str()) != 0) state.SkipWithError("unzip failed");
  }
}

void LibrarySmall(benchmark::State& state) {
  std::wstring zip(SmallArchive().begin(), SmallArchive().end());
  std::string out = SmallOut();
  std::wstring wout(out.begin(), out.end());
  for (auto _ : state) {
    for (int run = 0; run < kSmallRuns; ++run) {
      if (KDX_UnZipToDir(zip.c_str(), nullptr, wout.c_str()) != 0) state.SkipWithError("unzip failed");
    }
  }
}

// Fresh extraction: every file is new, into a folder emptied before each (untimed) run.
std::string FreshOut() { return qvbench::BenchRoot() + "/zip-fresh/out"; }

void EmptyFreshOut(benchmark::State& state) {
  state.PauseTiming();
  std::error_code ec;
  std::filesystem::remove_all(FreshOut(), ec);
  state.ResumeTiming();
}

void LibrarySmallFresh(benchmark::State& state) {
  std::wstring zip(SmallArchive().begin(), SmallArchive().end());
  std::string out = FreshOut();
  std::wstring wout(out.begin(), out.end());
  for (auto _ : state) {
    EmptyFreshOut(state);
    if (KDX_UnZipToDir(zip.c_str(), nullptr, wout.c_str()) != 0) state.SkipWithError("unzip failed");
  }
}

void UnzipSmallFresh(benchmark::State& state) {
  const std::string command = "unzip -qo '" + SmallArchive() + "' -d '" + FreshOut() + "'";
  for (auto _ : state) {
    EmptyFreshOut(state);
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
  }
}

void Command(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("command failed");
  }
}

void Unzip(benchmark::State& state) { Command(state, "unzip -qo '" + Archive() + "' -d '" + Out() + "'"); }
void UnzipSmall(benchmark::State& state) {
  std::string once = "unzip -qo '" + SmallArchive() + "' -d '" + SmallOut() + "'";
  std::string runs = once;
  for (int run = 1; run < kSmallRuns; ++run) runs += " && " + once;
  Command(state, runs);
}
void Python(benchmark::State& state) {
  Command(state, "python3 -c \"import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\" '" +
                     Archive() + "' '" + Out() + "'");
}

BENCHMARK(Library)->Name("ZipExtract_vs_unzip/lib")->Unit(benchmark::kMillisecond);
BENCHMARK(Unzip)->Name("ZipExtract_vs_unzip/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(Library)->Name("ZipExtract_vs_python/lib")->Unit(benchmark::kMillisecond);
BENCHMARK(Python)->Name("ZipExtract_vs_python/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(LibrarySmall)->Name("ZipExtract10000Small_vs_unzip/lib")->Unit(benchmark::kMillisecond);
BENCHMARK(UnzipSmall)->Name("ZipExtract10000Small_vs_unzip/anchor")->Unit(benchmark::kMillisecond);

BENCHMARK(LibrarySmallFresh)->Name("ZipExtract10000SmallFresh_vs_unzip/lib")->Unit(benchmark::kMillisecond);
BENCHMARK(UnzipSmallFresh)->Name("ZipExtract10000SmallFresh_vs_unzip/anchor")->Unit(benchmark::kMillisecond);

}  // namespace
