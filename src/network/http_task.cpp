// The HTTP request executor: one task record carried out over one libcurl easy handle.
#include "network/http_task.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "network/cookie_file.h"
#include "network/json_text.h"
#include "network/nw_common.h"
#include "network/proxy.h"
#include "network/transfer_cache.h"
#include "network/upload_form.h"
#include "platform/download_file.h"
#include "platform/file_system.h"
#include "platform/folders.h"
#include "qvutils/code_page.h"
#include "qvutils/file_util.h"
#include "qvutils/logging.h"
#include "qvutils/result_code.h"
#include "qvutils/string_util.h"
#include "runtime/logging.h"
#include "text/ascii.h"
#include "text/masking.h"

namespace qv::network {
namespace {

// Carries out one HTTP request from a task record and turns the outcome into a code, a result text
// and log lines. httpTask owns the record; Perform sets up a libcurl handle and runs the transfer;
// FinishDownload then commits or discards a download's temporary file, and must come second
// because it needs the status Perform stored. RequestRun holds the handle, files and buffers of
// the run, so an early return still frees them. The extended time-out is the only changeable value
// kept here between requests, atomic so that threads can share it.
constexpr char kSourceFile[] = "network\\http";
constexpr long long kStallMs = 3600000;  // one hour without a change of either count
constexpr size_t kLoggedResultBytes = 8192;

std::atomic<int> g_extendedTimeoutSeconds{0};

// An in-memory upload: the bytes still to send.
struct MemoryReadState {
  // Both pointers look into the task's paramUtf8, which must stay unchanged until the transfer
  // ends.
  const char* current = nullptr;
  const char* end = nullptr;
  bool announce = false;  // print each chunk's length (the in-memory upload of request type 4)
};

// libcurl calls this repeatedly for the next piece of the body; returning 0 tells it that the body
// is complete.
size_t read_memory(char* buffer, size_t size, size_t count, void* userData) {
  auto* state = static_cast<MemoryReadState*>(userData);
  if (size == 0 || count == 0 || state->current >= state->end) return 0;
  size_t room = size * count;
  // If size * count wrapped around, the division does not give count back. The room is then taken
  // as unlimited, and the bytes left decide the length.
  if (room / size != count) room = static_cast<size_t>(-1);
  size_t n = std::min(room, static_cast<size_t>(state->end - state->current));
  std::memcpy(buffer, state->current, n);
  state->current += n;
  if (state->announce) std::printf("send len=%zu\n", n);
  return n;
}

// A steady clock, so that setting the system time can neither cause nor hide a stall.
long long SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Any non-zero answer of CheckProgress makes libcurl abort, and the transfer then ends with
// CURLE_ABORTED_BY_CALLBACK, not with the number CheckProgress gave.
int TransferProgress(void* userData, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow) {
  return CheckProgress(*static_cast<ProgressState*>(userData), SteadyNowMs(), dltotal, dlnow,
                       ultotal, ulnow);
}

// Watches the answers to a request that carries credential headers libcurl would send on to
// another host: a redirect that leaves the request's scheme, host or port is refused.
struct RedirectGuard {
  std::string url;     // the request's URL, against which locations are resolved
  std::string origin;  // its scheme, host and port
  long status = 0;     // of the answer whose header lines are being read
  bool refused = false;
  std::string target;  // the refused location, as the answer gave it
};

// Everything one run owns; released when the run ends, whichever way.
struct RequestRun {
  TransferCacheLease cache;  // given back only after the handle is cleaned up
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle{nullptr, curl_easy_cleanup};
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList{nullptr, curl_slist_free_all};
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> form{nullptr, curl_mime_free};
  FILE* upload = nullptr;
  FILE* download = nullptr;
  std::string downloadTemp;
  std::string downloadTarget;
  MemoryReadState memory;
  ProgressState progress;
  std::string body;
  std::string headers;
  std::string resultText;
  long status = 0;
  bool collectHeaders = false;  // every request but a download keeps its header lines
  RedirectGuard redirects;

