// Files this process creates, appends to or hands on by name: never through a link, never
// blocking on a FIFO, and only regular files of the effective user.
#pragma once

#include <cstdio>
#include <string>

#include "platform/unique_fd.h"

namespace qv::platform {

// Error convention: 0 on success or the errno value of the failure; out arguments are set only
// on success. Paths are file-system bytes (UTF-8).

// What an open of OpenOwnFile asks for.
enum class OwnFileAccess {
  kReadExisting,    // read; ENOENT when nothing is there
  kReadOrCreate,    // read, made with newMode when missing (a lock file, say)
  kWriteOrCreate,   // write, made with newMode when missing; the content is left as it is
  kAppendOrCreate,  // append, made with newMode when missing
};

// Opens path as access asks. The final name is never followed (a link gives ELOOP) and the open
// itself never blocks (a FIFO gives ENXIO or EINVAL, a device EINVAL, a folder EISDIR); the
// descriptor is blocking afterwards and closes on exec. The file must be a regular file owned
// by the effective user (EPERM otherwise). A new file gets newMode less the umask; an existing
// file keeps its mode.
[[nodiscard]] int OpenOwnFile(const std::string& path, OwnFileAccess access, unsigned newMode,
                              UniqueFd* out);

// OpenOwnFile, then closes the file again: path is then a regular file of this user (or, for
// kReadExisting, the reason it is not, ENOENT when nothing is there).
[[nodiscard]] int CheckOwnFile(const std::string& path, OwnFileAccess access, unsigned newMode);

// OpenOwnFile as a stdio stream (binary; "rb", "wb" or "ab" by access), closed on exec.
[[nodiscard]] int OpenOwnStream(const std::string& path, OwnFileAccess access, unsigned newMode,
                                std::FILE** out);

// A short English reason for a refusal of OpenOwnFile ("a symbolic link", "owned by another
// user" ...), for warning lines.
std::string OwnFileRefusal(int error);

}  // namespace qv::platform
