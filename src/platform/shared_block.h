// Named POSIX shared-memory blocks of a fixed size that only their user may reach.
#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace qv::platform {

// Opens the block name ("/name") read-write. With create, a missing block is made with mode
// 0600 and sized; without it a missing block gives ENOENT. The block is accepted only when it
// is a regular object owned by the effective user, closed to group and others, and exactly size
// bytes long (EPERM otherwise). Returns 0 or an errno value; out is set only on success.
[[nodiscard]] int OpenSharedBlock(const std::string& name, size_t size, bool create, UniqueFd& out);

// Maps size bytes of the block from offset 0 (shared, read-write or read-only). Null on failure.
void* MapSharedBlock(int fd, size_t size, bool writable);
void UnmapSharedBlock(void* view, size_t size);

// Takes a shared advisory lock, held by the descriptor until it is closed (waits for an
// exclusive holder). Returns 0 or an errno value.
[[nodiscard]] int HoldSharedLock(int fd);

// Whether some descriptor (of any process) holds a shared lock on the block: 1 when one does,
// 0 when nobody does (the probe then keeps an exclusive lock on fd until fd is closed), -1 when
// the probe itself fails.
int ProbeLockHolders(int fd);

// True when the block behind fd has lost its name (it was unlinked after fd was opened).
bool BlockWasUnlinked(int fd);

// base + "." + the effective user id: a block name private to the user.
std::string UserScopedName(const std::string& base);

// Removes the block's name; 0 or an errno value.
int UnlinkSharedBlock(const std::string& name);

}  // namespace qv::platform