  ~RequestRun() {
    if (upload != nullptr) std::fclose(upload);
    // Reached with an open download only if FinishDownload did not take it over, for example when
    // an exception cut the run short.
    if (download != nullptr) platform::DiscardFileBeside(download, downloadTemp);
  }
};

bool StartsWithHttps(const std::string& url) { return KDX_StartsWith(url.c_str(), "https://", true); }

std::string MaskedUrl(const std::string& url) {
  MaskRuleSet rules = UrlMaskRules();
  return MaskCredentials(KDX_DataTuomin(url, rules.rules, rules.count));
}

// The scheme, host and port of url (default port filled in, case folded), resolved against base
// as libcurl resolves a Location when base is given; empty when it does not parse.
std::string OriginOf(const std::string& url, const std::string* base) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return std::string();
  if (base != nullptr &&
      curl_url_set(parsed.get(), CURLUPART_URL, base->c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK) {
    return std::string();
  }
  unsigned int flags = base != nullptr ? CURLU_URLENCODE | CURLU_ALLOW_SPACE : CURLU_GUESS_SCHEME;
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return std::string();
  std::string origin;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::string();
    origin += AsciiLowered(value);
    origin += ' ';
    curl_free(value);
  }
  return origin;
}

// True when a header line carries a credential that libcurl would send on to another host after
// a redirect: of the credential lines it withholds only those that begin "Authorization:" or
// "Cookie:" (any case).
bool CarriesForwardedCredential(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (!IsCredentialHeaderName(KDX_TrimStr(line.substr(0, colon), " \t"))) continue;
    if (!KDX_StartsWith(line.c_str(), "Authorization:", true) && !KDX_StartsWith(line.c_str(), "Cookie:", true)) {
      return true;
    }
  }
  return false;
}

// Header sink of a request whose redirects are guarded: keeps the lines (not for a download) and
// ends the transfer at a 3xx answer whose Location leaves the request's origin.
size_t ReceiveGuardedHeader(char* data, size_t size, size_t count, void* userData) {
  auto& run = *static_cast<RequestRun*>(userData);
  RedirectGuard& guard = run.redirects;
  size_t bytes = size * count;
  std::string line(data, bytes);
  if (line.compare(0, 5, "HTTP/") == 0) {
    size_t space = line.find(' ');
    guard.status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
  } else if (guard.status >= 300 && guard.status < 400 && KDX_StartsWith(line.c_str(), "Location:", true)) {
    std::string location = KDX_TrimStr(line.substr(9), " \t\r\n");
    std::string target = location.empty() ? std::string() : OriginOf(location, &guard.url);
    // A scheme that redirects may not take is refused by libcurl itself, with its own code.
    std::string scheme = target.substr(0, target.find(' '));
    bool followable = scheme == "https" || (scheme == "http" && !StartsWithHttps(guard.url));
    if (!location.empty() && (target.empty() || (followable && target != guard.origin))) {
      guard.refused = true;
      guard.target = location;
      return 0;  // libcurl stops before it follows
    }
  }
  if (run.collectHeaders) run.headers.append(data, bytes);
  return bytes;
}

// Opens the temporary file of a download beside its target, making missing folders once.
int OpenDownload(const std::string& fileName, RequestRun& run) {
  run.downloadTarget = KDX_MultiByteToUtf8(fileName);
  // Perform passes an empty name when the param is not valid JSON.
  if (run.downloadTarget.empty()) return 10011;
  if (platform::CreateFileBeside(run.downloadTarget, &run.downloadTemp, &run.download) == 0) return 0;
  if (KDX_MKDir(run.downloadTarget, false) &&
      platform::CreateFileBeside(run.downloadTarget, &run.downloadTemp, &run.download) == 0) {
    return 0;
  }
  // Cleared so that neither FinishDownload nor the destructor treats the failed attempt as an open
  // file.
  run.download = nullptr;
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"fileName: %s\">", kSourceFile, __LINE__, "httpTask",
              fileName.c_str());
  return 10011;
}

