// Files opened for one pass: a regular input file read in pieces, an output file written fully.
#pragma once

#include <cstddef>
#include <string>

#include <sys/stat.h>

#include "platform/unique_fd.h"

namespace qv::platform {

// Error convention: 0 on success or the errno value of the failing system call; out arguments
// are set only on success. Paths are file-system bytes (UTF-8); descriptors close on exec.

// Opens path with flags (the descriptor closing on exec, never a controlling terminal, and not
// blocking while it opens, so a FIFO or device cannot hang it) and newMode for a file it makes,
// retrying interrupted opens; keeps it only when it is a regular file: a folder gives EISDIR and
// anything else EINVAL. *status receives the open file's status.
[[nodiscard]] int OpenRegularFile(const std::string& path, int flags, unsigned newMode, UniqueFd* out,
                                  struct stat* status);

// Opens the regular file at path for reading. A folder gives EISDIR and any other non-regular
// file EINVAL; opening a FIFO or device never blocks.
[[nodiscard]] int OpenInputFile(const std::string& path, UniqueFd* out);
// The same, and *size is the file's size at the open.
[[nodiscard]] int OpenInputFile(const std::string& path, UniqueFd* out, long long* size);

// Reads up to size bytes into data, retrying interrupted reads; *got is 0 at the end of the file.
[[nodiscard]] int ReadSome(int fd, unsigned char* data, size_t size, size_t* got);

// Opens path for writing, created with newFileMode (exactly, whatever the umask) or truncated.
// A symbolic link is followed.
[[nodiscard]] int CreateOutputFile(const std::string& path, unsigned newFileMode, UniqueFd* out);

// Writes all size bytes, looping over partial and interrupted writes.
[[nodiscard]] int WriteFully(int fd, const unsigned char* data, size_t size);

// Closes the descriptor and returns close's errno; the descriptor is gone either way.
[[nodiscard]] int CloseFile(UniqueFd* file);

}  // namespace qv::platform
