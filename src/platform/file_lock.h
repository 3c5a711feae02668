// Log files held by one writer at a time: advisory flock locks and private (0600) creation.
#pragma once

#include <cstdio>
#include <string>

namespace qv::platform {

// Error convention: functions return 0 or the errno of the system call that failed. Paths are
// the bytes the file system takes (UTF-8).

// A file opened for appending and locked by this process, or the reason it is not.
struct ClaimedFile {
  int fd = -1;        // open (append, close-on-exec) and locked; -1 when not claimed
  bool held = false;  // something is there that this process cannot claim
  int error = 0;      // errno of the failed open when nothing was there
  int refused = 0;    // with held: why the entry is no file of this user (OpenOwnFile's errno)
};

// Opens path for appending as OpenOwnFile does (never through a link, never blocking, only a
// regular file of the effective user), creating it with mode 0600 when missing (an existing file
// keeps its mode), and takes an exclusive flock without waiting. held is true when another open
// file holds the lock, when a folder is there, when an existing file cannot be opened for
// writing, or when the entry is refused (refused then tells why: a link, a FIFO or device,
// another user's file).
// When nothing is there and it cannot be created, fd is -1, held is false and error tells why.
[[nodiscard]] ClaimedFile ClaimFile(const std::string& path);

// Takes an exclusive flock on the open file fd without waiting: 0, or EWOULDBLOCK when another
// open file holds the lock (interrupted attempts are retried).
int TryLockExclusive(int fd);

// Closes a descriptor of ClaimFile (its lock goes with it); -1 is ignored.
void ReleaseFile(int fd);

// Makes stream write through the claimed descriptor fd, so that the stream keeps fd's lock, when
// both name the same file; otherwise only locks stream's file as LockStreamFile does. fd is
// closed in every case. The stream must not have buffered output.
int AttachClaimedFile(std::FILE* stream, int fd);

// Takes an exclusive flock on the file of stream without waiting and marks its descriptor
// close-on-exec. EWOULDBLOCK means that another open file holds the lock.
int LockStreamFile(std::FILE* stream);

// Marks the descriptor of stream close-on-exec.
int MarkCloseOnExec(std::FILE* stream);

}  // namespace qv::platform
