// Reading small files that hold key material: only files that no other user may change.
#pragma once

#include <cstddef>
#include <string>

namespace qv::platform {

// Reads the regular file at path (file-system bytes, links followed) into *data. Returns 0 on
// success, else an errno value: ENOENT for nothing there, EISDIR or EINVAL for a folder or
// another non-regular file, EPERM when the group or others may write the file, EFBIG when it
// holds more than maxBytes bytes, or the errno of the failing open, stat or read. *data is set
// only on success; buffers the bytes passed through are wiped before they are released.
[[nodiscard]] int ReadKeyFile(const std::string& path, size_t maxBytes, std::string* data);

}  // namespace qv::platform
