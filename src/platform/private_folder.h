// Folders that hold one user's private data, made with mode 0700.
#pragma once

#include <string>

namespace qv::platform {

// Makes the folder path (its parent must exist) with mode 0700. Returns 0 when the folder was
// made or a folder is already there (it keeps its mode), else the errno of the failure
// (ENOTDIR when something other than a folder is there).
[[nodiscard]] int MakePrivateFolder(const std::string& path);

}  // namespace qv::platform
