// File-system entries on Linux: status, sizes, times, deletes (whole trees too), folders, streams.
#pragma once

#include <cstdio>
#include <string>

namespace qv::platform {

// Error convention: functions returning int give 0 on success or the errno value of the failing
// system call (never -1); out arguments are set only on success. Paths are file-system bytes
// (UTF-8). Descriptors are opened with O_CLOEXEC and closed before returning.

struct FileStatus {
  bool isFolder = false;
  bool isRegular = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};
// Status of the entry at path, links followed.
int StatPath(const std::string& path, FileStatus* out);

// Size of the regular file at path, which must open for reading. A folder gives EISDIR and any
// other non-regular file EINVAL, without opening it.
int RegularFileSize(const std::string& path, long long* size);

// Times of a file, in seconds since the epoch.
struct FileTimes {
  bool hasBirth = false;  // whether the file system keeps a creation time
  long long birth = 0;
  long long access = 0;
  long long write = 0;
};
// Times of the entry at path, which must open for reading; a folder gives EISDIR.
int ReadFileTimes(const std::string& path, FileTimes* out);

// Removes one entry that is not a folder (a link itself, not its target).
int RemoveFile(const std::string& path);

// Removes the entry at path and, for a folder, everything in it. Folders are walked through
// descriptors relative to their parent and opened with O_NOFOLLOW, so a symbolic link anywhere
// in the tree (path itself included) is removed as a link and never followed. Entries that
// vanish meanwhile count as removed; a folder replaced meanwhile by a link or a file is removed
// as that entry. The walk does not recurse (any depth fits the caller's stack); it holds one
// descriptor per level. 0 exactly when nothing is left at path (also when nothing was there);
// otherwise the errno of the first entry that could not be removed, where the walk stopped.
int RemoveTree(const std::string& path);

// Makes one folder with the given mode (less the umask); EEXIST when something is there.
int MakeFolder(const std::string& path, unsigned mode);

// Opens the existing regular file at path for appending and closes it again; never creates,
// never blocks. A missing entry gives ENOENT (or ENOTDIR for a file on the way), a folder
// EISDIR and any other non-regular entry EINVAL, without opening it.
int CheckAppendable(const std::string& path);

// Creates a new empty file with O_CREAT|O_EXCL|O_NOFOLLOW and the given mode (less the umask) and
// closes it; EEXIST when anything, a link (dangling or not) or a FIFO included, is already there.
int CreateExclusiveFile(const std::string& path, unsigned mode);

// fopen(path, mode) with the descriptor closed on exec.
int OpenStream(const std::string& path, const std::string& mode, FILE** out);

}  // namespace qv::platform
