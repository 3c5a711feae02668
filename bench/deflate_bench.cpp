// Benchmarks of the deflate compressor at level 8 against zlib (raw, memLevel 8) and libdeflate.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "zip/deflate.h"

namespace {

// Mixed log text as the client writes it: timestamps, levels, sources, requests, JSON answers,
// hexadecimal digests and the occasional stack of repeated lines.
std::string LogText(size_t size) {
  static const char* levels[] = {"info", "debug", "warning", "error"};
  static const char* sources[] = {"network\\http", "core\\logging", "system\\config",
                                  "zip\\zip_writer", "crypto\\digest", "system\\process"};
  static const char* words[] = {"request", "sent", "answer", "code", "user", "certificate",
                                "token", "ukey", "seal", "timeout", "retry", "path", "session",
                                "C:\\Users\\qv\\AppData\\Roaming\\QVClient", "https://gw.example.com/api/v1"};
  // The fixed seed repeats the same corpus from run to run, so compressed sizes can be compared.
  std::mt19937 engine(42);
  auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  std::string text;
  // The loop adds whole lines and ends past size, so some room is kept for the overshoot.
  text.reserve(size + 512);
  while (text.size() < size) {
    char head[128];
    std::snprintf(head, sizeof head, "[2024-03-%02u %02u:%02u:%02u.%03u] [%s] <%s [%u] - ", 1 + rng() % 28,
                  rng() % 24, rng() % 60, rng() % 60, rng() % 1000, levels[rng() % 4],
                  sources[rng() % 6], 10 + rng() % 900);
    text += head;
    // Cases 2 and 3 both fall to the default, so about half of the lines are word lists and a
    // quarter each are JSON answers and digests.
    switch (rng() % 4) {
      case 0:
        text += "{\"errorCode\":" + std::to_string(rng() % 40000) + ",\"errorMsg\":\"ok\",\"result\":{\"id\":\"" +
                std::to_string(rng()) + "\"}}";
        break;
      case 1:
        for (int i = 0; i < 32; ++i) text += "0123456789abcdef"[rng() % 16];
        break;
      default:
        // Takes 3 to 14 words; about one in three is followed by "=" and a number.
        for (unsigned n = 3 + rng() % 12; n != 0; --n) {
          text += words[rng() % 15];
          text += rng() % 3 == 0 ? "=" + std::to_string(rng() % 100000) + " " : " ";
        }
    }
    text += ">\n";
  }
  // Cuts the overshoot to the exact size, which may split the last line.
  text.resize(size);
  return text;
}

// Binary data: fixed-size records with counters and small values, tables of offsets, runs of
// zeros and stretches of incompressible bytes.
std::string BinaryData(size_t size) {
  std::mt19937 engine(7);
  auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  std::string data;
  data.reserve(size + 4096);
  // Runs on through all record blocks, so the first field keeps rising across the corpus instead
  // of starting over in each block.
  uint32_t counter = 0;
  while (data.size() < size) {
    switch (rng() % 4) {
      case 0:
        // One pass adds 64 records of 16 bytes, 1024 bytes in all. The third field steps in
        // multiples of 16 from 0x00400000 up to 0x0040FFF0, so its high bytes repeat from record
        // to record.
        for (int i = 0; i < 64; ++i) {
          const uint32_t record[4] = {counter++, rng() % 16, 0x00400000u + (rng() % 4096) * 16, rng() % 3};
          data.append(reinterpret_cast<const char*>(record), sizeof record);
        }
        break;
      case 1:
        // The run may be 0 to 2047 bytes long; an empty one just leads to another pass of the
        // loop.
        data.append(rng() % 2048, '\0');
        break;
      case 2:
        for (unsigned n = 256 + rng() % 2048; n != 0; --n) data += static_cast<char>(rng());
        break;
      default:
        // Draws 512 to 1535 bytes from only eight values in random order: there are few long
        // matches, but the skewed byte counts still let Huffman coding shrink them.
        for (unsigned n = 512 + rng() % 1024; n != 0; --n) data += static_cast<char>("\x48\x89\xe5\x8b\x45\xfc\xc3\x90"[rng() % 8]);
    }
  }
  data.resize(size);
  return data;
}

// Both corpora are built on the first call, whichever is asked for. The benchmarks call this
// before their loops, so the building is not timed.
const std::string& Corpus(int which) {
  static const std::string log = LogText(24u << 20);
  static const std::string binary = BinaryData(4u << 20);
  return which == 0 ? log : binary;
}

// A read position in a string it does not own; pos never passes the string's size.
struct Source {
  const std::string* data;
  size_t pos;
};

// Hands out the next piece and moves pos on. The rest is capped at max_count while still a size_t,
// so the narrowing to 32 bits loses nothing. Once the input is used up it returns 0.
uint32_t ReadInput(void* opaque, unsigned char* dest, uint32_t max_count) {
  auto& s = *static_cast<Source*>(opaque);
  size_t n = s.data->size() - s.pos;
  if (n > max_count) n = max_count;
  std::memcpy(dest, s.data->data() + s.pos, n);
  s.pos += n;
  return static_cast<uint32_t>(n);
}

// Counts the bytes like a file write would, without keeping them.
uint32_t CountOutput(void* opaque, unsigned char* buffer, uint32_t* fill_count) {
  benchmark::DoNotOptimize(buffer[0]);
  *static_cast<uint64_t*>(opaque) += *fill_count;
  // The count is saved before the reset, because it is also the return value; the zero marks the
  // buffer as empty again.
  const uint32_t n = *fill_count;
  *fill_count = 0;
  return n;
}

// The writer hands both callbacks one opaque pointer; here it holds the source and the count.
struct Sink {
  Source source;
  uint64_t written;
};

void Library(benchmark::State& state, int which) {
  const std::string& input = Corpus(which);
  // One compressor serves all iterations, so its creation is not timed, unlike zlib's deflateInit2
  // below.
  qv::zip::DeflateCompressor* c = qv::zip::DeflateCreate();
  std::vector<unsigned char> buffer(16384);
  // These lambdas capture nothing and reach their state only through the opaque pointer, from
  // which each picks its own part of the Sink.
  auto read = [](void* o, unsigned char* d, uint32_t m) { return ReadInput(&static_cast<Sink*>(o)->source, d, m); };
  auto write = [](void* o, unsigned char* b, uint32_t* f) { return CountOutput(&static_cast<Sink*>(o)->written, b, f); };
  uint64_t size = 0;
  for (auto _ : state) {
    // A fresh Sink puts the read position back to 0; a reused one would give the second iteration
    // no input.
    Sink sink{{&input, 0}, 0};
    qv::zip::DeflateEntry entry{&sink, 8, read, write, buffer.data(), 16384};
    uint16_t flag = 0;
    const char* error = nullptr;
    size = qv::zip::DeflateCompress(c, entry, &flag, &error);
    if (error != nullptr) state.SkipWithError(error);
  }
  qv::zip::DeflateDestroy(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["compressed"] = static_cast<double>(size);
}

void Zlib(benchmark::State& state, int which) {
  const std::string& input = Corpus(which);
  std::vector<unsigned char> out(16384);
  uint64_t size = 0;
  for (auto _ : state) {
    // Zeroed fields make zlib use its default allocator and must be set before deflateInit2.
    z_stream z{};
    // Level 8 and memLevel 8; the negative window bits ask for raw deflate with a 32 KiB window
    // and no zlib header or checksum.
    deflateInit2(&z, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      // The same 16 KiB buffer is offered again for each call, and its old content is overwritten.
      // With Z_FINISH, deflate returns Z_OK while output is still pending and Z_STREAM_END once
      // all is written.
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, Z_FINISH);
      benchmark::DoNotOptimize(out[0]);
    }
    size = z.total_out;
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["compressed"] = static_cast<double>(size);
}

void Libdeflate(benchmark::State& state, int which) {
  const std::string& input = Corpus(which);
  libdeflate_compressor* c = libdeflate_alloc_compressor(8);
  // The bound covers the worst case for this input, so the one-shot call always has enough room.
  // Unlike the other two, libdeflate writes its whole result into one buffer.
  std::vector<char> out(libdeflate_deflate_compress_bound(c, input.size()));
  uint64_t size = 0;
  for (auto _ : state) {
    size = libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size());
    benchmark::DoNotOptimize(out[0]);
  }
  libdeflate_free_compressor(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["compressed"] = static_cast<double>(size);
}

void RegisterCases() {
  const struct {
    const char* name;
    int which;
  } corpora[] = {{"Log24MiB", 0}, {"Binary4MiB", 1}};
  for (const auto& c : corpora) {
    const std::string base = std::string("Deflate8_") + c.name;
    // Library is registered twice for each corpus, so that each anchor has a lib partner under the
    // same name prefix.
    benchmark::RegisterBenchmark((base + "_vsZlib8/lib").c_str(), Library, c.which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "_vsZlib8/anchor").c_str(), Zlib, c.which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "_vsLibdeflate8/lib").c_str(), Library, c.which)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((base + "_vsLibdeflate8/anchor").c_str(), Libdeflate, c.which)
        ->Unit(benchmark::kMillisecond);
  }
}

// The comma expression registers the cases while globals are initialised, before main can run the
// benchmarks.
const bool registered = (RegisterCases(), true);

}  // namespace