// Steps up to the transfer; returns the code (0 when the transfer ran and succeeded).
int Perform(HttpTaskInfo& task, RequestRun& run) {
  const bool isPut = task.funcType == HTTP_PUT;
  const bool longTransfer = IsLongTransfer(task);
  const bool download = task.requestType == REQUEST_DOWNLOAD;

  run.handle.reset(curl_easy_init());
  if (!run.handle) return 10009;
  CURL* h = run.handle.get();
  if (run.cache.share() != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, run.cache.share());
  if (!task.filePath.empty() && !isPut) {
    std::vector<FormPart> parts;
    if (PlanUploadForm(task.param, KDX_WideCharToUtf8(task.filePath), task.formName, &parts) != 0) {
      return 10009;
    }
    curl_mime* form = nullptr;
    CURLcode formCode = MakeUploadForm(h, parts, &form);
    if (formCode == CURLE_READ_ERROR) return CURLE_READ_ERROR;  // a named file cannot be read
    if (formCode != CURLE_OK) return 10009;
    run.form.reset(form);
  }

  // Every setting of this request comes from one reading of each configuration file.
  ConfigSnapshot settings;
  UserProxy(settings, h, task.url);

  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, TransferTimeoutSeconds(task, ExtendedTimeoutSeconds()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string caFile;
  if (platform::GetEnvironment("SSL_CERT_FILE", &caFile) && !caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  }
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Tokens and signatures of an https request never travel on in clear.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, StartsWithHttps(task.url) ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(h, CURLOPT_URL, task.url.c_str());

  // Body sink.
  if (download) {
    Json::Value root;
    std::string fileName = ParseJson(task.param, &root) ? StringMember(root, "fileName") : std::string();
    int code = OpenDownload(fileName, run);
    if (code != 0) return code;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_file);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, run.download);
    run.resultText = fileName;
  } else {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &run.body);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &run.headers);
    run.collectHeaders = true;
  }

  // Body source and method.
  if (isPut && task.requestType == REQUEST_UPLOAD && !task.filePath.empty()) {
    std::string path = KDX_WideCharToUtf8(task.filePath);
    long long size = 0;
    if (platform::RegularFileSize(path, &size) != 0 || platform::OpenStream(path, "rb", &run.upload) != 0) {
      run.upload = nullptr;
      QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"CURLE_READ_ERROR:%s\">", kSourceFile, __LINE__,
                  "httpTask", path.c_str());
      return CURLE_READ_ERROR;
    }
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_file);
    curl_easy_setopt(h, CURLOPT_READDATA, run.upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  } else if (isPut) {
    // Every other PUT sends the param text (libcurl would read standard input otherwise).
    run.memory.current = task.paramUtf8.data();
    run.memory.end = task.paramUtf8.data() + task.paramUtf8.size();
    run.memory.announce = task.requestType == REQUEST_MEMORY_UPLOAD;
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_memory);
    curl_easy_setopt(h, CURLOPT_READDATA, &run.memory);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(task.paramUtf8.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, task.paramUtf8.c_str());
    if (task.funcType == HTTP_GET) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    }
  }
  if (run.form) curl_easy_setopt(h, CURLOPT_MIMEPOST, run.form.get());

  EnableMaskedTrace(h);
  curl_easy_setopt(h, CURLOPT_HEADER, 0L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);

  if (task.cookie != nullptr) {
    const CookieOptions cookies = ChooseCookieOptions(*task.cookie);
    if (cookies.engine) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    if (!cookies.jarFile.empty()) curl_easy_setopt(h, CURLOPT_COOKIEJAR, cookies.jarFile.c_str());
    if (!cookies.readFile.empty()) curl_easy_setopt(h, CURLOPT_COOKIEFILE, cookies.readFile.c_str());
  }
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Xomal");

  int dropped = 0;
  std::vector<std::string> lines = RequestHeaderLines(task, ConfiguredClientVersion(settings), &dropped);
  if (dropped > 0) {
    QV_WriteLog(QV_LOG_WARN, "<%s [%d] - %s> <\"dropped %d header line(s) holding CR or LF\">",
                kSourceFile, __LINE__, "httpTask", dropped);
  }
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(run.headerList.get(), line.c_str());
    if (next == nullptr) return 10009;
    run.headerList.release();
    run.headerList.reset(next);
  }
  int optionCode = curl_easy_setopt(h, CURLOPT_HTTPHEADER, run.headerList.get());
  // Redirects to another scheme, host or port are followed only without such credentials.
  if (CarriesForwardedCredential(lines)) {
    run.redirects.url = task.url;
    run.redirects.origin = OriginOf(task.url, nullptr);
    optionCode |= curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReceiveGuardedHeader);
    optionCode |= curl_easy_setopt(h, CURLOPT_HEADERDATA, &run);
  }
  if (longTransfer) {
    run.progress.callback = task.progress;
    optionCode |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, &run.progress);
    optionCode |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, TransferProgress);
    optionCode |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (optionCode != 0) return optionCode;

  int code = run.cache.Perform(h);
  if (run.redirects.refused) {
    QV_WriteLog(QV_LOG_WARN,
                "<%s [%d] - %s> <\"redirect to %s refused: it leaves the request's host and the "
                "request carries credential headers\">",
                kSourceFile, __LINE__, "httpTask", MaskedUrl(run.redirects.target).c_str());
    code = CURLE_TOO_MANY_REDIRECTS;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &run.status);
  if (code == 0 && !download) run.resultText = KDX_Utf8ToMultiByte(run.body);
  return code;
}

