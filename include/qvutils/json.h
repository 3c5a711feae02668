// JSON layer: encoding-aware reading and writing, the result envelope and typed value getters.
#pragma once

#include "qvutils/export.h"
