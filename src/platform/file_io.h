// Whole-file reads and atomic whole-file replacement on POSIX file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform {

// Error convention: every function returns 0 on success or the errno value of the system
// call that failed (never -1). Paths are the bytes the file system takes (UTF-8); out
// arguments are set only when the call succeeds.

constexpr size_t kNoSizeLimit = SIZE_MAX;

// Reads the regular file at path into *data, looping over partial and interrupted reads.
// Only ENOENT means "nothing there" (missing file, missing folder on the way, or a
// dangling symbolic link). A folder gives EISDIR, any other non-regular file (a FIFO,
// a device) EINVAL, without blocking on it. At most maxBytes are read; when truncated is
// not null it tells whether the file holds more bytes than were read.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string* data,
                                size_t maxBytes = kNoSizeLimit, bool* truncated = nullptr);

// Replaces the file at path with data without ever truncating the only copy: the bytes go
// to a temporary file in the same folder, which is written fully, fsynced and renamed over
// path. A new file gets newFileMode (exactly, whatever the umask); an existing file keeps
// its mode and, where the process may set it, its owner. A symbolic link at path is
// followed: its target is replaced and the link stays. On failure path is untouched and
// the temporary file is removed. An existing folder at path gives EISDIR, any other
// non-regular file EINVAL.
[[nodiscard]] int ReplaceFileAtomically(const std::string& path, std::string_view data,
                                        unsigned newFileMode = 0600);

}  // namespace qv::platform
