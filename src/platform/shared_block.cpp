// Linux side of the shared-memory blocks: shm_open, fstat checks, mmap and flock.
#include "platform/shared_block.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

// Creates or opens named shared-memory objects, maps them, and uses flock to tell whether they are
// in use. OpenSharedBlock hands out a descriptor only after fstat on that same descriptor has
// confirmed type, owner, mode and size. A user of a block holds a shared lock through its
// descriptor, so a refused exclusive attempt in ProbeLockHolders reveals it.
int OpenSharedBlock(const std::string& name, size_t size, bool create, UniqueFd& out) {
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  UniqueFd fd(::shm_open(name.c_str(), flags, 0600));
  if (fd.get() < 0) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return EPERM;
  if (create && st.st_size == 0) {
    // Just made here or by a writer racing with us: give it its size (idempotent).
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return errno;
    if (::fstat(fd.get(), &st) != 0) return errno;
  }
  if (st.st_size != static_cast<off_t>(size)) return EPERM;
  out = std::move(fd);
  return 0;
}

void* MapSharedBlock(int fd, size_t size, bool writable) {
  void* view = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapSharedBlock(void* view, size_t size) {
  if (view) ::munmap(view, size);
}

int HoldSharedLock(int fd) {
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ProbeLockHolders(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A lock held through another open of the block refuses this attempt at once instead of
    // blocking, and that refusal is the answer.
    if (errno == EWOULDBLOCK) return 1;
    if (errno != EINTR) return -1;
  }
  return 0;
}

bool BlockWasUnlinked(int fd) {
  // An open descriptor outlives the name; the link count drops to 0 once the name is removed.
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

std::string UserScopedName(const std::string& base) { return base + "." + std::to_string(::geteuid()); }

int UnlinkSharedBlock(const std::string& name) { return ::shm_unlink(name.c_str()) == 0 ? 0 : errno; }

}  // namespace qv::platform
