// Gateway header sets as plain line lists, with the configuration switches and the clock passed in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// {"httpHead":[lines...]}, written compactly.
std::string HeaderJson(const std::vector<std::string>& lines);

// Project gateway: mode, algorithm, project id and signature lines, then with a token the
// bearer, time-stamp and token-proof lines. useSTHeader 1 selects the short names "appId" and
// "signature". The time stamp is nowMs - 5000.
std::vector<std::string> ProjectGatewayLines(const std::string& projectId,
                                             const std::string& secret, const std::string& data,
                                             const std::string& token, int useSTHeader,
                                             int64_t nowMs);

// Open platform, token or simple mode (authMode "token" exactly selects the token line).
std::vector<std::string> OpenPlatformLines(const std::string& appId, const std::string& authMode,
                                           const std::string& token, int useGroupHead);

// Open platform, signature mode: seven lines without a blank after the colon (the last an empty
// Content-MD5 line), the service-group line when useGroupHead is not 0, then the caller lines
// whose name (first ':'-separated piece, blanks removed) is not one of the seven names.
std::vector<std::string> SignatureModeLines(const std::string& appId, const std::string& signature,
                                            const std::string& accept,
                                            const std::vector<std::string>& callerLines,
                                            const std::string& contentType, int64_t nowMs,
                                            int useGroupHead);

// The part of url that the signature mode signs: what follows the first occurrence of prefix
// (the whole url for an empty prefix). When prefix does not occur, the url's path and query:
// from the first '/' after "scheme://host", without a fragment ("" when there is no path); a url
// without "://" is taken as a path already.
std::string SignedPath(const std::string& url, const std::string& prefix);

}  // namespace qv
