// Layered configuration: settings looked up in the user, management-tool and install ini files.
#pragma once

#include "qvutils/export.h"
