// Process environment on Linux: variables, the private temporary folder, the current directory
// and the clock.
#pragma once

#include <climits>
#include <cstddef>
#include <string>

#include <sys/types.h>

namespace qv::platform {

// Error convention: functions returning int give 0 on success or the errno value of the failing
// system call; out arguments are set only on success. Paths are file-system bytes (UTF-8).

// Longest path the file system takes, its terminating NUL included.
constexpr size_t kPathMax = PATH_MAX;

// Reads an environment variable (not in secure execution, where it counts as unset).
// False when it is unset; an empty value is returned as empty.
bool GetEnvironment(const char* name, std::string* value);

// True iff path names a folder (links followed).
bool IsFolder(const std::string& path);

// 0 when path is a real folder (not a link) of the effective user with none of the mode bits
// forbidden; else lstat's error, ENOTDIR (a link or anything else), EPERM (another owner) or
// EACCES (a forbidden bit).
int CheckOwnFolder(const std::string& path, mode_t forbidden);

// Checks that path is a private folder of this user: a real folder (not a link, ENOTDIR for a
// link or anything else) owned by the effective user (EPERM) that neither its group nor others
// may write (EACCES).
int CheckPrivateFolder(const std::string& path);

// The private temporary folder base + "/qvclient-<uid>/" (with its trailing '/'), made with mode
// 0700 when missing. Refused unless it is a real folder, not a link, owned by this user and
// without any group or other access: ENOTDIR when something else is there, EPERM for another
// owner, EACCES for open permission bits.
int PrivateTempFolder(const std::string& base, std::string* folder);

// The library's temporary folder, absolute and ending in '/': $TMPDIR itself when it is an
// absolute path that passes CheckPrivateFolder, else PrivateTempFolder($TMPDIR), else
// PrivateTempFolder("/tmp"). A relative or empty TMPDIR is ignored. When none passes, the error
// of the last candidate; the result is then never empty, relative or the current folder
// because there is none.
int TemporaryFolder(std::string* folder);

// The current directory (no trailing '/' except for the root).
int CurrentDirectory(std::string* path);
// path itself when it is absolute, else the current directory + '/' + path; empty when the
// current directory cannot be read.
std::string AbsolutePath(const std::string& path);
// Changes the current directory.
int ChangeDirectory(const std::string& path);

// Milliseconds since 1970-01-01 00:00:00 UTC.
long long NowMilliseconds();

// Broken-down local time.
struct LocalTime {
  int year = 0;   // e.g. 2024
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
// The current local time.
LocalTime LocalTimeNow();
// The local time of seconds since the epoch; false when it cannot be represented.
bool ToLocalTime(long long seconds, LocalTime* out);

}  // namespace qv::platform
