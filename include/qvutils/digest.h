// Digests (MD5, SHA-1, SHA-256, SM3) and HMAC of data and files.
#pragma once

#include "qvutils/export.h"
