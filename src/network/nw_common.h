// Transfer callbacks, error texts and the masked verbose trace shared by the HTTP and FTP clients.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <curl/curl.h>

namespace qv::network {

// Body and header sink: appends size * count bytes to the std::string given as user data.
// Null user data logs an error line and drops the bytes; the full count is returned either way.
size_t write_string(void* data, size_t size, size_t count, void* userData);
// File sink: fwrite to the FILE* given as user data; a null file logs and drops the bytes.
size_t write_file(void* data, size_t size, size_t count, void* userData);
// Upload source: fread from the FILE* given as user data.
size_t read_file(void* buffer, size_t size, size_t count, void* userData);

// The message of a result code, also stored with the code as the last error. 0 gives an empty
// text and leaves the last error alone; the nine libcurl codes the catalogue lists take the
// catalogue row 38000 + code; other catalogue codes their own message; any other code the
// language text of the network failure, filled with the code.
std::string GetNetErrorMsg(long code);

// Masks the credentials in a text that is about to be logged or traced: the user information
// of URLs ("scheme://user:pw@host", and "user:pw@host" without a scheme), the values of password, token and appSecret in query and
// JSON form, and the values of credential header lines (Authorization, Proxy-Authorization,
// Cookie, Set-Cookie, and every name holding "token" or "signature", any case), in raw header
// text as in the strings of a header JSON, and the argument of FTP PASS and ACCT command lines.
// The text keeps its length.
std::string MaskCredentials(std::string text);

// True when a header name carries a credential (see MaskCredentials).
bool IsCredentialHeaderName(const std::string& name);

// Turns on libcurl's verbose trace through a debug callback that writes only libcurl's text and
// header lines (FTP commands and replies among them), never data, to standard error, each line
// masked by MaskCredentials. Returns the first failing option's code, CURLE_OK when both are set.
CURLcode EnableMaskedTrace(CURL* handle);

}  // namespace qv::network
