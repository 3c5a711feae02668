// Bytes from the kernel's random source.
#pragma once

#include <cstddef>

namespace qv::platform {

// Fills [buffer, buffer + size) from getrandom(2), retrying interrupted and partial reads.
// Returns 0, or the errno of the failing call (the buffer content is then unspecified).
int FillRandom(void* buffer, size_t size);

}  // namespace qv::platform
