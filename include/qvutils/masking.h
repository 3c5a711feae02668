// Data masking: personal values in texts replaced by '*' before they are logged.
#pragma once

#include "qvutils/export.h"