// Ends a download: the target is replaced only on 200 or 201; on another status the server's
// answer is read back from the temporary file, which is removed with any partial data.
int FinishDownload(int code, RequestRun& run) {
  // Null for every request that is not a download, and for a download whose file could not be
  // opened.
  if (run.download == nullptr) return code;
  FILE* file = run.download;
  // Takes the stream out of the run, so that the destructor does not discard it a second time.
  run.download = nullptr;
  if (code == 0 && (run.status == 200 || run.status == 201)) {
    if (platform::CommitFileBeside(file, run.downloadTemp, run.downloadTarget) != 0) return 10011;
    return code;
  }
  if (code == 0) {
    // Bytes still in the stream's buffer would otherwise be missing from the size check and from
    // the text read back.
    std::fflush(file);
    std::string data;
    if (KDX_GetSize(run.downloadTemp.c_str()) > 0) {
      data = KDX_ReadAll(KDX_Utf8ToWideChar(run.downloadTemp).c_str());
    }
    // Replaces the file name that Perform had stored, so the caller sees the server's answer to
    // the failed request.
    run.resultText = data;
  }
  platform::DiscardFileBeside(file, run.downloadTemp);
  return code;
}

}  // namespace

// Negative values are stored as 0, meaning no extra time.
void SetExtendedTimeoutSeconds(int seconds) { g_extendedTimeoutSeconds.store(seconds > 0 ? seconds : 0); }
int ExtendedTimeoutSeconds() { return g_extendedTimeoutSeconds.load(); }

// Thirty seconds, plus one for each full 1000 bytes of param, plus the extension: 250000 bytes
// with an extension of 10 give 250 + 10 + 30 = 290.
long ShortRequestTimeout(size_t paramBytes, int extendedSeconds) {
  long long sum = static_cast<long long>(paramBytes / 1000) + extendedSeconds;
  if (sum < 0) sum = 0;
  // The cap keeps the sum within a 32-bit long, the size on Windows, even after the 30 is added.
  return static_cast<long>(std::min<long long>(sum, 1LL << 30)) + 30;
}

bool IsLongTransfer(const HttpTaskInfo& task) {
  return task.requestType == REQUEST_UPLOAD || task.requestType == REQUEST_DOWNLOAD ||
         !task.filePath.empty();
}

long TransferTimeoutSeconds(const HttpTaskInfo& task, int extendedSeconds) {
  return IsLongTransfer(task) ? 0L : ShortRequestTimeout(task.param.size(), extendedSeconds);
}

// The content type's number is the index, so the table must keep the order of the enum. Numbers
// outside the checked range give an empty text and thus no header line.
const char* ContentMediaType(int contentType) {
  static const char* const kTypes[] = {
      "",
      "text/html",
      "text/plain",
      "text/xml",
      "image/gif",
      "image/jpeg",
      "image/png",
      "application/xml",
      "application/json",
      "application/octet-stream",
      "multipart/form-data",
  };
  return contentType >= CONTENT_TEXT_HTML && contentType <= CONTENT_MULTIPART_FORM
             ? kTypes[contentType]
             : "";
}

std::string ContentTypeLine(int contentType) {
  const char* type = ContentMediaType(contentType);
  return *type != '\0' ? std::string("Content-Type: ") + type : std::string();
}

std::vector<std::string> CallerHeaderLines(const std::string& header) {
  std::vector<std::string> lines;
  if (header.empty()) return lines;
  Json::Value root;
  if (!ParseJson(header, &root) || !root.isObject()) {
    // Text that is not a JSON object counts as one ready header line, so "X-A: 1" is passed on
    // unchanged.
    lines.push_back(header);
    return lines;
  }
  // find takes the begin and end of the key; 8 is the length of "httpHead".
  const Json::Value* list = root.find("httpHead", "httpHead" + 8);
  if (list == nullptr || !list->isArray()) return lines;
  for (const Json::Value& line : *list) {
    // Strings, numbers and booleans are lines; null, arrays and objects are skipped.
    if (!line.isNull() && !line.isArray() && !line.isObject()) lines.push_back(line.asString());
  }
  return lines;
}

