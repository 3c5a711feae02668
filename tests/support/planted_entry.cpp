// Test support: planting links, FIFOs and foreign files, as the test or as the second user.
#include "support/planted_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "support/second_user.h"

namespace qvtest {

namespace {

bool Make(Shape shape, const std::string& path, const std::string& victim,
          const std::string& nowhere) {
  switch (shape) {
    case Shape::kLinkToVictim: return ::symlink(victim.c_str(), path.c_str()) == 0;
    case Shape::kDanglingLink: return ::symlink(nowhere.c_str(), path.c_str()) == 0;
    case Shape::kFifo: return ::mkfifo(path.c_str(), 0666) == 0 && ::chmod(path.c_str(), 0666) == 0;
    case Shape::kForeignFile: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) return false;
      bool ok = ::write(fd, kForeignText, std::strlen(kForeignText)) ==
                    static_cast<ssize_t>(std::strlen(kForeignText)) &&
                ::fchmod(fd, 0666) == 0;
      return ::close(fd) == 0 && ok;
    }
  }
  return false;
}

}  // namespace

bool Plant(Shape shape, const std::string& path, const std::string& victim,
           const std::string& nowhere, bool bySecondUser) {
  if (bySecondUser) {
    return RunAsUser(SecondUser(), [&] { return Make(shape, path, victim, nowhere); }) == 0;
  }
  if (!Make(shape, path, victim, nowhere)) return false;
  return shape != Shape::kForeignFile || GiveTo(path, SecondUser());
}

std::string EntryKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISREG(st.st_mode)) return "file of uid " + std::to_string(st.st_uid);
  return "other";
}

}  // namespace qvtest
