// Benchmarks of KDX_Digest (SHA-256, SM3) on 1 MiB beside OpenSSL's one-shot EVP_Digest.
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "bench_support.h"
#include "qvutils/digest.h"

namespace {

constexpr size_t kSize = 1 << 20;

// Built once from a fixed seed and shared by all four benchmarks, so library and anchor hash the
// same bytes.
const std::string& Bytes() {
  static const std::string bytes = qvbench::RandomBytes(kSize, 2);
  return bytes;
}

void DigestLib(benchmark::State& state, QVHashAlg alg) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    std::string digest = KDX_Digest(bytes, alg);
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void DigestAnchor(benchmark::State& state, const EVP_MD* md) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    // EVP_MAX_MD_SIZE holds the longest digest OpenSSL makes; length then tells how much was used,
    // 32 bytes for both SHA-256 and SM3.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) {
      // SkipWithError only marks the run as failed, so the break is needed to leave the loop.
      state.SkipWithError("EVP_Digest failed");
      break;
    }
    // Copied into a string because KDX_Digest returns one, so the anchor bears that cost as well.
    std::string digest(reinterpret_cast<char*>(out), length);
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(DigestLib, sha256, QV_HASH_SHA256)->Name("KDX_Digest/SHA256/1MiB/lib");
BENCHMARK_CAPTURE(DigestAnchor, sha256, EVP_sha256())->Name("KDX_Digest/SHA256/1MiB/anchor");
BENCHMARK_CAPTURE(DigestLib, sm3, QV_HASH_SM3)->Name("KDX_Digest/SM3/1MiB/lib");
BENCHMARK_CAPTURE(DigestAnchor, sm3, EVP_sm3())->Name("KDX_Digest/SM3/1MiB/anchor");

}  // namespace
