// Thin wrapper over iconv(3) with one cached descriptor per thread and conversion.
#pragma once

#include <cstddef>

namespace qv::platform {

// The conversions the library needs; wide text is the host's wchar_t (UTF-32).
enum class Conversion { Cp936ToUtf8, Utf8ToCp936, Cp936ToWide, WideToCp936, kCount };

enum class IconvStatus {
  kDone,        // all input consumed
  kInvalid,     // *in points at a sequence that is invalid or has no form in the target
  kIncomplete,  // the input ends inside a multi-byte sequence
  kOutputFull,  // the output buffer is full
  kUnavailable, // the conversion cannot be opened on this system
};

// Converts as much of [*in, *in + *inLeft) as fits into [*out, *out + *outLeft),
// advancing the four arguments like iconv(3). The descriptor is reset first when
// reset is true or when its previous call stopped at an invalid or incomplete sequence;
// a call after a finished conversion starts in the initial state without a reset.
IconvStatus IconvConvert(Conversion conversion, bool reset, const char** in, size_t* inLeft,
                         char** out, size_t* outLeft);

}  // namespace qv::platform
