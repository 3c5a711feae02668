// Canonical request text that the open platform's signature mode signs.
#pragma once

#include <string>

namespace qv {

// "GET", "POST" or "PUT" for methods 0, 1 and 2; "" for any other value.
std::string MethodText(int method);

// The lines method, accept, "" (Content-MD5), content type, "" (Date), headers (only when not
// empty) and url, joined by single line feeds, with no line feed after the url.
std::string SignatureText(int method, const std::string& accept, const std::string& contentType,
                          const std::string& headers, const std::string& url);

}  // namespace qv
