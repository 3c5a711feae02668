// BSTR helpers: length-prefixed, NUL-terminated wide strings handed to callers through wchar_t**.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "qvutils/export.h"

typedef wchar_t* BSTR;

// Allocates a BSTR holding a copy of text (null text gives an empty BSTR); null when out of memory.
QVUTILS_EXTERN_C QVUTILS_API BSTR SysAllocString(const wchar_t* text);
// Allocates a BSTR of len wide units copied from text, or left zeroed when text is null.
QVUTILS_EXTERN_C QVUTILS_API BSTR SysAllocStringLen(const wchar_t* text, unsigned int len);
// Returns the number of wide units in a BSTR; 0 for null.
QVUTILS_EXTERN_C QVUTILS_API unsigned int SysStringLen(BSTR text);
// Frees a BSTR; null is ignored.
QVUTILS_EXTERN_C QVUTILS_API void SysFreeString(BSTR text);
