// The exported HTTP entry points: CKDXHttp, its request records and the cookie settings.
#include "qvutils/http.h"

#include <cstring>
#include <memory>
#include <new>

#include <curl/curl.h>

#include "network/http_task.h"
#include "qvutils/code_page.h"
#include "qvutils/paths.h"

// Offers the blocking HTTP calls and the records that go with them. Post, Get and Put forward to
// NetConnet, which gathers the arguments in a heap-allocated task record and hands it to httpTask.
// That function runs the request, fills the caller's QVReqResult and frees the record before it
// returns the code. CKDXHttp objects carry no request data here; their constructors and destructor
// keep libcurl's global set-up counted, so an object should live as long as the requests made
// through it.
QVReqResult::~QVReqResult() = default;

namespace {

constexpr char kCookieFileName[] = "zavoderidirev.response";

// The cookie file path in the library's temporary folder, or all zero bytes when there is no
// such folder or the path does not fit the array.
void FillCookiePath(char (&path)[260]) {
  std::memset(path, 0, sizeof path);
  const std::string folder = KDX_GetSysTempPath();
  if (folder.empty() || folder[0] != '/') return;  // never a name in the current folder
  std::string full = folder + kCookieFileName;
  if (full.size() < sizeof path) std::memcpy(path, full.data(), full.size());
}

}  // namespace

CookieInfo::CookieInfo() : CookieInfo(COOKIE_NONE) {}

// The path is filled in whatever the flag is, so a caller may change the flag later without
// setting a path.
CookieInfo::CookieInfo(CookieFlag flagValue) : flag(flagValue) { FillCookiePath(path); }

CookieInfo& CookieInfo::operator=(const CookieInfo& other) {
  flag = other.flag;
  // memmove, since self-assignment makes source and target the same array, which memcpy does not
  // allow.
  std::memmove(path, other.path, sizeof path);
  return *this;
}

CookieInfo::~CookieInfo() {}

CKDXHttp::CKDXHttp() { curl_global_init(CURL_GLOBAL_ALL); }
// A copy must also call the global init, because its destructor will call the cleanup; otherwise
// libcurl's count would reach zero while other objects still live.
CKDXHttp::CKDXHttp(const CKDXHttp&) { curl_global_init(CURL_GLOBAL_ALL); }
// Both objects already hold their own count, so assignment has nothing to do.
CKDXHttp& CKDXHttp::operator=(const CKDXHttp&) { return *this; }
CKDXHttp::~CKDXHttp() { curl_global_cleanup(); }

// The setting applies to the whole process, not to this object, and lengthens short requests only.
void CKDXHttp::ExtendedTimeout(int seconds) { qv::network::SetExtendedTimeoutSeconds(seconds); }

int CKDXHttp::NetConnet(HTTPFuncType funcType, std::string url, std::string param,
                        std::string header, QVReqResult* result, CookieInfo* cookie,
                        HTTPContentType contentType, HTTPRequestType requestType,
                        HttpProgressCallback progress, const char* filePath, const char* fileForm,
                        const char* authMode) {
  if (result == nullptr) return 10005;
  try {
    // A failed allocation gives null here, but the string copies and conversions below can still
    // throw, hence the handlers as well.
    std::unique_ptr<qv::network::HttpTaskInfo> task(new (std::nothrow) qv::network::HttpTaskInfo);
    if (!task) return 10008;
    task->requestType = requestType;
    task->url = std::move(url);
    // Must run before the next line, which moves param away.
    task->paramUtf8 = KDX_MultiByteToUtf8(param);
    task->param = std::move(param);
    task->header = std::move(header);
    task->contentType = contentType;
    task->funcType = funcType;
    // The result and cookie pointers are borrowed; both objects must stay alive until the call
    // returns.
    task->result = result;
    task->cookie = cookie;
    task->progress = progress;
    if (authMode != nullptr) task->authMode = authMode;
    // The form name matters only together with a file path. A file path also makes the request a
    // long transfer without a total time limit.
    if (filePath != nullptr && *filePath != '\0') {
      task->formName = fileForm != nullptr && *fileForm != '\0' ? fileForm : "file";
      task->filePath = KDX_Utf8ToWideChar(filePath);
    }
    // httpTask takes ownership and deletes the record, so it must be released here or it would be
    // freed twice.
    return qv::network::httpTask(task.release());
  } catch (const std::bad_alloc&) {
    return 10008;
  } catch (...) {
    return 10009;
  }
}

int CKDXHttp::Post(std::string url, std::string param, std::string header, QVReqResult* result,
                   HTTPContentType contentType, HTTPRequestType requestType,
                   HttpProgressCallback progress, const char* filePath, const char* fileForm) {
  return NetConnet(HTTP_POST, std::move(url), std::move(param), std::move(header), result, nullptr,
                   contentType, requestType, progress, filePath, fileForm, nullptr);
}

int CKDXHttp::Post(std::string url, std::string param, std::string header, QVReqResult* result,
                   CookieInfo* cookie, HTTPContentType contentType, HTTPRequestType requestType,
                   HttpProgressCallback progress, const char* filePath, const char* fileForm) {
  return NetConnet(HTTP_POST, std::move(url), std::move(param), std::move(header), result, cookie,
                   contentType, requestType, progress, filePath, fileForm, nullptr);
}

// The param is not sent as a body with GET, but a download still reads its target "fileName" from
// it.
int CKDXHttp::Get(std::string url, std::string param, std::string header, QVReqResult* result,
                  HTTPRequestType requestType, HttpProgressCallback progress) {
  return NetConnet(HTTP_GET, std::move(url), std::move(param), std::move(header), result, nullptr,
                   CONTENT_NONE, requestType, progress, nullptr, nullptr, nullptr);
}

int CKDXHttp::Get(std::string url, std::string param, std::string header, QVReqResult* result,
                  CookieInfo* cookie, HTTPRequestType requestType, HttpProgressCallback progress) {
  return NetConnet(HTTP_GET, std::move(url), std::move(param), std::move(header), result, cookie,
                   CONTENT_NONE, requestType, progress, nullptr, nullptr, nullptr);
}

// A PUT sends the file itself only for REQUEST_UPLOAD; other request types send the param. The
// form name has no effect, since no form is built for PUT.
int CKDXHttp::Put(std::string url, std::string param, std::string header, QVReqResult* result,
                  HTTPContentType contentType, HTTPRequestType requestType,
                  HttpProgressCallback progress, const char* filePath, const char* fileForm) {
  return NetConnet(HTTP_PUT, std::move(url), std::move(param), std::move(header), result, nullptr,
                   contentType, requestType, progress, filePath, fileForm, nullptr);
}

int CKDXHttp::Put(std::string url, std::string param, std::string header, QVReqResult* result,
                  CookieInfo* cookie, HTTPContentType contentType, HTTPRequestType requestType,
                  HttpProgressCallback progress, const char* filePath, const char* fileForm) {
  return NetConnet(HTTP_PUT, std::move(url), std::move(param), std::move(header), result, cookie,
                   contentType, requestType, progress, filePath, fileForm, nullptr);
}
