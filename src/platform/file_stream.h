// Reading a regular file from start to end in chunks.
#pragma once

#include <cstddef>
#include <functional>

namespace qv::platform {

// Receives each chunk read; returning false stops the reading.
using ChunkSink = std::function<bool(const unsigned char* data, size_t size)>;

// Opens the regular file at path (UTF-8) read-only and hands its bytes, in order, to sink in
// chunks of at most chunkSize bytes until the end of the file. Returns 0 when the whole file was
// read, or an errno value: that of the failing open, fstat or read (a read that fails midway is
// an error, not the end of the file), EISDIR for a folder, EINVAL for any other non-regular file
// or a chunkSize of 0, ECANCELED when sink returned false. The file is closed on every path.
int ReadFileChunks(const char* path, size_t chunkSize, const ChunkSink& sink);

}  // namespace qv::platform
