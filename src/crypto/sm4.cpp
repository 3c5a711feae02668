// SM4 (GB/T 32907): key schedule, table-driven rounds, ECB and CBC streaming with PKCS#7 padding.
#include "crypto/sm4.h"

#include <array>
#include <cstring>

#include <openssl/crypto.h>

namespace qv::crypto {
namespace {

// Encrypts and decrypts SM4 messages fed in pieces of any size. Sm4Init expands the key into 32
// round keys, reversed for decryption, so that one block routine, CryptLanes, serves both
// directions. Sm4Update passes whole blocks on but keeps the last 1 to 16 bytes in the state;
// Sm4Final pads them or strips their padding, and a finished message clears the mode, so that
// further calls are refused until Sm4Init. Mode 1 is ECB; the other accepted modes run as CBC,
// with the previous cipher block kept in chain. The encrypt flag must stay the same throughout a
// message.
constexpr unsigned char kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

constexpr uint32_t kFk[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// n must lie between 1 and 31: for 0 the right shift would be by 32, which is undefined.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// CK: byte j of word i is (4i + j) * 7 mod 256.
constexpr std::array<uint32_t, 32> MakeCk() {
  // Word 0 is built from 0, 7, 14 and 21, giving 0x00070e15; word 1 from 28, 35, 42 and 49, giving
  // 0x1c232a31.
  std::array<uint32_t, 32> ck{};
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t word = 0;
    for (uint32_t j = 0; j < 4; ++j) word = (word << 8) | (((4 * i + j) * 7) & 0xff);
    ck[i] = word;
  }
  return ck;
}
constexpr std::array<uint32_t, 32> kCk = MakeCk();

// The round function T = L(tau(x)) as four tables, one per input byte: table k maps the byte at
// bit position 24 - 8k through the S-box and L, so a round is four lookups and three XORs.
constexpr uint32_t L(uint32_t b) { return b ^ Rotl(b, 2) ^ Rotl(b, 10) ^ Rotl(b, 18) ^ Rotl(b, 24); }

constexpr std::array<std::array<uint32_t, 256>, 4> MakeRoundTables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int k = 0; k < 4; ++k) {
    // L is linear over XOR, so L of the four substituted bytes together equals the XOR of L of
    // each byte in its own position; that is why T can combine four separate lookups.
    for (int x = 0; x < 256; ++x) t[k][x] = L(static_cast<uint32_t>(kSbox[x]) << (24 - 8 * k));
  }
  return t;
}
alignas(64) constexpr std::array<std::array<uint32_t, 256>, 4> kT = MakeRoundTables();

inline uint32_t T(uint32_t x) {
  return kT[0][x >> 24] ^ kT[1][(x >> 16) & 0xff] ^ kT[2][(x >> 8) & 0xff] ^ kT[3][x & 0xff];
}

// The key schedule's T': the S-box, then L' (rotations by 13 and 23).
uint32_t KeyT(uint32_t x) {
  // Works from the S-box directly because kT has L built in, not the L' needed here.
  uint32_t b = (static_cast<uint32_t>(kSbox[x >> 24]) << 24) |
               (static_cast<uint32_t>(kSbox[(x >> 16) & 0xff]) << 16) |
               (static_cast<uint32_t>(kSbox[(x >> 8) & 0xff]) << 8) | kSbox[x & 0xff];
  return b ^ Rotl(b, 13) ^ Rotl(b, 23);
}

// Big-endian whatever the host's byte order, and with no alignment needed: bytes 01 23 45 67 give
// 0x01234567.
inline uint32_t Load32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void Store32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// N blocks side by side: their rounds are independent, so the table lookups of one block overlap
// with those of the others instead of waiting on one chain of dependent loads.
template <int N>
inline void CryptLanes(const uint32_t* rk, const unsigned char* in, unsigned char* out) {
  uint32_t x0[N], x1[N], x2[N], x3[N];
  // All N blocks are loaded before any output is stored, so in and out may be the same buffer.
  for (int l = 0; l < N; ++l) {
    x0[l] = Load32(in + 16 * l);
    x1[l] = Load32(in + 16 * l + 4);
    x2[l] = Load32(in + 16 * l + 8);
    x3[l] = Load32(in + 16 * l + 12);
  }
  // The standard describes each round as shifting four words along. Here the words stay in place
  // and their roles rotate, which is back at the start after four rounds, hence the step of 4.
  for (int r = 0; r < 32; r += 4) {
    for (int l = 0; l < N; ++l) x0[l] ^= T(x1[l] ^ x2[l] ^ x3[l] ^ rk[r]);
    for (int l = 0; l < N; ++l) x1[l] ^= T(x2[l] ^ x3[l] ^ x0[l] ^ rk[r + 1]);
    for (int l = 0; l < N; ++l) x2[l] ^= T(x3[l] ^ x0[l] ^ x1[l] ^ rk[r + 2]);
    for (int l = 0; l < N; ++l) x3[l] ^= T(x0[l] ^ x1[l] ^ x2[l] ^ rk[r + 3]);
  }
  // The words leave in reverse order, which is what lets the same rounds with reversed round keys
  // undo the encryption.
  for (int l = 0; l < N; ++l) {
    Store32(out + 16 * l, x3[l]);
    Store32(out + 16 * l + 4, x2[l]);
    Store32(out + 16 * l + 8, x1[l]);
    Store32(out + 16 * l + 12, x0[l]);
  }
}

