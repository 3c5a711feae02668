// The library's own SM4 block cipher (GB/T 32907) with the streaming, chaining and padding rules
// of the cipher class for algorithm 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvutils/cipher.h"

namespace qv::crypto {

// The state of one SM4 message; a plain block the cipher class takes with malloc and frees.
struct Sm4State {
  uint32_t roundKeys[32];  // rk0 to rk31; a decrypting state holds them in reverse order
  unsigned char pending[16];  // input bytes not yet processed
  unsigned char chain[16];    // CBC chaining value: the IV, then the last cipher block
  int32_t pendingCount;       // valid bytes in pending, 0 to 16
  int32_t mode;               // 1 ECB; 2, 3 and 4 CBC
};

// Functions below return 1 for success and 0 for failure. A zeroed state, a state after Sm4Final
// and a state after a failed step are unusable until the next Sm4Init. The direction given to Sm4Init must be the one given afterwards.

// Prepares state for one message: 0 for a null state, a key shorter than 16 bytes (bytes after the
// 16th are ignored), or a mode outside 1 to 4. The IV is completed with zero bytes to 16.
[[nodiscard]] int Sm4Init(Sm4State* state, const std::string& key, const std::string& iv,
                          QVEncDecCTX ctx, bool encrypt);

// Consumes inLen (at least 1) bytes and writes the whole blocks processed to out, always keeping the
// last 1 to 16 bytes back for Sm4Final; writes at most inLen + 15 bytes. in and out may be the same
// buffer only while nothing is pending.
[[nodiscard]] int Sm4Update(Sm4State* state, const unsigned char* in, int inLen, unsigned char* out,
                            int* outLen, bool encrypt);

// Encrypting: pads the pending bytes (PKCS#7) and writes 16 or 32 bytes. Decrypting: needs exactly
// one pending block, decrypts it and writes it without its padding; 0 unless the last byte p is 1
// to 16 and the last p bytes all equal p.
[[nodiscard]] int Sm4Final(Sm4State* state, unsigned char* out, int* outLen, bool encrypt);

// One 16-byte block by the state's mode; in and out may be the same buffer.
void Sm4CryptBlockByMode(Sm4State* state, const unsigned char* in, unsigned char* out, bool encrypt);

// Key expansion of GB/T 32907 from the first 16 bytes of key.
void Sm4KeySchedule(uint32_t roundKeys[32], const unsigned char key[16]);

// The 32-round transformation of one block (decryption with the round keys reversed).
void Sm4CryptBlock(const uint32_t roundKeys[32], const unsigned char in[16], unsigned char out[16]);

// count independent blocks (ECB), several at a time; in and out may be the same buffer.
void Sm4CryptBlocks(const uint32_t roundKeys[32], const unsigned char* in, unsigned char* out,
                    size_t count);

// One block without chaining.
void Sm4CryptEcb(Sm4State* state, const unsigned char* in, unsigned char* out);

// One block with CBC chaining through state->chain.
void Sm4CryptCbc(Sm4State* state, bool encrypt, const unsigned char* in, unsigned char* out);

}  // namespace qv::crypto
