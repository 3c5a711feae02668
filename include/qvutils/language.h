// Language texts: user-interface texts by key in the current language.
#pragma once

#include "qvutils/export.h"
