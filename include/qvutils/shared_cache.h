// Shared-memory cache: one short text passed between the user's programs.
#pragma once

#include <string>

#include "qvutils/export.h"

// The block is the user's own 256-byte shared-memory object "/CacheFileMappingName.<uid>"
// holding one NUL-terminated UTF-16LE text of at most 127 units. It lives as long as a process
// that wrote to it: once every writer has ended, readers find an empty text. A block that is
// not the user's own (another owner, group or other access, another size) is never used.
// Nothing here throws, logs or sets the last error.

// Stores text (code page 936) in the block, making the block when needed; the process keeps it
// open until it ends. False when the block cannot be used or the text needs more than 127
// UTF-16 units; the stored text is then unchanged.
QVUTILS_API bool KDX_OpenCacheFileMapWrite(std::string text);
// Sets text to the stored text (code page 936). True with an empty text when no writer holds
// the block; false, with text unchanged, when the block cannot be used. Never makes a block.
QVUTILS_API bool KDX_OpenCacheFileMapRead(std::string& text);
