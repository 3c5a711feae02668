// Transfer callbacks, error texts and the masked verbose trace shared by the HTTP and FTP clients.
#include "network/nw_common.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "qvutils/language.h"
#include "qvutils/logging.h"
#include "qvutils/masking.h"
#include "qvutils/result_code.h"
#include "text/ascii.h"

namespace qv::network {
namespace {

constexpr char kSourceFile[] = "network\\nw_common";

bool IsNameChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.'; }

// Masks "user:password" of every "scheme://user:password@host" in text.
void MaskUrlUserInfo(std::string& text) {
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    size_t start = at + 3;
    size_t end = start;
    while (end < text.size() && !std::strchr("/?#@\"' \t\r\n", text[end])) ++end;
    if (end < text.size() && text[end] == '@') std::fill(text.begin() + start, text.begin() + end, '*');
  }
}

// Masks the "user:password" of URL-like text without a scheme ("user:pw@host:port", which
// libcurl takes as a proxy address): the word before an '@' when it holds a ':'. A word ends at
// a blank, a quote, '/', '?', '#' or '@'; it may hold '=' or ';', as a password may.
void MaskBareUserInfo(std::string& text) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    size_t start = at;
    while (start > 0 && !std::strchr("/?#@\"' \t\r\n", text[start - 1])) --start;
    if (std::find(text.begin() + start, text.begin() + at, ':') != text.begin() + at) {
      std::fill(text.begin() + start, text.begin() + at, '*');
    }
  }
}

// Masks the value of every credential header line. A line starts at the beginning of the text,
// after a line feed, or after a quote (a string of a header JSON); its value runs to the end of
// the line or to the closing quote.
void MaskHeaderValues(std::string& text) {
  for (size_t start = 0; start < text.size(); ++start) {
    if (start != 0 && text[start - 1] != '\n' && text[start - 1] != '"') continue;
    size_t colon = start;
    while (colon < text.size() && IsNameChar(text[colon])) ++colon;
    if (colon == start || colon >= text.size() || text[colon] != ':') continue;
    if (!IsCredentialHeaderName(text.substr(start, colon - start))) continue;
    // Only a string of a header JSON ends at its closing quote; a raw line runs to its end
    // (a quoted cookie value must not end the mask).
    const bool quoted = start != 0 && text[start - 1] == '"';
    size_t value = colon + 1;
    while (value < text.size() && text[value] == ' ') ++value;
    size_t end = value;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' &&
           !(quoted && text[end] == '"' && text[end - 1] != '\\')) {
      ++end;
    }
    std::fill(text.begin() + value, text.begin() + end, '*');
    start = end;
  }
}

// True when text at offset begins with command (any case) followed by a blank.
bool StartsWithCommand(const std::string& text, size_t offset, const char* command) {
  size_t i = 0;
  for (; command[i] != '\0'; ++i) {
    if (offset + i >= text.size() ||
        AsciiUpper(text[offset + i]) != command[i]) {
      return false;
    }
  }
  return offset + i < text.size() && text[offset + i] == ' ';
}

// Masks the argument of every FTP PASS or ACCT command line (a line starts at the beginning of
// the text or after a line feed); a CR before the line feed stays.
void MaskFtpCommands(std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    for (const char* command : {"PASS", "ACCT"}) {
      if (!StartsWithCommand(text, start, command)) continue;
      size_t value = start + std::strlen(command) + 1;
      size_t stop = end;
      if (stop > value && text[stop - 1] == '\r') --stop;
      if (stop > value) std::fill(text.begin() + value, text.begin() + stop, '*');
    }
    start = end + 1;
  }
}

// Masks the rest of the line behind libcurl's cookie-engine notes ("Added cookie sid=...").
void MaskCookieNotes(std::string& text) {
  for (const char* note : {"Added cookie ", "Replaced cookie "}) {
    for (size_t at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) {
      size_t start = at + std::strlen(note);
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::fill(text.begin() + start, text.begin() + end, '*');
    }
  }
}

int MaskedTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
  const char* prefix = nullptr;
  switch (type) {
    case CURLINFO_TEXT: prefix = "* "; break;
    case CURLINFO_HEADER_IN: prefix = "< "; break;
    case CURLINFO_HEADER_OUT: prefix = "> "; break;
    default: return 0;  // body and TLS data are never traced
  }
  // One write per line: lines of requests on other threads never land inside it.
  std::string line = prefix + MaskCredentials(std::string(data, size));
  if (line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 0;
}

}  // namespace

size_t write_string(void* data, size_t size, size_t count, void* userData) {
  size_t bytes = size * count;
  if (userData == nullptr) {
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"write_string error!\">", kSourceFile, __LINE__,
                "write_string");
    return bytes;
  }
  static_cast<std::string*>(userData)->append(static_cast<const char*>(data), bytes);
  return bytes;
}

size_t write_file(void* data, size_t size, size_t count, void* userData) {
  size_t bytes = size * count;
  if (userData == nullptr) {
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"write_file error!\">", kSourceFile, __LINE__,
                "write_file");
    return bytes;
  }
  // A short write reaches libcurl as a count below bytes, which fails the transfer.
  return std::fwrite(data, 1, bytes, static_cast<FILE*>(userData));
}

size_t read_file(void* buffer, size_t size, size_t count, void* userData) {
  return std::fread(buffer, size, count, static_cast<FILE*>(userData));
}

std::string GetNetErrorMsg(long code) {
  if (code == 0) return std::string();
  static constexpr long kListedCurlCodes[] = {1, 7, 22, 25, 26, 28, 42, 55, 56};
  std::string message;
  if (std::find(std::begin(kListedCurlCodes), std::end(kListedCurlCodes), code) !=
      std::end(kListedCurlCodes)) {
    message = KDX_GetErrorMsg(38000 + code);
  } else if (!KDX_IsUnknownError(code)) {
    message = KDX_GetErrorMsg(code);
  } else {
    // The text is a format with exactly one integer conversion (the language table checks it).
    std::string format = KDX_GetLanguageText(GLOBAL_LAN_UTILS_NET_CONNECT_FAILED_WITH_CODE);
    char buffer[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(code));
#pragma GCC diagnostic pop
    if (n > 0) message.assign(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
  }
  KDX_SetLastError(code, message);
  return message;
}

bool IsCredentialHeaderName(const std::string& name) {
  std::string lower = AsciiLowered(name);
  return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
         lower == "set-cookie" || lower.find("token") != std::string::npos ||
         lower.find("signature") != std::string::npos;
}

std::string MaskCredentials(std::string text) {
  static const QV_TuoMinData kRules[] = {
      {QV_TUOMIN_QUERY, "password=", 0, 0}, {QV_TUOMIN_QUERY, "token=", 0, 0},
      {QV_TUOMIN_QUERY, "appSecret=", 0, 0}, {QV_TUOMIN_JSON, "password", 0, 0},
      {QV_TUOMIN_JSON, "token", 0, 0},      {QV_TUOMIN_JSON, "appSecret", 0, 0},
  };
  MaskUrlUserInfo(text);
  MaskBareUserInfo(text);
  MaskHeaderValues(text);
  MaskCookieNotes(text);
  MaskFtpCommands(text);
  return KDX_DataTuomin(text, kRules, static_cast<int>(std::size(kRules)));
}

CURLcode EnableMaskedTrace(CURL* handle) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, MaskedTrace);
  if (code != CURLE_OK) return code;
  return curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

}  // namespace qv::network
