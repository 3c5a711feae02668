// Umbrella header of libQVUtils.so: declares every export of the library.
#pragma once

#include "qvutils/export.h"
#include "qvutils/bstr.h"
#include "qvutils/code_page.h"
#include "qvutils/string_util.h"
#include "qvutils/ini_file.h"
#include "qvutils/byte_text.h"
#include "qvutils/digest.h"
#include "qvutils/paths.h"
#include "qvutils/file_util.h"
#include "qvutils/logging.h"
#include "qvutils/config.h"
#include "qvutils/language.h"
#include "qvutils/result_code.h"
#include "qvutils/json.h"
#include "qvutils/masking.h"
#include "qvutils/cipher.h"
