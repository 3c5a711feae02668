// Result codes, their Chinese and English messages, and the process-wide last error.
#pragma once

#include "qvutils/export.h"
