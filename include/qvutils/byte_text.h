// Byte-text encodings: Base64 and hexadecimal forms of byte strings.
#pragma once

#include "qvutils/export.h"
