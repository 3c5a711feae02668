// Whether a file may be trusted to run: real paths and write access of group and others.
#pragma once

#include <string>

namespace qv::platform {

// The absolute path of path with every link resolved; empty when it cannot be resolved.
std::string RealPath(const std::string& path);

// The folder part of an absolute path ("/a" for "/a/b", "/" for "/b").
std::string ParentFolder(const std::string& path);

// True when group or others may write the entry at path (links followed), or when its status
// cannot be read.
bool WritableByOthers(const std::string& path);

}  // namespace qv::platform
