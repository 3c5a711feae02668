// The FTP client's plain logic: URLs, folder listings, the size header and the retry rule.
#include "network/ftp_text.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include <curl/curl.h>

#include "network/url_coding.h"
#include "text/ascii.h"

namespace qv::network {
namespace {

// Builds FTP URLs and turns a server's text answers into values, with no network call of its own.
// FtpUrl joins host, port and a path run through EncodeFtpPath, which passes the bytes
// IsKeptPathByte accepts and escapes the others. ParseFtpListing cuts a listing into lines and
// hands them to AddEntry, which splits a line into fields, looks for a date to locate the name and
// appends one entry or none. The functions share no mutable state, so they can be called in any
// order.
bool IsKeptPathByte(unsigned char c) {
  const char ch = static_cast<char>(c);
  return IsAsciiAlnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

// Half-open range of byte offsets into the line, not a copy, so that a name can later be cut from
// the line with its inner blanks intact.
struct Field {
  size_t start;
  size_t end;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A run of blanks counts as one separator: "a  b" gives the ranges 0-1 and 3-4.
std::vector<Field> SplitFields(std::string_view line) {
  std::vector<Field> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    // Only trailing blanks were left; going on would add an empty field.
    if (at == line.size()) break;
    size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    fields.push_back({start, at});
  }
  return fields;
}

bool IsMonth(std::string_view text) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return false;
  for (const char* month : kMonths) {
    bool same = true;
    for (size_t i = 0; i < 3; ++i) {
      if (AsciiLower(text[i]) != month[i]) same = false;
    }
    if (same) return true;
  }
  return false;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return true;
}

// "12:34" or a year such as "2021".
bool IsTimeOrYear(std::string_view text) {
  if (text.size() == 4 && AllDigits(text)) return true;
  size_t colon = text.find(':');
  // The colon's place allows one or two hour digits, and size - colon == 3 asks for exactly two
  // behind it: in "9:05" that is 4 - 1.
  return colon != std::string_view::npos && colon >= 1 && colon <= 2 &&
         AllDigits(text.substr(0, colon)) && text.size() - colon == 3 &&
         AllDigits(text.substr(colon + 1));
}

// Where the name of a Unix-style listing line starts: the field after the date ("Jan 01 12:00"
// or "Jan 01 2021"), which follows at least the permissions, link count and owner. npos when
// the line has no such date.
size_t UnixNameStart(std::string_view line, const std::vector<Field>& fields) {
  // The bound keeps fields[i + 3] in range, so a date with no name behind it does not count. In
  // "-rw-r--r-- 1 u g 12 Jan 01 12:00 a b" the month is field 5 and the name starts at field 8.
  // The first match wins, so a date inside the name does not move its start.
  for (size_t i = 3; i + 3 < fields.size(); ++i) {
    auto text = [&](size_t k) { return line.substr(fields[k].start, fields[k].end - fields[k].start); };
    if (IsMonth(text(i)) && text(i + 1).size() <= 2 && AllDigits(text(i + 1)) &&
        IsTimeOrYear(text(i + 2))) {
      return fields[i + 3].start;
    }
  }
  return std::string_view::npos;
}

void AddEntry(std::string_view line, std::vector<CKDXFtp::FILE_INFO>& entries) {
  std::vector<Field> fields = SplitFields(line);
  size_t nameStart = UnixNameStart(line, fields);
  std::string_view name;
  if (nameStart != std::string_view::npos) {
    name = line.substr(nameStart);
  } else {
    size_t blank = line.find_last_of(" \t");
    name = blank == std::string_view::npos ? line : line.substr(blank + 1);
  }
  // This also drops the "." and ".." folder entries, and empty lines.
  if (name.empty() || name[0] == '.') return;

  size_t firstBlank = line.find_first_of(" \t");
  std::string_view column = firstBlank == std::string_view::npos ? line : line.substr(0, firstBlank);
  CKDXFtp::FILE_INFO entry;
  // "drwxr-xr-x" gives kind 0 and permissions "rwxr-xr-x"; a link line beginning with 'l' gets
  // kind 1.
  entry.fileInfoKind = column.empty() || column[0] == 'd' ? 0 : 1;
  if (!column.empty()) entry.permissions.assign(column.substr(1));
  entry.name.assign(name);
  entries.push_back(std::move(entry));
}

}  // namespace

// Going through uint16_t prevents sign extension, which would turn -1 into a number far above
// 65535.
unsigned FtpPortNumber(short port) { return static_cast<uint16_t>(port); }

// The path must come in unescaped: '%' is itself encoded, so "a%20b" would become "a%2520b".
std::string EncodeFtpPath(const std::string& path) {
  std::string encoded;
  encoded.reserve(path.size());
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      encoded += '/';
    } else if (IsKeptPathByte(u)) {
      encoded += c;
    } else {
      qv::AppendPercent(encoded, u);
    }
  }
  return encoded;
}

std::string FtpUrl(const std::string& ip, short port, const char* path) {
  std::string url = "ftp://" + ip;
  if (port != 0) url += ":" + std::to_string(FtpPortNumber(port));
  if (path != nullptr && *path != '\0') url += "/" + EncodeFtpPath(path);
  return url;
}

std::string FtpFolderPath(const char* remoteDir) {
  if (remoteDir == nullptr || *remoteDir == '\0') return std::string();
  std::string folder = remoteDir;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

std::vector<CKDXFtp::FILE_INFO> ParseFtpListing(const std::string& listing) {
  std::vector<CKDXFtp::FILE_INFO> entries;
  std::string_view text(listing);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The next start is fixed before end is replaced for a last line without LF; there it equals
    // the text size and ends the loop.
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    AddEntry(line, entries);
    start = next;
  }
  return entries;
}

bool ParseContentLengthLine(const char* data, size_t length, long long* size) {
  static constexpr std::string_view kPrefix = "Content-Length: ";
  std::string_view line(data, length);
  if (line.substr(0, kPrefix.size()) != kPrefix) return false;
  line.remove_prefix(kPrefix.size());
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!AllDigits(line)) return false;
  long long value = 0;
  for (char c : line) {
    int digit = c - '0';
    // Tests for overflow before multiplying. With value 922337203685477580 a last digit 7 still
    // fits, while 8 lowers the limit to 922337203685477579 and is refused.
    if (value > (std::numeric_limits<long long>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *size = value;
  return true;
}

bool IsRetryableUploadFailure(int code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace qv::network
