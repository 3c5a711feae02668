// Benchmarks of the Base64 coders on 1 MiB beside OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock.
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "bench_support.h"
#include "qvutils/byte_text.h"

namespace {

// 1 << 20 is 1048576 bytes, one more than a multiple of three, so the Base64 text ends in padding
// and the coders' tail handling runs too.
constexpr size_t kSize = 1 << 20;

const std::string& Bytes() {
  static const std::string bytes = qvbench::RandomBytes(kSize, 1);
  return bytes;
}

// The text comes from the library's encoder, and both decode benchmarks read this one string. It
// is built on the first call, which they make ahead of their timed loops.
const std::string& Text() {
  static const std::string text = KDX_Base64Encode(Bytes());
  return text;
}

void EncodeLib(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    std::string text = KDX_Base64Encode(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void EncodeAnchor(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    // The same work as the library: a string of the result's size, filled by OpenSSL.
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte in the string: (1048576 + 2)
    // / 3 * 4 + 1 = 1398105.
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    // The returned count leaves out the NUL, so the resize cuts it off and 1398104 characters
    // stay.
    text.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void DecodeLib(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    std::string bytes = KDX_Base64Decode(text);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void DecodeAnchor(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    // Four characters decode to at most three bytes, so this size is enough for the whole text.
    std::string bytes(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    bytes.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(bytes.data());
  }
  // Decoding rates count the Base64 characters read, while encoding rates count raw bytes, so
  // compare a rate only with its partner of the same direction.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(EncodeLib)->Name("KDX_Base64Encode/1MiB/lib");
BENCHMARK(EncodeAnchor)->Name("KDX_Base64Encode/1MiB/anchor");
BENCHMARK(DecodeLib)->Name("KDX_Base64Decode/1MiB/lib");
BENCHMARK(DecodeAnchor)->Name("KDX_Base64Decode/1MiB/anchor");

}  // namespace
