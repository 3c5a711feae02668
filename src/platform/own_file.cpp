// Linux opens of the process's own files: O_NOFOLLOW, O_NONBLOCK for the open, fstat owner check.
#include "platform/own_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_handles.h"

namespace qv::platform {
namespace {

int FlagsOf(OwnFileAccess access) {
  switch (access) {
    case OwnFileAccess::kReadExisting: return O_RDONLY;
    case OwnFileAccess::kReadOrCreate: return O_RDONLY | O_CREAT;
    case OwnFileAccess::kWriteOrCreate: return O_WRONLY | O_CREAT;
    case OwnFileAccess::kAppendOrCreate: return O_WRONLY | O_APPEND | O_CREAT;
  }
  return O_RDONLY;
}

}  // namespace

int OpenOwnFile(const std::string& path, OwnFileAccess access, unsigned newMode, UniqueFd* out) {
  if (path.empty()) return ENOENT;
  UniqueFd fd;
  struct stat st;
  if (int err = OpenRegularFile(path, FlagsOf(access) | O_NOFOLLOW, newMode, &fd, &st)) return err;
  if (st.st_uid != ::geteuid()) return EPERM;
  *out = std::move(fd);
  return 0;
}

int CheckOwnFile(const std::string& path, OwnFileAccess access, unsigned newMode) {
  UniqueFd fd;
  if (int err = OpenOwnFile(path, access, newMode, &fd)) return err;
  return fd.Close();
}

int OpenOwnStream(const std::string& path, OwnFileAccess access, unsigned newMode,
                  std::FILE** out) {
  UniqueFd fd;
  if (int err = OpenOwnFile(path, access, newMode, &fd)) return err;
  const bool reading =
      access == OwnFileAccess::kReadExisting || access == OwnFileAccess::kReadOrCreate;
  const char* mode = reading ? "rb" : access == OwnFileAccess::kAppendOrCreate ? "ab" : "wb";
  std::FILE* stream = ::fdopen(fd.get(), mode);
  if (!stream) return errno;
  fd.release();  // fclose closes it from now on
  *out = stream;
  return 0;
}

std::string OwnFileRefusal(int error) {
  switch (error) {
    case ELOOP: return "a symbolic link";
    case EPERM: return "owned by another user";
    case EISDIR: return "a folder";
    case EINVAL:
    case ENXIO: return "not a regular file";
    default: {
      const char* text = ::strerrordesc_np(error);
      return text ? text : "error " + std::to_string(error);
    }
  }
}

}  // namespace qv::platform
