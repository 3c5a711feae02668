// Internal URL coding helpers: where the kept head of a URL ends, and percent-encoding of a byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The end of the first "http" or "https", ':', one or more '/', a host of one or more bytes other
// than '/', when a '/' follows that host: the offset just after the host. npos when the text holds
// no such URL. Scans the text once (a candidate whose host reaches the end ends the search).
size_t UrlHeadEnd(std::string_view url);

// Appends '%' and the two upper-case hexadecimal digits of c to out.
void AppendPercent(std::string& out, unsigned char c);

}  // namespace qv
