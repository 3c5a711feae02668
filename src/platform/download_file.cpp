// Downloads that replace their target only when they succeed, on POSIX files.
#include "platform/download_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

int CreateFileBeside(const std::string& target, std::string* tempPath, FILE** out) {
  size_t slash = target.find_last_of('/');
  // For "out/a.bin" this gives "out/" and "a.bin", so the pattern is "out/.a.bin.XXXXXX"; sharing
  // the folder lets CommitFileBeside rename without crossing file systems.
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return EISDIR;
  std::string pattern = folder + "." + name + ".XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated buffer.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd, existing.st_mode & 07777);
  }
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    // Saved first, as close and unlink may change errno.
    int error = errno;
    ::close(fd);
    ::unlink(path.data());
    return error;
  }
  *tempPath = path.data();
  *out = file;
  return 0;
}

int CommitFileBeside(FILE* file, const std::string& tempPath, const std::string& target) {
  int error = 0;
  // fflush must come first: fsync only covers bytes that have already left the stdio buffer.
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) error = errno;
  // Closes even after a failed flush, but keeps the earlier error.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(tempPath.c_str());
  return error;
}

void DiscardFileBeside(FILE* file, const std::string& tempPath) {
  // A null file skips the close; the temporary file is still unlinked.
  if (file != nullptr) std::fclose(file);
  ::unlink(tempPath.c_str());
}

}  // namespace qv::platform
