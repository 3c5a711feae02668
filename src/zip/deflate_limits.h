// Block-size knobs of the deflate compressor, so tests can check its other decisions against zlib.
#pragma once
#include <cstdint>

#include "zip/deflate.h"

namespace qv::zip::detail {

// When a block ends for lack of room or by the early-end estimate. DeflateCompress uses
// kDeflateBlockLimits; zlib at memLevel 8 behaves like {16383, false}.
struct DeflateBlockLimits {
  uint32_t max_symbols;  // a block ends once it buffers this many symbols (1 to 32767)
  bool early_end;        // levels 3 and up may end a block at every 4096th symbol
};

inline constexpr DeflateBlockLimits kDeflateBlockLimits{32767, true};

// DeflateCompress with other block limits; max_symbols outside 1 to 32767 is a bad argument.
uint64_t DeflateCompressWithLimits(DeflateCompressor* compressor, const DeflateEntry& entry,
                                   const DeflateBlockLimits& limits, uint16_t* general_flag,
                                   const char** error);

}  // namespace qv::zip::detail