bool IsSafeHeaderLine(const std::string& line) {
  // The explicit length 3 makes the zero byte part of the search set; built from the literal
  // alone, the string would stop before it. CR or LF inside a line would start another header.
  return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::vector<std::string> RequestHeaderLines(const HttpTaskInfo& task,
                                            const std::string& clientVersion, int* dropped) {
  std::vector<std::string> lines = {"Connection: Keep-Alive", "XomalHttp: ver1", "Cache-Control: no-cache"};
  std::vector<std::string> extra;
  if (!clientVersion.empty()) extra.push_back("X-Zavro-Wpx-Client-Version:" + clientVersion);
  if (task.requestType == REQUEST_UPLOAD) {
    Json::Value root;
    // The checksum is taken from the param's "filemd5" member as given; it is not computed from
    // the file.
    std::string md5 = ParseJson(task.param, &root) ? StringMember(root, "filemd5") : std::string();
    if (!md5.empty()) extra.push_back("Content-MD5:" + md5);
  }
  std::vector<std::string> caller = CallerHeaderLines(task.header);
  extra.insert(extra.end(), caller.begin(), caller.end());
  *dropped = 0;
  for (const std::string& line : extra) {
    if (IsSafeHeaderLine(line)) {
      lines.push_back(line);
    } else {
      ++*dropped;
    }
  }
  std::string contentType = ContentTypeLine(task.contentType);
  // Looks for the whole line as a part of a caller line, so "Content-Type: application/json;
  // charset=utf-8" already covers the plain JSON type and no second line is added.
  bool given = std::any_of(caller.begin(), caller.end(), [&](const std::string& line) {
    return line.find(contentType) != std::string::npos;
  });
  if (!contentType.empty() && !given) lines.push_back(contentType);
  return lines;
}

std::string ConfiguredClientVersion(ConfigSnapshot& settings) {
  if (ReadConfigSwitch(settings, ConfigSwitch::kUseClientVersion) != 1) return std::string();
  std::string version;
  settings.GetString("version", "version", version, "5.0.0.1");
  return version;
}

int CheckProgress(ProgressState& state, long long nowMs, long long dltotal, long long dlnow,
                  long long ultotal, long long ulnow) {
  // The first call starts the stall clock. Counts of 0 are not a change from this state, so the
  // callback first runs when bytes have moved.
  if (!state.started) {
    state.started = true;
    state.lastDownload = 0;
    state.lastUpload = 0;
    state.lastChangeMs = nowMs;
  }
  int answer = 0;
  if (dlnow != state.lastDownload || ulnow != state.lastUpload) {
    state.lastDownload = dlnow;
    state.lastUpload = ulnow;
    // A callback that returns false asks for a cancel. It is called only when a count has changed,
    // not on each call from libcurl.
    if (state.callback != nullptr && !state.callback(dltotal, dlnow, ultotal, ulnow)) answer = 10007;
    state.lastChangeMs = nowMs;
  }
  // More than an hour must pass: a gap of 3600000 ms goes on, 3600001 ends the transfer.
  if (nowMs - state.lastChangeMs > kStallMs) {
    state.lastChangeMs = nowMs;
    return 1;
  }
  return answer;
}

int httpTask(HttpTaskInfo* taskRecord) {
  if (taskRecord == nullptr) {
    GetNetErrorMsg(10009);
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"!pInfo\">", kSourceFile, __LINE__, "httpTask");
    return 10009;
  }
  std::unique_ptr<HttpTaskInfo> task(taskRecord);
  RequestRun run;
  int code = Perform(*task, run);
  code = FinishDownload(code, run);
  if (code != 0) run.resultText = GetNetErrorMsg(code);
  if (code == 0 && run.status != 200 && run.status != 201) {
    code = static_cast<int>(run.status);
    KDX_SetLastError(code, run.resultText);
  }
  QVReqResult* result = task->result;
  result->code = code;
  result->text = run.resultText;
  result->headers = run.headers;
  result->body = run.body;

  // The masked texts are built only for lines the log will write; the calls are made anyway.
  std::string url, param, header, logged;
  if (LogLineWanted(QV_LOG_DEBUG)) {
    // The param carries the same personal members as answers do (identity numbers, accounts).
    MaskRuleSet answerRules = AnswerMaskRules();
    url = MaskedUrl(task->url);
    param = MaskCredentials(KDX_DataTuomin(task->param, answerRules.rules, answerRules.count));
    header = MaskCredentials(task->header);
    logged = MaskCredentials(KDX_DataTuomin(run.resultText.substr(0, kLoggedResultBytes),
                                            answerRules.rules, answerRules.count));
  }
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"url:%s, param:%s, header:%s\">", kSourceFile, __LINE__,
              "httpTask", url.c_str(), param.c_str(), header.c_str());
  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"result:%s\">", kSourceFile, __LINE__, "httpTask",
              logged.c_str());
  return code;
}

}  // namespace qv::network