constexpr size_t kLanes = 4;

inline void Xor16(unsigned char* dst, const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < 16; ++i) dst[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

// count blocks of CBC decryption, several at a time; in and out may be the same buffer because
// each group of cipher blocks is copied before its plain text is written.
void CbcDecryptBlocks(Sm4State* state, const unsigned char* in, unsigned char* out, size_t count) {
  unsigned char saved[16 * kLanes];
  while (count >= kLanes) {
    std::memcpy(saved, in, sizeof saved);
    CryptLanes<kLanes>(state->roundKeys, saved, out);
    // The first block is combined with the cipher block before this group, the others with their
    // predecessors inside it. The last saved cipher block then becomes the chain for the next
    // group.
    Xor16(out, out, state->chain);
    for (size_t b = 1; b < kLanes; ++b) Xor16(out + 16 * b, out + 16 * b, saved + 16 * (b - 1));
    std::memcpy(state->chain, saved + 16 * (kLanes - 1), 16);
    in += sizeof saved;
    out += sizeof saved;
    count -= kLanes;
  }
  for (; count > 0; --count, in += 16, out += 16) Sm4CryptCbc(state, false, in, out);
}

// A state between Sm4Init and the end of its message (Sm4Final clears the mode).
bool Started(const Sm4State& state) { return state.mode >= 1 && state.mode <= 4; }

// count whole blocks by the state's mode.
void CryptRun(Sm4State* state, const unsigned char* in, unsigned char* out, size_t count,
              bool encrypt) {
  if (state->mode == 1) {
    Sm4CryptBlocks(state->roundKeys, in, out, count);
  } else if (!encrypt) {
    CbcDecryptBlocks(state, in, out, count);
  } else {
    // Each block's input depends on the previous cipher block, so CBC encryption cannot work in
    // groups as the other two cases do.
    for (; count > 0; --count, in += 16, out += 16) Sm4CryptCbc(state, true, in, out);
  }
}

}  // namespace

