// Splitting a parameter text into an argument vector by the Windows command-line rules.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The arguments of a parameter text (the part of a command line after the program name), split
// as the Windows C runtime does:
// - blanks and tabs outside double quotes separate arguments; a quoted "" makes an empty one;
// - a double quote starts or ends a quoted stretch; inside one, "" gives one literal quote;
// - 2n backslashes before a quote give n backslashes and the quote keeps its meaning; 2n+1
//   backslashes before a quote give n backslashes and a literal quote; backslashes before
//   anything else stand for themselves.
// Nothing is expanded or interpreted otherwise. Null gives an empty vector.
std::vector<std::wstring> SplitCommandLine(const wchar_t* text);

}  // namespace qv
