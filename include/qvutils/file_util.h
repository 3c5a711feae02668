// File helpers: existence, sizes, whole-file reads and writes, copies, deletes, folders.
#pragma once

#include "qvutils/export.h"
