// Request forwarder internals: the request description, the gateway step and the log masking.
#pragma once

#include <functional>
#include <string>

#include "qvutils/forwarder.h"
#include "qvutils/http.h"

namespace qv {

// The arguments the forwarder hands to CKDXHttp::NetConnet.
struct ForwardCall {
  int funcType = HTTP_POST;
  std::string url;
  std::string param;
  std::string header;
  int contentType = CONTENT_NONE;
  int requestType = REQUEST_PLAIN;
  std::string filePath;
  std::string fileForm;
  std::string authMode;
};

// Carries out one call and fills the answer record; returns the request's code.
using RequestRunner = std::function<int(const ForwardCall& call, QVReqResult& result)>;

// The runner of the library: CKDXHttp::NetConnet without cookies or progress callback.
int RunWithNetConnet(const ForwardCall& call, QVReqResult& result);

// KDX_ServerForword over any runner. Exceptions from reading the description or from the runner
// give 10001 with the answer still written; only a failure to build the answer itself throws.
long ServerForward(const char* in, size_t len, std::string& out, const _init_Info_s* info,
                   const RequestRunner& run);

// The gateway step: with info and ctrlOption 1 a relative url is completed and, when the header
// lacks it, an app-id line added; a header that then holds "X-Zavro-Open-App-Id" is replaced by
// the signature set (credentials from info when the line was added here, else from section
// "Quillet" of the configuration) and authMode becomes "Signature".
void ApplyServerInfo(std::string& url, std::string& header, std::string& authMode, int method,
                     int ctrlOption, const _init_Info_s* info);

// text with credential values masked: "password", "token" and "appSecret" as query values and
// JSON members, and the JSON members of the credential headers.
std::string MaskCredentials(const std::string& text);

// Raw header lines (LF or CRLF ends) with the values of Authorization, Proxy-Authorization,
// Cookie, Set-Cookie and every header whose name holds "token" or "signature" (any case)
// replaced by '*'.
std::string MaskHeaderLines(const std::string& text);

}  // namespace qv
