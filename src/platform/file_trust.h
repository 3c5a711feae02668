// Whether a file may be trusted to run or to hold settings: real paths, owners and write access.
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

// Below, a trusted owner is root or the effective user, and nothing at a path is followed
// through a link: an entry that is a link fails the test.

// True when path (absolute) names a regular file that only a trusted owner can change: the
// file and every folder above it, "/" included, owned by a trusted owner and not writable by
// group or others. A sticky folder that others may write does not count as closed.
// Async-signal-safe (lstat and a fixed buffer only), so the crash handler can ask it too.
bool IsClosedProgramFile(const char* path);

// The real path of path when it passes IsClosedProgramFile; empty otherwise.
std::string ClosedProgramPath(const std::string& path);

// The real path of folder when no one but a trusted owner can change or replace it or any
// folder above it: each owned by a trusted owner and not writable by group or others, or, when
// others may write it, sticky (others then cannot rename what they do not own), and no link on
// the way to it is anyone else's. Empty when that does not hold or folder cannot be resolved.
std::string ClosedRealFolder(const std::string& folder);

// True when nothing is at path, or a regular file owned by the effective user that group and
// others may not write. A status that cannot be read (other than a missing entry) gives false.
bool IsOwnClosedFileOrAbsent(const std::string& path);

// True when the entry at path (not followed) is owned by someone other than the effective
// user, or group or others may write it. False when nothing is there.
bool IsForeignEntry(const std::string& path);

}  // namespace qv::platform
