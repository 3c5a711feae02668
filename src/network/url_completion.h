// URL completion: a server path joined to scheme, server and port.
#pragma once

#include <string>

namespace qv {

// path itself when it begins with "http" (case-sensitive); otherwise scheme + server + ":" +
// port + path, where the scheme is "" when server begins with "http", "https://" when isHttps
// is 1 and "http://" for any other value. Nothing is added or removed between port and path.
std::string CompleteUrl(const std::string& path, const std::string& server,
                        const std::string& port, int isHttps);

}  // namespace qv
