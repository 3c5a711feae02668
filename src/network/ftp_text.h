// The FTP client's plain logic: URLs, folder listings, the size header and the retry rule.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qvutils/ftp.h"

namespace qv::network {

// The port number a caller's 16-bit value stands for: its bits read as unsigned (-1 is 65535).
unsigned FtpPortNumber(short port);

// A remote path made safe for an FTP URL: '\' becomes '/', and in every segment each byte other
// than ASCII letters, digits and "-._~" becomes '%' and two upper-case hexadecimal digits.
std::string EncodeFtpPath(const std::string& path);

// "ftp://" + ip, ":" + the port when it is not 0, and "/" + the encoded path when path is not
// null and not empty.
std::string FtpUrl(const std::string& ip, short port, const char* path);

// The folder part of a listing URL: remoteDir with a '/' added unless it ends with '/' or '\';
// empty for a null or empty remoteDir.
std::string FtpFolderPath(const char* remoteDir);

// Splits a LIST answer into entries. Lines end at LF (a CR before it is dropped); a last line
// without a line end is read too. In a Unix-style line (at least nine blank-separated fields)
// the name is the rest of the line from the ninth field on, blanks inside it kept; in any other
// line the text behind its last blank. Lines whose name is empty or begins with '.' give no
// entry. The first column (text before the first blank) gives the kind (0 when it begins with
// 'd' or is empty, else 1) and the permissions (the column without its first character).
std::vector<CKDXFtp::FILE_INFO> ParseFtpListing(const std::string& listing);

// Reads one header line of the form "Content-Length: <decimal>" (CR LF or LF at the end) into
// *size; false, with *size untouched, for any other line or a number that does not fit.
bool ParseContentLengthLine(const char* data, size_t length, long long* size);

// True for the libcurl codes of an upload that broke off on the way (connection lost or
// refused, time-out, partial file) and may be tried again; false for a refused login, a refused
// upload, a cancel and every other failure.
bool IsRetryableUploadFailure(int code);

}  // namespace qv::network
