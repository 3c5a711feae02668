// Internal whole-file digest over a replaceable chunk reader.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_stream.h"
#include "qvutils/digest.h"

namespace qv {

// Reads a whole file in chunks with the contract of platform::ReadFileChunks.
using FileChunkReader = int (*)(const char* path, size_t chunkSize, const platform::ChunkSink& sink);

// Digest of the file at utf8Path, read through reader in blocks of 4096 bytes; "" for an unknown
// algorithm and whenever reader reports an error, even after it delivered some of the bytes.
std::string DigestFile(const std::string& utf8Path, QVHashAlg alg,
                       FileChunkReader reader = platform::ReadFileChunks);

}  // namespace qv
