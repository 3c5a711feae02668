// Downloads that replace their target only when they succeed: a temporary file beside it.
#pragma once

#include <cstdio>
#include <string>

namespace qv::platform {

// Error convention: 0 on success or the errno value of the failing call; out arguments are set
// only on success. Paths are file-system bytes (UTF-8).

// Creates a new, empty temporary file in the folder of target (".<name>.XXXXXX", mode 0600, or
// the mode of an existing target) opened for writing.
int CreateFileBeside(const std::string& target, std::string* tempPath, FILE** out);

// Flushes, fsyncs and closes file, then renames tempPath over target. On failure the temporary
// file is removed and target is left as it was.
int CommitFileBeside(FILE* file, const std::string& tempPath, const std::string& target);

// Closes file and removes tempPath.
void DiscardFileBeside(FILE* file, const std::string& tempPath);

}  // namespace qv::platform
