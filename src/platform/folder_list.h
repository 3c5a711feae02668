// Entries of a folder as the file system lists them.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // links followed
};

// Every entry of the folder at path ("." and ".." included), in readdir order. 0 or the errno
// of the failure; out is set only on success.
int ListFolder(const std::string& path, std::vector<FolderEntry>* out);

}  // namespace qv::platform
