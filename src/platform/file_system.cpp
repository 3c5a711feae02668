// Linux file-system entries over stat, statx, openat, unlinkat, mkdir and fopen.
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

int NonRegularError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// Opens the regular file at path with accessFlags and closes it again; *st gets the status of
// the opened file. Whatever is not a regular file is refused before it is opened (a FIFO or a
// device is never opened) and again after, in case it was replaced meanwhile.
int OpenRegularFileAndStat(const std::string& path, int accessFlags, struct stat* st) {
  if (::stat(path.c_str(), st) != 0) return errno;
  if (!S_ISREG(st->st_mode)) return NonRegularError(st->st_mode);
  UniqueFd fd(::open(path.c_str(), accessFlags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno;
  if (::fstat(fd.get(), st) != 0) return errno;
  return S_ISREG(st->st_mode) ? 0 : NonRegularError(st->st_mode);
}

bool Gone(int err) { return err == ENOENT || err == ENOTDIR; }

// Removes the entry name of the folder parentFd that is not a folder (or no longer one).
int UnlinkChild(int parentFd, const char* name) {
  if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT) return 0;
  return errno;
}

// Removes the emptied folder name of the folder parentFd. When something else has taken its
// place meanwhile (rmdir says ENOTDIR), that entry is removed as it is, so nothing is left.
int RemoveEmptiedChild(int parentFd, const char* name) {
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  if (errno != ENOTDIR) return errno;
  return UnlinkChild(parentFd, name);
}

// The folders of a walk still being read, outermost first; closes them all when it goes.
class OpenFolders {
 public:
  struct Level {
    DIR* dir;
    std::string name;  // the folder's name in the folder before it ("" for the outermost)
  };
  OpenFolders() = default;
  OpenFolders(const OpenFolders&) = delete;
  OpenFolders& operator=(const OpenFolders&) = delete;
  ~OpenFolders() {
    while (!levels_.empty()) Pop();
  }

  bool Empty() const { return levels_.empty(); }
  Level& Innermost() { return levels_.back(); }
  // Takes over the open folder descriptor fd; errno of fdopendir on failure (fd closed).
  int Push(UniqueFd fd, std::string name) {
    // Room first, as it may throw: fd is still owned here and closed then.
    if (levels_.size() == levels_.capacity()) levels_.reserve(levels_.size() * 2 + 16);
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return errno;
    fd.release();  // closedir closes it from now on
    levels_.push_back(Level{dir, std::move(name)});
    return 0;
  }
  // Closes the innermost folder and gives its name.
  std::string Pop() {
    std::string name = std::move(levels_.back().name);
    ::closedir(levels_.back().dir);
    levels_.pop_back();
    return name;
  }

 private:
  std::vector<Level> levels_;
};

// Removes everything inside the open folder, whose descriptor it takes over and closes. The walk
// keeps its own list of open folders rather than recursing, so a deep tree cannot exhaust the
// caller's stack; it is bounded by the descriptors the process may open (EMFILE beyond).
int RemoveEntriesOf(UniqueFd top) {
  try {
    OpenFolders folders;
    if (int err = folders.Push(std::move(top), std::string())) return err;
    while (true) {
      OpenFolders::Level& level = folders.Innermost();
      const int parentFd = ::dirfd(level.dir);
      errno = 0;
      struct dirent* entry = ::readdir(level.dir);
      if (!entry) {
        if (errno != 0) return errno;
        // Every entry is gone: the folder itself goes next, from the folder before it.
        std::string name = folders.Pop();
        if (folders.Empty()) return 0;
        int err = RemoveEmptiedChild(::dirfd(folders.Innermost().dir), name.c_str());
        if (err) return err;
        continue;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;

      struct stat st;
      if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return errno;
      }
      if (S_ISDIR(st.st_mode)) {
        UniqueFd folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0) {
          if (int err = folders.Push(std::move(folder), name)) return err;
          continue;  // level and entry are not used again
        }
        if (errno == ENOENT) continue;
        // ELOOP or ENOTDIR: replaced by a link or a file since the status was read; unlink below.
        if (errno != ELOOP && errno != ENOTDIR) return errno;
      }
      if (int err = UnlinkChild(parentFd, name)) return err;
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

}  // namespace

int StatPath(const std::string& path, FileStatus* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  out->isFolder = S_ISDIR(st.st_mode);
  out->isRegular = S_ISREG(st.st_mode);
  out->device = static_cast<unsigned long long>(st.st_dev);
  out->inode = static_cast<unsigned long long>(st.st_ino);
  return 0;
}

int RegularFileSize(const std::string& path, long long* size) {
  struct stat st;
  if (int err = OpenRegularFileAndStat(path, O_RDONLY, &st)) return err;
  *size = static_cast<long long>(st.st_size);
  return 0;
}

int ReadFileTimes(const std::string& path, FileTimes* out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return errno;
  struct statx stx;
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_ATIME | STATX_MTIME | STATX_BTIME,
              &stx) != 0) {
    return errno;
  }
  if (S_ISDIR(stx.stx_mode)) return EISDIR;
  out->hasBirth = (stx.stx_mask & STATX_BTIME) != 0;
  out->birth = out->hasBirth ? static_cast<long long>(stx.stx_btime.tv_sec) : 0;
  out->access = static_cast<long long>(stx.stx_atime.tv_sec);
  out->write = static_cast<long long>(stx.stx_mtime.tv_sec);
  return 0;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Gone(errno) ? 0 : errno;
  if (S_ISDIR(st.st_mode)) {
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0) {
      int err = RemoveEntriesOf(std::move(folder));
      if (err) {
        // Someone else may have removed the rest meanwhile: gone is gone.
        return ::lstat(path.c_str(), &st) != 0 && Gone(errno) ? 0 : err;
      }
      if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return 0;
      // ENOTDIR: replaced by a link or a file meanwhile (or gone from the way); unlink below.
      if (errno != ENOTDIR) return errno;
    } else if (errno == ENOENT) {
      return 0;
    } else if (errno != ELOOP && errno != ENOTDIR) {
      return errno;
    }
    // ELOOP or ENOTDIR: replaced by a link or a file since the status was read (or gone from
    // the way, which unlink tells too); remove that entry as it is.
  }
  if (::unlink(path.c_str()) == 0 || Gone(errno)) return 0;
  return errno;
}

int MakeFolder(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int CheckAppendable(const std::string& path) {
  struct stat st;
  return OpenRegularFileAndStat(path, O_WRONLY | O_APPEND, &st);
}

int CreateExclusiveFile(const std::string& path, unsigned mode) {
  // O_EXCL alone already refuses a link at path; O_NOFOLLOW says so to every reader, and
  // O_NONBLOCK keeps the open from waiting on anything that appears there.
  UniqueFd fd(::open(path.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                     static_cast<mode_t>(mode)));
  if (fd.get() < 0) return errno;
  return fd.Close();
}

int OpenStream(const std::string& path, const std::string& mode, FILE** out) {
  if (mode.empty()) return EINVAL;
  // glibc reads its flag letters right after the first one; 'e' asks for O_CLOEXEC.
  std::string flags = mode.substr(0, 1) + "e" + mode.substr(1);
  FILE* stream = ::fopen(path.c_str(), flags.c_str());
  if (!stream) return errno;
  *out = stream;
  return 0;
}

}  // namespace qv::platform
