// The FTP client's verbose trace: libcurl's text and command lines with credentials masked.
#pragma once

#include <string>

#include <curl/curl.h>

namespace qv::network {

// A traced FTP line with the argument of a PASS or ACCT command replaced by '*' characters,
// then masked as every traced line is (MaskCredentials). The text keeps its length.
std::string MaskFtpTraceLine(std::string line);

// Turns on libcurl's verbose trace through a debug callback that writes only text, command and
// reply lines, never data, to standard error, each masked by MaskFtpTraceLine. Returns the
// first failing option's code, CURLE_OK when both are set.
CURLcode EnableFtpTrace(CURL* handle);

}  // namespace qv::network
