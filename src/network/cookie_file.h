// The cookie file of a request: checked before libcurl is given its name.
#pragma once

#include <string>

#include "qvutils/http.h"

namespace qv::network {

// What a request hands to libcurl for its cookies.
struct CookieOptions {
  bool engine = false;   // switch the cookie engine on (an empty CURLOPT_COOKIEFILE)
  std::string readFile;  // CURLOPT_COOKIEFILE: the stored cookies to send ("" for none)
  std::string jarFile;   // CURLOPT_COOKIEJAR: where the cookies held at the end go ("" for none)
};

// The options for cookie: nothing for flags other than COOKIE_SEND and COOKIE_SAVE and for an
// empty path. The file must be a regular file of this user, opened without following a link and
// without blocking; a jar that is missing is made with mode 0600 first, a file to send that is
// missing only switches the engine on. A file that is refused (a link, a FIFO, another user's
// file, a folder...) gives no options at all and one warning line per file and process.
CookieOptions ChooseCookieOptions(const CookieInfo& cookie);

}  // namespace qv::network
