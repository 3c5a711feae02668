// Linux whole-file reads and atomic replacement (temporary file, fsync, rename).
#include "platform/file_io.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_handles.h"
#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

int StatusOfNonRegular(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

// The file a replacement goes to: the target of a symbolic link, else path itself.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;  // dangling link: the link itself is replaced
  std::string target(resolved);
  std::free(resolved);
  return target;
}

void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return;
  ::fsync(fd.get());  // durability of the rename only; the data itself is already synced
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string* data, size_t maxBytes, bool* truncated) {
  UniqueFd fd;
  long long size = 0;
  if (int err = OpenInputFile(path, &fd, &size)) return err;

  std::string bytes;
  size_t expected = size > 0 ? static_cast<size_t>(size) : 0;
  bytes.resize(expected < maxBytes ? expected + 1 : maxBytes);
  size_t used = 0;
  bool more = false;
  while (true) {
    if (used == bytes.size()) {
      if (used >= maxBytes) {
        unsigned char probe;
        size_t got = 0;
        if (int err = ReadSome(fd.get(), &probe, 1, &got)) return err;
        more = got > 0;
        break;
      }
      size_t grown = bytes.size() < maxBytes / 2 ? bytes.size() * 2 + 4096 : maxBytes;
      bytes.resize(grown < maxBytes ? grown : maxBytes);
    }
    auto* at = reinterpret_cast<unsigned char*>(&bytes[used]);
    size_t got = 0;
    if (int err = ReadSome(fd.get(), at, bytes.size() - used, &got)) return err;
    if (got == 0) break;
    used += got;
  }
  bytes.resize(used);
  *data = std::move(bytes);
  if (truncated) *truncated = more;
  return 0;
}

int ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned newFileMode) {
  if (path.empty()) return ENOENT;
  const std::string target = ResolveTarget(path);

  struct stat st;
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && !S_ISREG(st.st_mode)) return StatusOfNonRegular(st.st_mode);

  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return EISDIR;
  // A hidden name beside the file; long names fall back to a fixed stem (NAME_MAX is 255).
  std::string stem = base.size() <= 200 ? "." + base + ".tmp" : std::string(".qv.tmp");
  std::string temp = (folder == "/" ? "" : folder) + "/" + stem + "XXXXXX";

  UniqueFd fd(::mkostemp(&temp[0], O_CLOEXEC));
  if (fd.get() < 0) return errno;
  int err = 0;
  if (exists) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
        // Not permitted: the new file keeps this process's owner; the mode is still kept.
      }
    }
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) err = errno;
  } else if (::fchmod(fd.get(), static_cast<mode_t>(newFileMode & 07777)) != 0) {
    err = errno;
  }
  if (!err) {
    err = WriteFully(fd.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  int closeErr = fd.Close();
  if (!err) err = closeErr;
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  SyncFolder(folder);
  return 0;
}

}  // namespace qv::platform
