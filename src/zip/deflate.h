// Raw deflate (RFC 1951) compressor of the zip writer.
#pragma once
#include <cstdint>
namespace qv::zip {
// Delivers up to max_count input bytes into dest; 0 or 0xFFFFFFFF ends the input.
using DeflateInputFn = uint32_t (*)(void* opaque, unsigned char* dest, uint32_t max_count);
// Writes the first *fill_count bytes of buffer to the archive and sets *fill_count to 0 on
// success; returns the bytes written. An empty buffer is a no-op returning 0.
using DeflateOutputFn = uint32_t (*)(void* opaque, unsigned char* buffer, uint32_t* fill_count);
struct DeflateCompressor;                         // large: heap only, one per writer, reused per entry
[[nodiscard]] DeflateCompressor* DeflateCreate(); // nullptr when memory runs out
void DeflateDestroy(DeflateCompressor* compressor);
struct DeflateEntry {
  void* opaque;              // handed back to both callbacks
  int level;                 // 1 to 8; the zip writer passes 8
  DeflateInputFn input;
  DeflateOutputFn output;
  unsigned char* buffer;     // the writer's transfer buffer (16384 bytes), fill count starts at 0
  uint32_t buffer_size;
};
// Compresses one entry (re-initialising all state), ORs the level's bits into *general_flag and
// returns the number of compressed bytes, all of which have passed through entry.output.
// *error is null on success, otherwise one of the fixed failure texts (also when output fails).
uint64_t DeflateCompress(DeflateCompressor* compressor, const DeflateEntry& entry,
                         uint16_t* general_flag, const char** error);
}  // namespace qv::zip
