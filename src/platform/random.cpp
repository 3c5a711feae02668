// Linux random source: getrandom(2) from the kernel's pool, never the C library's rand().
#include "platform/random.h"

#include <cerrno>

#include <sys/random.h>

namespace qv::platform {

int FillRandom(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += got;
    size -= static_cast<size_t>(got);
  }
  return 0;
}

}  // namespace qv::platform
