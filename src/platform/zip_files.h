// File-system calls of the zip family: archive output and input, sources, contained extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace qv::platform {

// Error convention: functions return 0 or the errno of the system call that failed; out
// arguments are set only on success. Paths are file-system bytes (UTF-8). Every descriptor is
// opened with O_CLOEXEC.

// Creates or replaces the archive file at path for writing, opened as OpenOwnFile opens the
// process's own files (platform/own_file.h: never through a link, never waiting on a FIFO, only
// a regular file of the effective user; a new file gets mode less the umask, an existing one
// keeps its mode). The file is locked with an exclusive flock first, so an archive still being
// written elsewhere is refused (EWOULDBLOCK) before it is truncated.
[[nodiscard]] int CreateArchiveFile(const std::string& path, unsigned mode, UniqueFd* out);

// Writes all size bytes at offset (writes at the current position: platform/file_handles.h).
[[nodiscard]] int WriteFullyAt(int fd, const void* data, size_t size, uint64_t offset);
// Reads up to size bytes at offset (fewer only at the end of the file).
[[nodiscard]] int ReadSomeAt(int fd, void* buffer, size_t size, uint64_t offset, size_t* got);

// What the writer records of a source file.
struct SourceInfo {
  uint64_t size = 0;
  int64_t access = 0;  // Unix seconds
  int64_t modify = 0;
  int64_t birth = 0;   // the modification time where the file system keeps no birth time
  bool readOnly = false;   // the owner may not write it
  bool ownerExec = false;  // the owner may run it
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

// Opens an existing regular file for reading without blocking on it (a FIFO or device gives
// EINVAL, a folder EISDIR) and reads its information from the open descriptor.
[[nodiscard]] int OpenSourceFile(const std::string& path, UniqueFd* out, SourceInfo* info);

// Device and inode of an open descriptor.
[[nodiscard]] int FileIdentity(int fd, unsigned long long* device, unsigned long long* inode);

// Opens an existing regular file for reading (a folder gives EISDIR, anything else EINVAL);
// *size receives its size.
[[nodiscard]] int OpenRegularForRead(const std::string& path, UniqueFd* out, uint64_t* size);

// Opens the folder at path (links followed: it is the caller's choice), making it and its
// missing parents first when create is true.
[[nodiscard]] int OpenFolder(const std::string& path, bool create, UniqueFd* out);

// Opens the folder name inside parent without following a link (a link or a file there gives
// ENOTDIR or ELOOP), making it first when it is missing and create is true. name must be one
// component: "", ".", ".." and names holding '/' give EINVAL.
[[nodiscard]] int OpenChildFolder(int parent, const std::string& name, bool create, UniqueFd* out);
// The same; a missing folder is made with newMode (less the umask) when made is not null, and
// *made then tells whether this call made it. made stays untouched otherwise.
[[nodiscard]] int OpenChildFolder(int parent, const std::string& name, unsigned newMode,
                                  UniqueFd* out, bool* made);

// Creates a new file with a random temporary name inside parent, with mode (less the umask),
// opened for writing; *name receives the name. When *name already holds a name that this
// function gave before, that one is tried first: a caller writing many files in turn reuses one
// name, which the file system handles faster than a new one each time.
[[nodiscard]] int CreateTempFileIn(int parent, unsigned mode, UniqueFd* out, std::string* name);

// Sets the access and modification times (Unix seconds) of an open file.
[[nodiscard]] int SetFileTimes(int fd, int64_t access, int64_t modify);

// Renames from to to inside parent (replacing the entry to, never writing through it); a folder
// at to gives EISDIR. *replaced tells on entry whether to is expected to be there (the guess only
// decides which system call is tried first) and receives whether it was.
[[nodiscard]] int RenameInFolder(int parent, const std::string& from, const std::string& to, bool* replaced);
// Removes the file name inside parent.
void RemoveInFolder(int parent, const std::string& name);

// Renames a file (paths), replacing what is at to.
[[nodiscard]] int RenamePath(const std::string& from, const std::string& to);

// Copies the regular file at from into the open folder dir under the name base (one component).
// from is opened without following a final link (a link gives ELOOP) and without blocking (a
// FIFO gives EINVAL). The copy goes to a temporary file in dir (mode 0600), which is renamed over
// base, so a link at base is replaced.
[[nodiscard]] int CopyRegularFileInto(const std::string& from, int dir, const std::string& base);

// Seconds since the epoch of a calendar time read as local time; false when it cannot be
// represented.
bool LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second,
                         int64_t* out);

// Sends a text to the debugger output: the system log at debug priority. A test may install a
// sink in its place (null restores the system log).
void DebugOutput(const std::string& text);
using DebugSink = void (*)(const std::string& text);
void SetDebugSink(DebugSink sink);

}  // namespace qv::platform
