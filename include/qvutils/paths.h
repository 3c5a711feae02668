// Paths and modules: well-known folders, path parts, temporary names, loading libraries.
#pragma once

#include "qvutils/export.h"
