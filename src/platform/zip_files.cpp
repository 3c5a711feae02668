// Linux file-system calls of the zip family: descriptors, flock, openat walks, renames, syslog.
#include "platform/zip_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/file_handles.h"
#include "platform/own_file.h"
#include "platform/random.h"

namespace qv::platform {
namespace {

// Wraps Linux file calls for writing archives, reading sources and extracting into folders. Files
// are opened first and then examined through their descriptor, so the checks and the later reads
// or writes concern the same file even if the path changes meanwhile. Extraction walks down with
// OpenChildFolder, writes to a file from CreateTempFileIn, sets its attributes with FinishFile and
// puts it in place with RenameInFolder; CopyRegularFile uses the same temporary-file and rename
// steps. The one shared state is the debug sink, held in an atomic pointer.
int NonRegular(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// The device of a statx record as one number (the writer compares two of them to refuse the
// archive itself as a source).
unsigned long long DeviceOf(const struct statx& sx) {
  // Major 8 and minor 1 give 8 * 2^32 + 1 = 34359738369, so different pairs cannot collide.
  return (static_cast<unsigned long long>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
}

std::atomic<DebugSink> g_debug_sink{nullptr};

// Random bytes as lower-case hexadecimal; "" when the source fails. The bytes are drawn from the
// system in batches, since a temporary name is made for every extracted file.
std::string RandomHex(size_t bytes) {
  thread_local unsigned char pool[256];
  thread_local size_t used = sizeof pool;
  if (bytes > sizeof pool) return "";
  if (used + bytes > sizeof pool) {
    if (FillRandom(pool, sizeof pool) != 0) return "";
    used = 0;
  }
  std::string raw(reinterpret_cast<const char*>(pool + used), bytes);
  used += bytes;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace

int CreateArchiveFile(const std::string& path, unsigned mode, UniqueFd* out) {
  UniqueFd fd;
  if (int err = OpenOwnFile(path, OwnFileAccess::kWriteOrCreate, mode, &fd)) return err;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno;
  if (::ftruncate(fd.get(), 0) != 0) return errno;
  *out = std::move(fd);
  return 0;
}

// Loops because pwrite may accept less than asked: of 10 bytes, 6 written leaves 4 to go at offset
// + 6. The descriptor's own position does not move.
int WriteFullyAt(int fd, const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t w = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, a write that makes no progress would loop forever.
    if (w == 0) return EIO;
    p += w;
    size -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return 0;
}

int ReadSomeAt(int fd, void* buffer, size_t size, uint64_t offset, size_t* got) {
  size_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < size) {
    ssize_t r = ::pread(fd, p + total, size - total, static_cast<off_t>(offset + total));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // The end of the file is no error: the result is 0 and *got is smaller than size, or 0 when
    // offset lies at or past the end.
    if (r == 0) break;
    total += static_cast<size_t>(r);
  }
  *got = total;
  return 0;
}

int OpenSourceFile(const std::string& path, UniqueFd* out, SourceInfo* info) {
  UniqueFd fd;
  if (int rc = OpenInputFile(path, &fd); rc != 0) return rc;
  struct statx sx;
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself.
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
  SourceInfo i;
  i.size = sx.stx_size;
  i.access = sx.stx_atime.tv_sec;
  i.modify = sx.stx_mtime.tv_sec;
  // The mask tells whether the file system supplied a birth time; the field means nothing without
  // that bit.
  i.birth = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  i.readOnly = (sx.stx_mode & S_IWUSR) == 0;
  i.ownerExec = (sx.stx_mode & S_IXUSR) != 0;
  i.device = DeviceOf(sx);
  i.inode = sx.stx_ino;
  *out = std::move(fd);
  *info = i;
  return 0;
}

// Builds the device number with DeviceOf, as OpenSourceFile does, so the results can be compared
// with SourceInfo.
int FileIdentity(int fd, unsigned long long* device, unsigned long long* inode) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO, &sx) != 0) return errno;
  *device = DeviceOf(sx);
  *inode = sx.stx_ino;
  return 0;
}

int OpenRegularForRead(const std::string& path, UniqueFd* out, uint64_t* size) {
  UniqueFd fd;
  long long bytes = 0;
  if (int rc = OpenInputFile(path, &fd, &bytes); rc != 0) return rc;
  *size = static_cast<uint64_t>(bytes);
  *out = std::move(fd);
  return 0;
}

int OpenFolder(const std::string& path, bool create, UniqueFd* out) {
  if (path.empty()) return ENOENT;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) {
    *out = std::move(fd);
    return 0;
  }
  if (errno != ENOENT || !create) return errno;
  // Make the missing folders from the top down.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  *out = std::move(fd);
  return 0;
}

