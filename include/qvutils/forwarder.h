// Request forwarder: a JSON request description carried out as an HTTP call, answered in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qvutils/export.h"

// Server settings handed to the forwarder; only read, never kept. The members keep their
// natural alignment: packing the record to 4 bytes would put its strings on 4-byte boundaries.
struct _init_Info_s {
  int32_t reserved = 0;   // not read by the library
  std::string appId;      // application id of the gateway
  std::string appSecret;  // application secret: the HMAC key of the signature mode
  std::string server;     // host name or address, optionally with its own scheme
  int32_t port = 0;       // server port
};

// Carries out the request that the JSON object in the len bytes at in describes (UTF-8 or code
// page 936; members "funcName", "param", "header", "funcType", "contentType", "requestType",
// "filePath", "fileForm", "ctrlOption") and replaces out with the answer
// {"errorCode","errorMsg","funcName","responseHeader","result"}, compact: in UTF-8, or in code
// page 936 throughout when "funcName" was given in code page 936.
// "ctrlOption" 1 completes a relative "funcName" from info and signs the request for the
// gateway; 2 answers the body in Base64. Returns the answer's code: 0 on success; 10001 for a
// missing input, an input that is not a JSON object, or any exception; else the request's code
// (own code, libcurl code or HTTP status). Never throws.
QVUTILS_API long KDX_ServerForword(const char* in, size_t len, std::string& out,
                                   const _init_Info_s* info);
