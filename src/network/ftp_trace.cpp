// The FTP client's verbose trace: libcurl's text and command lines with credentials masked.
#include "network/ftp_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "network/nw_common.h"

namespace qv::network {
namespace {

// True when text at offset begins with command (any case) followed by a blank.
bool StartsWithCommand(const std::string& text, size_t offset, const char* command) {
  size_t i = 0;
  for (; command[i] != '\0'; ++i) {
    if (offset + i >= text.size() ||
        std::toupper(static_cast<unsigned char>(text[offset + i])) != command[i]) {
      return false;
    }
  }
  return offset + i < text.size() && text[offset + i] == ' ';
}

int FtpTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
  const char* prefix = nullptr;
  switch (type) {
    case CURLINFO_TEXT: prefix = "* "; break;
    case CURLINFO_HEADER_IN: prefix = "< "; break;
    case CURLINFO_HEADER_OUT: prefix = "> "; break;
    default: return 0;  // file data and listings are never traced
  }
  std::string masked = MaskFtpTraceLine(std::string(data, size));
  std::fputs(prefix, stderr);
  std::fwrite(masked.data(), 1, masked.size(), stderr);
  if (!masked.empty() && masked.back() != '\n') std::fputc('\n', stderr);
  return 0;
}

}  // namespace

std::string MaskFtpTraceLine(std::string line) {
  // A chunk may hold several lines; each one is looked at from its start.
  for (size_t start = 0; start < line.size();) {
    size_t end = line.find('\n', start);
    if (end == std::string::npos) end = line.size();
    for (const char* command : {"PASS", "ACCT"}) {
      if (StartsWithCommand(line, start, command)) {
        size_t value = start + 5;
        size_t stop = end;
        if (stop > value && line[stop - 1] == '\r') --stop;
        std::fill(line.begin() + static_cast<std::ptrdiff_t>(value),
                  line.begin() + static_cast<std::ptrdiff_t>(std::max(value, stop)), '*');
      }
    }
    start = end + 1;
  }
  return MaskCredentials(std::move(line));
}

CURLcode EnableFtpTrace(CURL* handle) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, FtpTrace);
  if (code != CURLE_OK) return code;
  return curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

}  // namespace qv::network
