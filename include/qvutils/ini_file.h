// Ini profile functions: read, write and delete settings in ini files.
#pragma once

#include "qvutils/export.h"
