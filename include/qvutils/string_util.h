// String helpers: lengths, case, comparison, splitting, replacing, random bytes, buffer copies.
#pragma once

#include "qvutils/export.h"