void Sm4KeySchedule(uint32_t roundKeys[32], const unsigned char key[16]) {
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) k[i] = Load32(key + 4 * i) ^ kFk[i];
  // k holds the last four words of the sequence; each new word is a round key and pushes out the
  // oldest.
  for (int i = 0; i < 32; ++i) {
    uint32_t next = k[0] ^ KeyT(k[1] ^ k[2] ^ k[3] ^ kCk[i]);
    roundKeys[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
  OPENSSL_cleanse(k, sizeof k);
}

void Sm4CryptBlock(const uint32_t roundKeys[32], const unsigned char in[16], unsigned char out[16]) {
  CryptLanes<1>(roundKeys, in, out);
}

void Sm4CryptBlocks(const uint32_t roundKeys[32], const unsigned char* in, unsigned char* out,
                    size_t count) {
  for (; count >= kLanes; count -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    CryptLanes<kLanes>(roundKeys, in, out);
  }
  for (; count > 0; --count, in += 16, out += 16) CryptLanes<1>(roundKeys, in, out);
}

void Sm4CryptEcb(Sm4State* state, const unsigned char* in, unsigned char* out) {
  Sm4CryptBlock(state->roundKeys, in, out);
}

// encrypt only chooses the chaining here. The direction of the cipher itself lies in the order of
// the round keys, so the flag must match the one given to Sm4Init.
void Sm4CryptCbc(Sm4State* state, bool encrypt, const unsigned char* in, unsigned char* out) {
  unsigned char block[16];
  if (encrypt) {
    Xor16(block, in, state->chain);
    Sm4CryptBlock(state->roundKeys, block, out);
    std::memcpy(state->chain, out, 16);
  } else {
    std::memcpy(block, in, 16);  // in may be out
    Sm4CryptBlock(state->roundKeys, block, out);
    Xor16(out, out, state->chain);
    std::memcpy(state->chain, block, 16);
  }
}

void Sm4CryptBlockByMode(Sm4State* state, const unsigned char* in, unsigned char* out, bool encrypt) {
  if (state->mode == 1) {
    Sm4CryptEcb(state, in, out);
  } else {
    Sm4CryptCbc(state, encrypt, in, out);
  }
}

int Sm4Init(Sm4State* state, const std::string& key, const std::string& iv, QVEncDecCTX ctx,
            bool encrypt) {
  // Only the first 16 key bytes are used; a longer key is accepted.
  if (state == nullptr || key.size() < 16 || ctx.mode < 1 || ctx.mode > 4) return 0;
  unsigned char ivBuffer[16] = {};
  std::memcpy(ivBuffer, iv.data(), iv.size() < 16 ? iv.size() : 16);
  std::memset(state, 0, sizeof *state);
  state->mode = ctx.mode;
  Sm4KeySchedule(state->roundKeys, reinterpret_cast<const unsigned char*>(key.data()));
  if (!encrypt) {
    // Swaps the pairs from 0 and 31 up to 15 and 16; running on to 32 would swap them all back.
    for (int i = 0; i < 16; ++i) {
      uint32_t t = state->roundKeys[i];
      state->roundKeys[i] = state->roundKeys[31 - i];
      state->roundKeys[31 - i] = t;
    }
  }
  std::memcpy(state->chain, ivBuffer, 16);
  return 1;
}

// out needs room for up to 15 bytes more than inLen: with 16 pending, 17 new bytes write 32.
int Sm4Update(Sm4State* state, const unsigned char* in, int inLen, unsigned char* out, int* outLen,
              bool encrypt) {
  if (state == nullptr || in == nullptr || out == nullptr || outLen == nullptr || inLen < 1 ||
      !Started(*state)) {
    return 0;
  }
  size_t remaining = static_cast<size_t>(inLen);
  size_t pending = static_cast<size_t>(state->pendingCount);
  // These bytes may turn out to be the last block, which belongs to Sm4Final, so they are only
  // stored: 16 bytes into an empty state write nothing.
  if (pending + remaining <= 16) {
    std::memcpy(state->pending + pending, in, remaining);
    state->pendingCount = static_cast<int32_t>(pending + remaining);
    *outLen = 0;
    return 1;
  }
  size_t written = 0;
  // With 10 bytes pending and 40 new ones, 6 fill the block and 16 are written; of the other 34,
  // two blocks go out and 2 bytes stay, so outLen is 48.
  if (pending > 0) {
    size_t fill = 16 - pending;
    std::memcpy(state->pending + pending, in, fill);
    Sm4CryptBlockByMode(state, state->pending, out, encrypt);
    written = 16;
    in += fill;
    remaining -= fill;
    state->pendingCount = 0;
  }
  // Whole blocks while more than 16 bytes remain: the last block, full or not, is held back.
  size_t blocks = remaining > 16 ? (remaining - 1) / 16 : 0;
  CryptRun(state, in, out + written, blocks, encrypt);
  written += 16 * blocks;
  in += 16 * blocks;
  remaining -= 16 * blocks;
  std::memcpy(state->pending, in, remaining);
  state->pendingCount = static_cast<int32_t>(remaining);
  *outLen = static_cast<int>(written);
  return 1;
}

int Sm4Final(Sm4State* state, unsigned char* out, int* outLen, bool encrypt) {
  if (state == nullptr || out == nullptr || outLen == nullptr || !Started(*state)) return 0;
  int pending = state->pendingCount;
  if (pending < 0 || pending > 16) return 0;
  *outLen = 0;
  if (encrypt) {
    unsigned char block[16];
    std::memcpy(block, state->pending, static_cast<size_t>(pending));
    // 10 pending bytes are followed by six bytes of value 6; an empty message becomes one block of
    // sixteen 16s.
    if (pending < 16) {
      std::memset(block + pending, 16 - pending, static_cast<size_t>(16 - pending));
      Sm4CryptBlockByMode(state, block, out, true);
      *outLen = 16;
    } else {
      Sm4CryptBlockByMode(state, block, out, true);
      // A full last block still gets a whole block of padding, so that decryption can tell padding
      // from data. out must then hold 32 bytes.
      std::memset(block, 16, 16);
      Sm4CryptBlockByMode(state, block, out + 16, true);
      *outLen = 32;
    }
    OPENSSL_cleanse(block, sizeof block);
    state->pendingCount = 0;
    state->mode = 0;
    return 1;
  }
  // Sm4Update holds back exactly 16 bytes when the cipher text is a non-empty multiple of 16; any
  // other count means that it was empty or incomplete.
  if (pending != 16) return 0;
  unsigned char block[16];
  // Decrypted aside, so that out receives nothing when the padding is wrong.
  Sm4CryptBlockByMode(state, state->pending, block, false);
  state->pendingCount = 0;
  // PKCS#7: the last byte p (1 to 16) gives the padding length, and all p bytes hold p.
  unsigned p = block[15];
  bool valid = p >= 1 && p <= 16;
  if (valid) {
    for (unsigned i = 16 - p; i < 16; ++i) valid = valid && block[i] == p;
  }
  state->mode = 0;
  if (valid) {
    // A block ending in three bytes of value 3 gives 13 bytes; a block of sixteen 16s gives none
    // and still succeeds.
    std::memcpy(out, block, 16 - p);
    *outLen = static_cast<int>(16 - p);
  }
  OPENSSL_cleanse(block, sizeof block);
  return valid ? 1 : 0;
}

}  // namespace qv::crypto
