// The HTTP request executor: one task record carried out over one libcurl easy handle.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qvutils/http.h"
#include "runtime/config.h"

namespace qv::network {

// One request, as the entry points hand it to the executor.
struct HttpTaskInfo {
  int32_t contentType = 0;  // HTTPContentType
  int32_t requestType = 1;  // HTTPRequestType
  std::string url;
  std::string param;      // the caller's text (code page 936 or UTF-8)
  std::string paramUtf8;  // the body that is sent
  std::string header;     // a header JSON or one raw header line
  int32_t funcType = 1;   // HTTPFuncType
  std::wstring filePath;  // the file to upload
  std::string formName;   // the multipart field of the main file part
  QVReqResult* result = nullptr;
  CookieInfo* cookie = nullptr;
  HttpProgressCallback progress = nullptr;
  std::string authMode;  // travels with the request; the executor does not read it
};

// Runs the request, fills task->result and returns the result code. Takes ownership of task.
int httpTask(HttpTaskInfo* task);

// Seconds of the whole-transfer time-out of a short request: param bytes / 1000 plus the
// extended seconds (a negative sum counts as 0) plus 30.
long ShortRequestTimeout(size_t paramBytes, int extendedSeconds);

// True for uploads, downloads and every request that names a file: no whole-transfer time-out,
// progress reports.
bool IsLongTransfer(const HttpTaskInfo& task);

// The whole-transfer time-out of a request in seconds, 0 (no limit) for a long transfer.
long TransferTimeoutSeconds(const HttpTaskInfo& task, int extendedSeconds);

// The media type of an HTTPContentType ("text/html" for 1 to "multipart/form-data" for 10);
// empty outside 1 to 10.
const char* ContentMediaType(int contentType);

// The fixed Content-Type line of an HTTPContentType; empty outside 1 to 10.
std::string ContentTypeLine(int contentType);

// The caller's header lines: the strings of "httpHead" of a header JSON object, or the whole
// text as one line when it is not a JSON object. Empty text gives no lines.
std::vector<std::string> CallerHeaderLines(const std::string& header);

// True when a header line may be sent: it holds no CR, LF or NUL.
bool IsSafeHeaderLine(const std::string& line);

// The header lines of a request, in sending order: the fixed lines, the client version
// (clientVersion empty for none), Content-MD5 for uploads, the caller's safe lines and the
// content-type line unless a caller line holds it. Unsafe caller lines are left out and
// counted in *dropped.
std::vector<std::string> RequestHeaderLines(const HttpTaskInfo& task,
                                            const std::string& clientVersion, int* dropped);

// The client version to send: empty unless useClientVersion of section version is 1, then
// the version setting (default "5.0.0.1"), both read from settings.
std::string ConfiguredClientVersion(ConfigSnapshot& settings);

// Stall and cancel checks of one long transfer.
struct ProgressState {
  bool started = false;
  long long lastDownload = -1;
  long long lastUpload = -1;
  long long lastChangeMs = 0;  // steady clock, milliseconds
  HttpProgressCallback callback = nullptr;
};

// One progress report at nowMs (steady clock): 0 to go on, non-zero to abort (a cancel by the
// callback, or an hour without any change of either count).
int CheckProgress(ProgressState& state, long long nowMs, long long dltotal, long long dlnow,
                  long long ultotal, long long ulnow);

}  // namespace qv::network

namespace qv::network {

// The process-wide seconds added to every short request's time-out (0 or more).
void SetExtendedTimeoutSeconds(int seconds);
int ExtendedTimeoutSeconds();

}  // namespace qv::network
