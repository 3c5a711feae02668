// Folders that hold one user's private data, made with mode 0700 and entered only when they are
// that user's own real folders, never through a link.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace qv::platform {

// Error convention: 0 on success or the errno of the failure; out arguments are set only on
// success. Paths are file-system bytes (UTF-8).

// Makes the folder path (its parent must exist) with mode 0700. Returns 0 when the folder was
// made or is already there as a real folder (not a link) owned by the effective user (it keeps
// its mode); ENOTDIR when a link or anything other than a folder is there, EPERM when another
// user owns it, else the errno of the failure.
[[nodiscard]] int MakePrivateFolder(const std::string& path);

// Opens the folder name inside the open folder parent, making it with mode 0700 when missing,
// without following a link: a link or a file there gives ENOTDIR or ELOOP, a folder of another
// user EPERM. name is one component ("", ".", ".." and names holding '/' give EINVAL).
[[nodiscard]] int OpenPrivateChildFolder(int parent, const std::string& name, UniqueFd* out);

// A path that reaches name inside the open folder fd (name "" for the folder itself, with a
// trailing '/'), whatever happens to the folder's own path meanwhile: "/proc/self/fd/<fd>/name".
std::string PathInOpenFolder(int fd, const std::string& name);

}  // namespace qv::platform