int OpenChildFolder(int parent, const std::string& name, bool create, UniqueFd* out) {
  if (!create) return OpenChildFolder(parent, name, 0, out, nullptr);
  bool made = false;
  return OpenChildFolder(parent, name, 0777, out, &made);
}

int OpenChildFolder(int parent, const std::string& name, unsigned newMode, UniqueFd* out,
                    bool* made) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return EINVAL;
  }
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::openat(parent, name.c_str(), flags));
  if (fd.get() < 0 && errno == ENOENT && made) {
    if (::mkdirat(parent, name.c_str(), static_cast<mode_t>(newMode)) == 0) *made = true;
    else if (errno != EEXIST) return errno;
    fd = UniqueFd(::openat(parent, name.c_str(), flags));
  }
  if (fd.get() < 0) return errno;
  *out = std::move(fd);
  return 0;
}

int CreateTempFileIn(int parent, unsigned mode, UniqueFd* out, std::string* name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate;
    if (attempt == 0 && !name->empty()) {
      candidate = *name;
    } else {
      std::string hex = RandomHex(8);
      if (hex.empty()) return EIO;
      candidate = ".qvz-" + hex + ".tmp";
    }
    UniqueFd fd(::openat(parent, candidate.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (fd.get() >= 0) {
      *out = std::move(fd);
      *name = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int SetFileTimes(int fd, int64_t access, int64_t modify) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(access);
  times[0].tv_nsec = 0;
  times[1].tv_sec = static_cast<time_t>(modify);
  times[1].tv_nsec = 0;
  if (::futimens(fd, times) != 0) return errno;
  return 0;
}

int RenameInFolder(int parent, const std::string& from, const std::string& to, bool* replaced) {
  // Swapping the two names and removing the old file replaces it as atomically as a rename
  // over it, without the write-back that ext4 starts for a file renamed over another. Where
  // nothing is at to, a rename that never replaces moves the file (in case to appears).
  // *replaced says on entry which of the two to try first and receives what happened.
  bool exchange_first = *replaced;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0 || exchange_first) {
      if (::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_EXCHANGE) == 0) {
        *replaced = true;
        if (::unlinkat(parent, from.c_str(), 0) == 0) return 0;
        int err = errno;  // EISDIR: a folder stood at to; it goes back to its place
        (void)::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_EXCHANGE);
        return err;
      }
      if (errno != ENOENT) break;
    }
    if (::renameat2(parent, from.c_str(), parent, to.c_str(), RENAME_NOREPLACE) == 0) {
      *replaced = false;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without these renames.
  struct stat st;
  if (::fstatat(parent, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    *replaced = true;
  }
  if (::renameat(parent, from.c_str(), parent, to.c_str()) != 0) return errno;
  return 0;
}

void RemoveInFolder(int parent, const std::string& name) { (void)::unlinkat(parent, name.c_str(), 0); }

int RenamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CopyRegularFileInto(const std::string& from, int dir, const std::string& base) {
  if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos) {
    return EINVAL;
  }
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return NonRegular(st.st_mode);
  UniqueFd out;
  std::string temp;
  if (int rc = CreateTempFileIn(dir, 0600, &out, &temp); rc != 0) return rc;
  unsigned char buffer[16384];
  int rc = 0;
  for (;;) {
    size_t got = 0;
    if ((rc = ReadSome(in.get(), buffer, sizeof buffer, &got)) != 0 || got == 0) break;
    if ((rc = WriteFully(out.get(), buffer, got)) != 0) break;
  }
  if (rc == 0 && ::fsync(out.get()) != 0) rc = errno;
  if (rc == 0) rc = out.Close();
  bool replaced = true;  // tried first: an entry at base to replace
  if (rc == 0) rc = RenameInFolder(dir, temp, base, &replaced);
  if (rc != 0) RemoveInFolder(dir, temp);
  return rc;
}

bool LocalCalendarToUnix(int year, int month, int day, int hour, int minute, int second,
                         int64_t* out) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime decide whether daylight saving time applies. It also normalises dates: 30 February
  // 2023 becomes 2 March.
  t.tm_isdst = -1;
  errno = 0;
  time_t value = ::mktime(&t);
  // -1 is also the valid result for one second before the epoch, so errno, cleared above, has to
  // confirm a failure.
  if (value == static_cast<time_t>(-1) && errno != 0) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

void DebugOutput(const std::string& text) {
  // The pointer is loaded once, so a concurrent SetDebugSink cannot make it null between the test
  // and the call.
  if (DebugSink sink = g_debug_sink.load()) {
    sink(text);
    return;
  }
  ::syslog(LOG_DEBUG, "%s", text.c_str());
}

void SetDebugSink(DebugSink sink) { g_debug_sink.store(sink); }

}  // namespace qv::platform
