// Reading a regular file in chunks over the one-pass input file; only generic Unix code.
#include "platform/file_stream.h"

#include <cerrno>
#include <memory>

#include "platform/file_handles.h"
#include "platform/unique_fd.h"

namespace qv::platform {

int ReadFileChunks(const char* path, size_t chunkSize, const ChunkSink& sink) {
  if (path == nullptr || chunkSize == 0) return EINVAL;
  UniqueFd file;
  if (int error = OpenInputFile(path, &file)) return error;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunkSize]);
  for (;;) {
    size_t got = 0;
    if (int error = ReadSome(file.get(), buffer.get(), chunkSize, &got)) return error;
    if (got == 0) return 0;
    if (!sink(buffer.get(), got)) return ECANCELED;
  }
}

}  // namespace qv::platform
