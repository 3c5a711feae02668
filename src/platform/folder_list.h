// Entries of a folder as the file system lists them.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

struct FolderEntry {
  std::string name;
  bool isFolder = false;   // links followed: a link to a folder is a folder
  bool isRegular = false;  // links not followed: a link to a regular file is not one
};

// Every entry of the folder at path ("." and ".." included), in readdir order. 0 or the errno
// of the failure; out is set only on success.
[[nodiscard]] int ListFolder(const std::string& path, std::vector<FolderEntry>* out);

}  // namespace qv::platform
