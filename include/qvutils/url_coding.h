// URL coding: form encoding of query values, its decoding, and percent-encoding of URL paths.
#pragma once

#include <string>

#include "qvutils/export.h"

// All three work on bytes: the caller picks the narrow encoding (UTF-8 or code page 936) and the
// bytes are encoded as they stand. None of them fails, logs or sets the last error.

// Form encoding: ASCII letters and digits stay, a space becomes '+', every other byte becomes '%'
// and two upper-case hexadecimal digits ("a b-c" gives "a+b%2Dc").
QVUTILS_API std::string KDX_UrlEncode(const std::string& text);

// Reverses KDX_UrlEncode: '+' gives a space, '%' and two hexadecimal digits (either case) give
// that byte. A '%' not followed by two hexadecimal digits is copied as it stands and the scan
// goes on with the byte after it. The result is not checked to be valid text.
QVUTILS_API std::string KDX_UrlDecode(const std::string& text);

// A URL with bytes of 0x80 and above made safe to send. The first "http:" or "https:" followed by
// one or more '/', a host (up to the next '/') and a '/' is kept with everything before it; every
// later byte stays when it is an ASCII letter, digit or one of ~`!@#$^&*()-_=+[{]}|;:',./? , a
// backslash becomes '/', and any other byte (the space and '%' included) becomes '%' and two
// upper-case hexadecimal digits. Pure ASCII text (up to its first NUL), and text without such a
// URL, comes back unchanged.
QVUTILS_API std::string KDX_UrlEncodePath(const std::string& url);
