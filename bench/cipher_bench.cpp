// Benchmarks of KDX_EncryptData/KDX_DecryptData on 1 MiB beside OpenSSL's bare EVP calls: the
// library's SM4 against EVP_sm4_ecb/EVP_sm4_cbc, AES-256-CBC and three-key triple DES as they pass
// through the library.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "bench_support.h"
#include "qvutils/cipher.h"

namespace {

constexpr size_t kSize = 1 << 20;

const std::string& Plain() {
  static const std::string bytes = qvbench::RandomBytes(kSize, 5);
  return bytes;
}
// One 32-byte key serves all cases: EVP reads all of it for AES-256, the first 24 bytes for triple
// DES and the first 16 for SM4.
const std::string& Key() {
  static const std::string key = qvbench::RandomBytes(32, 6);
  return key;
}
// EVP takes all 16 bytes for SM4-CBC and AES-CBC, the first 8 for triple DES and none for ECB.
const std::string& Iv() {
  static const std::string iv = qvbench::RandomBytes(16, 7);
  return iv;
}

// Ties the library's settings to the EVP getter of the same cipher. The getter is kept as a
// function pointer and called only when a benchmark runs.
struct Case {
  QVEncDecCTX ctx;
  const EVP_CIPHER* (*anchor)();
};

// The bare EVP calls for the whole buffer at once, into a string, as the library hands it back.
std::string EvpRun(const EVP_CIPHER* cipher, const std::string& in, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Padding adds at most one block. 1 MiB is a whole number of blocks, so encrypting with a
  // 16-byte block gives 1048592 bytes, well inside the 32 spare ones.
  std::string out(in.size() + 32, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n1 = 0, n2 = 0;
  // The chain stops at the first call that fails. Final writes behind the n1 bytes of Update, so
  // the order of the calls matters.
  bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(Key().data()),
                              reinterpret_cast<const unsigned char*>(Iv().data()), encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                             static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, o + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // A failure gives an empty string instead of partly filled output.
  out.resize(ok ? static_cast<size_t>(n1 + n2) : 0);
  return out;
}

void Lib(benchmark::State& state, Case c, bool encrypt) {
  // To time decryption, the library's own ciphertext is made here, before the loop starts.
  const std::string input = encrypt ? Plain() : KDX_EncryptData(Plain(), Key(), Iv(), c.ctx);
  // Equal ciphertexts show that both sides do the same work, so their times can be compared. The
  // check encrypts even when decryption is timed, and it stays outside the measured loop.
  if (EvpRun(c.anchor(), Plain(), true) != KDX_EncryptData(Plain(), Key(), Iv(), c.ctx)) {
    state.SkipWithError("the library and EVP disagree");
    return;
  }
  for (auto _ : state) {
    std::string out = encrypt ? KDX_EncryptData(input, Key(), Iv(), c.ctx)
                              : KDX_DecryptData(input, Key(), Iv(), c.ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void Anchor(benchmark::State& state, Case c, bool encrypt) {
  // The anchor decrypts ciphertext that EVP made itself, so it does not depend on the library.
  const std::string input = encrypt ? Plain() : EvpRun(c.anchor(), Plain(), true);
  for (auto _ : state) {
    std::string out = EvpRun(c.anchor(), input, encrypt);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts plaintext bytes in both directions, though the ciphertext read by a decryption is one
  // padding block longer.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The numbers must name the same cipher as the getter beside them, or the check in Lib skips the
// case. Here 7 goes with SM4, 6 with AES-256 and 3 with triple DES; the second number is 1 for ECB
// and 2 for CBC.
const Case kSm4Ecb{{7, 1, ""}, EVP_sm4_ecb};
const Case kSm4Cbc{{7, 2, ""}, EVP_sm4_cbc};
const Case kAes256Cbc{{6, 2, ""}, EVP_aes_256_cbc};
const Case kDes3Cbc{{3, 2, ""}, EVP_des_ede3_cbc};

BENCHMARK_CAPTURE(Lib, sm4_ecb_enc, kSm4Ecb, true)->Name("KDX_EncryptData/SM4-ECB/1MiB/lib");
BENCHMARK_CAPTURE(Anchor, sm4_ecb_enc, kSm4Ecb, true)->Name("KDX_EncryptData/SM4-ECB/1MiB/anchor");
BENCHMARK_CAPTURE(Lib, sm4_ecb_dec, kSm4Ecb, false)->Name("KDX_DecryptData/SM4-ECB/1MiB/lib");
BENCHMARK_CAPTURE(Anchor, sm4_ecb_dec, kSm4Ecb, false)->Name("KDX_DecryptData/SM4-ECB/1MiB/anchor");
BENCHMARK_CAPTURE(Lib, sm4_cbc_enc, kSm4Cbc, true)->Name("KDX_EncryptData/SM4-CBC/1MiB/lib");
BENCHMARK_CAPTURE(Anchor, sm4_cbc_enc, kSm4Cbc, true)->Name("KDX_EncryptData/SM4-CBC/1MiB/anchor");
BENCHMARK_CAPTURE(Lib, sm4_cbc_dec, kSm4Cbc, false)->Name("KDX_DecryptData/SM4-CBC/1MiB/lib");
BENCHMARK_CAPTURE(Anchor, sm4_cbc_dec, kSm4Cbc, false)->Name("KDX_DecryptData/SM4-CBC/1MiB/anchor");
BENCHMARK_CAPTURE(Lib, aes_enc, kAes256Cbc, true)->Name("KDX_EncryptData/AES-256-CBC/1MiB/lib");
BENCHMARK_CAPTURE(Anchor, aes_enc, kAes256Cbc, true)->Name("KDX_EncryptData/AES-256-CBC/1MiB/anchor");
BENCHMARK_CAPTURE(Lib, des3_enc, kDes3Cbc, true)->Name("KDX_EncryptData/DES-EDE3-CBC/1MiB/lib");
BENCHMARK_CAPTURE(Anchor, des3_enc, kDes3Cbc, true)->Name("KDX_EncryptData/DES-EDE3-CBC/1MiB/anchor");

}  // namespace
