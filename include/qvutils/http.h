// HTTP client: request records, the CKDXHttp entry points and the gateway header builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvutils/export.h"

// The answer of one request. Callers create it (strings empty) and own it; a request only
// writes into it. The members keep their natural alignment: packing the record to 4 bytes would
// put its strings on 4-byte boundaries behind the vtable pointer and the 32-bit code.
//   code     the request's result code, the value the request function returns;
//   text     on success the body in code page 936; for a download the target file name; on a
//            failure the code's message; on an HTTP status other than 200 and 201 the body
//            converted, for a download the bytes the server sent;
//   headers  the raw response header lines, empty for downloads;
//   body     the raw response body, empty for downloads.
struct QVUTILS_API QVReqResult {
  int32_t code = 0;
  std::string text;
  std::string headers;
  std::string body;
  virtual ~QVReqResult();
};

// What a request does with the cookie file.
enum CookieFlag : int32_t {
  COOKIE_NONE = 0,  // no cookie handling (also every value other than 1 and 2)
  COOKIE_SEND = 1,  // the cookies stored in the file are sent
  COOKIE_SAVE = 2,  // start with an empty store, write the cookies held at the end to the file
};

// A request's cookie settings: the flag and the cookie file, by default
// "zavoderidirev.response" in the library's temporary folder. A temporary folder whose path
// does not fit leaves `path` empty (all zero bytes): the path is never cut.
struct QVUTILS_API CookieInfo {
  int32_t flag;
  char path[260];

  CookieInfo();
  CookieInfo(CookieFlag flag);
  CookieInfo& operator=(const CookieInfo& other);
  ~CookieInfo();
};

// The request method; the executor treats every value other than GET and PUT as POST.
enum HTTPFuncType : int32_t {
  HTTP_GET = 0,
  HTTP_POST = 1,
  HTTP_PUT = 2,
};

// Index of a fixed Content-Type line; values outside 1 to 10 add no line.
enum HTTPContentType : int32_t {
  CONTENT_NONE = 0,
  CONTENT_TEXT_HTML = 1,
  CONTENT_TEXT_PLAIN = 2,
  CONTENT_TEXT_XML = 3,
  CONTENT_IMAGE_GIF = 4,
  CONTENT_IMAGE_JPEG = 5,
  CONTENT_IMAGE_PNG = 6,
  CONTENT_APPLICATION_XML = 7,
  CONTENT_APPLICATION_JSON = 8,
  CONTENT_OCTET_STREAM = 9,
  CONTENT_MULTIPART_FORM = 10,
};

// What the request carries.
enum HTTPRequestType : int32_t {
  REQUEST_PLAIN = 1,          // the UTF-8 param is the request body
  REQUEST_UPLOAD = 2,         // PUT with a file sends the raw file; "filemd5" adds Content-MD5
  REQUEST_DOWNLOAD = 3,       // the body goes to the file named by the param's "fileName"
  REQUEST_MEMORY_UPLOAD = 4,  // PUT sends the UTF-8 param as an upload stream of known length
};

// Transfer progress: bytes expected and done for download and upload. Returning false cancels.
typedef bool (*HttpProgressCallback)(long long dltotal, long long dlnow, long long ultotal,
                                     long long ulnow);

// The HTTP client. Every request function is static and runs synchronously on the caller's
// thread. An object only brackets libcurl's global state: constructing one (also by copy)
// initialises it, destroying one releases it.
class QVUTILS_API CKDXHttp {
 public:
  CKDXHttp();
  CKDXHttp(const CKDXHttp& other);
  CKDXHttp& operator=(const CKDXHttp& other);
  ~CKDXHttp();

  // Seconds added to the time-out of every later short request in the process (0 when
  // seconds is 0 or less).
  static void ExtendedTimeout(int seconds);

  // The common entry: runs one request and fills *result. 10005 for a null result (nothing
  // else happens), else the executor's result code. filePath is UTF-8 text, fileForm the
  // multipart field of that file ("file" when null or empty); both may be null.
  static int NetConnet(HTTPFuncType funcType, std::string url, std::string param,
                       std::string header, QVReqResult* result, CookieInfo* cookie,
                       HTTPContentType contentType, HTTPRequestType requestType,
                       HttpProgressCallback progress, const char* filePath, const char* fileForm,
                       const char* authMode);

  static int Post(std::string url, std::string param, std::string header, QVReqResult* result,
                  HTTPContentType contentType, HTTPRequestType requestType,
                  HttpProgressCallback progress, const char* filePath, const char* fileForm);
  static int Post(std::string url, std::string param, std::string header, QVReqResult* result,
                  CookieInfo* cookie, HTTPContentType contentType, HTTPRequestType requestType,
                  HttpProgressCallback progress, const char* filePath, const char* fileForm);
  static int Get(std::string url, std::string param, std::string header, QVReqResult* result,
                 HTTPRequestType requestType, HttpProgressCallback progress);
  static int Get(std::string url, std::string param, std::string header, QVReqResult* result,
                 CookieInfo* cookie, HTTPRequestType requestType, HttpProgressCallback progress);
  static int Put(std::string url, std::string param, std::string header, QVReqResult* result,
                 HTTPContentType contentType, HTTPRequestType requestType,
                 HttpProgressCallback progress, const char* filePath, const char* fileForm);
  static int Put(std::string url, std::string param, std::string header, QVReqResult* result,
                 CookieInfo* cookie, HTTPContentType contentType, HTTPRequestType requestType,
                 HttpProgressCallback progress, const char* filePath, const char* fileForm);

  // Gateway header builders: each returns a header JSON {"httpHead":["Name: value",...]}
  // that a request function takes as its header argument.
  static std::string GenKorvaDexHttpHead(const std::string& projectId, const std::string& secret,
                                         const std::string& data, const std::string& token);
  static std::string GenStelvarinHttpHead(const std::string& appId, const std::string& unused1,
                                          std::string authMode, std::string token,
                                          const std::string& unused2);
  static std::string GetBIDHeadToken(std::string token);
  static std::string GetRQ7305Head(std::string contentType);
  static std::string GenStelvarinHttpHeadEx(const std::string& appId,
                                            const std::string& signature,
                                            const std::string& accept,
                                            std::vector<std::string> callerLines,
                                            std::string contentType);
  static std::string GetSignatureHead(HTTPFuncType method, const std::string& url,
                                      const std::string& urlPrefix, const std::string& appId,
                                      const std::string& secret,
                                      std::vector<std::string> callerLines,
                                      std::string contentType);

  // Request signature: Base64 of the HMAC-SHA256, keyed with secret, over the canonical text
  // of method, accept, content type, optional headers line and URL.
  static std::string GetSignatureData(HTTPFuncType method, const std::string& appId,
                                      const std::string& secret, const std::string& url,
                                      const std::string& accept, std::string contentType,
                                      std::string headers);

  // URL completion: a path such as /api/x becomes a full URL from server and port; a text that
  // is already a URL is returned as it is.
  static std::string GetCompleteUrl(const std::string& path, const std::string& server,
                                    const std::string& port, bool unused);
};
