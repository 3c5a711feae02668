// Request forwarder: reads a JSON request description, performs it through CKDXHttp::NetConnet
// and writes the JSON answer; logs the outcome with credentials and personal values masked.
#include "network/forwarder.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "network/http_task.h"
#include "network/json_text.h"
#include "network/nw_common.h"
#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"
#include "qvutils/config.h"
#include "qvutils/json.h"
#include "qvutils/logging.h"
#include "qvutils/result_code.h"
#include "qvutils/string_util.h"
#include "text/masking.h"

namespace qv {
namespace {

constexpr const char* kSourceFile = "network\\forwarder";
constexpr long kBadRequest = 10001;
constexpr const char* kAppIdHeader = "X-Zavro-Open-App-Id";

bool ParseJson(const std::string& text, Json::Value& root) {
  return network::ParseJson(text, &root);
}

std::string WriteJson(const Json::Value& root) {
  CKDX_JsonFastWriter writer;
  return writer.write(root);
}

std::string ToUtf8(const std::string& text) {
  return KDX_IsUtf8(text) ? text : KDX_MultiByteToUtf8(text);
}

// libcurl's codes stay below 100 and the library's own start at 10001.
bool IsHttpStatus(long code) { return code >= 100 && code <= 999; }

bool EqualsIgnoreCase(const std::string& a, const char* b) { return KDX_Compare(a, b, true) == 0; }

int FuncTypeOf(const std::string& text) {
  if (EqualsIgnoreCase(text, "GET")) return HTTP_GET;
  if (EqualsIgnoreCase(text, "PUT")) return HTTP_PUT;
  return HTTP_POST;
}

int ContentTypeOf(const std::string& text) {
  for (int type = CONTENT_TEXT_HTML; type <= CONTENT_MULTIPART_FORM; ++type) {
    if (EqualsIgnoreCase(text, network::ContentMediaType(type))) return type;
  }
  return CONTENT_NONE;
}

int RequestTypeOf(const std::string& text) {
  if (EqualsIgnoreCase(text, "DOWNLOAD")) return REQUEST_DOWNLOAD;
  if (EqualsIgnoreCase(text, "UPLOAD")) return REQUEST_UPLOAD;
  return REQUEST_PLAIN;
}

// A text member: missing and null give "", numbers and booleans their JSON text; an object or
// array throws Json::LogicError.
std::string TextMember(const Json::Value& root, const char* name) {
  const Json::Value* member = root.find(name, name + std::char_traits<char>::length(name));
  return member ? member->asString() : std::string();
}

std::string ConfigString(const char* section, const char* key) {
  std::string value;
  KDX_GetConfigByKey(section, key, value, "");
  return value;
}

// The header text of a request description with credential values masked: the lines of a
// header JSON one by one, or the text as raw lines.
std::string MaskHeaderText(const std::string& header) {
  Json::Value doc;
  if (!ParseJson(header, doc) || !doc.isObject() || !doc["httpHead"].isArray())
    return MaskCredentials(MaskHeaderLines(header));
  for (Json::Value& line : doc["httpHead"]) {
    if (line.isString()) line = MaskHeaderLines(line.asString());
  }
  return MaskCredentials(WriteJson(doc));
}

// The URL and answer rule sets of the request log, after the credential rules.
std::string MaskForLog(const std::string& text) {
  std::string masked = MaskCredentials(text);
  MaskRuleSet url = UrlMaskRules();
  MaskRuleSet answer = AnswerMaskRules();
  masked = KDX_DataTuomin(masked, url.rules, url.count);
  return KDX_DataTuomin(masked, answer.rules, answer.count);
}

// The input of a failed request for its log line: a parsed description is logged as a copy
// with its header and param masked; anything else with every "header" value masked whole.
std::string MaskedInput(const std::string& input, const Json::Value& root, bool parsed) {
  if (!parsed || !root.isObject()) {
    static const QV_TuoMinData kHeader[] = {{QV_TUOMIN_JSON, "header", 0, 0}};
    return MaskForLog(KDX_DataTuomin(input, kHeader, 1));
  }
  Json::Value copy = root;
  if (copy["header"].isString()) copy["header"] = MaskHeaderText(copy["header"].asString());
  if (copy["param"].isString()) copy["param"] = MaskCredentials(copy["param"].asString());
  return MaskForLog(WriteJson(copy));
}

}  // namespace

std::string MaskCredentials(const std::string& text) {
  // The executor's credential rules (URL user information, credential values and header lines),
  // then the credential headers given as JSON members.
  static const QV_TuoMinData kHeaderMembers[] = {
      {QV_TUOMIN_JSON, "Authorization", 0, 0}, {QV_TUOMIN_JSON, "Proxy-Authorization", 0, 0},
      {QV_TUOMIN_JSON, "Cookie", 0, 0},        {QV_TUOMIN_JSON, "Set-Cookie", 0, 0},
  };
  return KDX_DataTuomin(network::MaskCredentials(text), kHeaderMembers,
                        static_cast<int>(std::size(kHeaderMembers)));
}

std::string MaskHeaderLines(const std::string& text) {
  std::string out = text;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    size_t valueEnd = end > start && out[end - 1] == '\r' ? end - 1 : end;
    size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < valueEnd &&
        network::IsCredentialHeaderName(KDX_TrimStr(out.substr(start, colon - start), " \t"))) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(colon + 1),
                out.begin() + static_cast<std::ptrdiff_t>(valueEnd), '*');
    }
    start = end + 1;
  }
  return out;
}

void ApplyServerInfo(std::string& url, std::string& header, std::string& authMode, int method,
                     int ctrlOption, const _init_Info_s* info) {
  bool added = false;
  if (info && ctrlOption == 1) {
    if (!KDX_StartsWith(url.c_str(), "https://", true) &&
        !KDX_StartsWith(url.c_str(), "http://", true)) {
      url = CKDXHttp::GetCompleteUrl(url, info->server, std::to_string(info->port), false);
    }
    if (header.find(kAppIdHeader) == std::string::npos) {
      // A raw header line, or JSON that is no object, is dropped here.
      Json::Value doc;
      if (header.empty() || !ParseJson(header, doc) || !doc.isObject())
        doc = Json::Value(Json::objectValue);
      Json::Value& head = doc["httpHead"];
      if (head.isNull()) head = Json::Value(Json::arrayValue);
      head.append(std::string(kAppIdHeader) + ":" + info->appId);
      header = WriteJson(doc);
      added = true;
    }
  }
  if (header.find(kAppIdHeader) == std::string::npos) return;

  QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"Add X-Zavro-Open-App-Id\">", kSourceFile, __LINE__,
              "CtrlOptionServerInfo");
  authMode = "Signature";
  std::string server, port, appId, secret;
  if (added) {
    server = info->server;
    port = std::to_string(info->port);
    appId = info->appId;
    secret = info->appSecret;
  } else {
    // The string lookup hands back protected values decrypted, or as stored when they are not.
    server = ConfigString("Quillet", "publicServer");
    port = ConfigString("Quillet", "publicPort");
    appId = ConfigString("Quillet", "appId");
    secret = ConfigString("Quillet", "appSecret");
  }
  std::vector<std::string> callerLines;
  Json::Value doc;
  if (!header.empty() && ParseJson(header, doc) && doc.isObject()) {
    for (const Json::Value& line : doc["httpHead"]) callerLines.push_back(line.asString());
  }
  header = CKDXHttp::GetSignatureHead(static_cast<HTTPFuncType>(method), url, server + ":" + port,
                                      appId, secret, callerLines, "application/json");
}

int RunWithNetConnet(const ForwardCall& call, QVReqResult& result) {
  return CKDXHttp::NetConnet(static_cast<HTTPFuncType>(call.funcType), call.url, call.param,
                             call.header, &result, nullptr,
                             static_cast<HTTPContentType>(call.contentType),
                             static_cast<HTTPRequestType>(call.requestType), nullptr,
                             call.filePath.c_str(), call.fileForm.c_str(), call.authMode.c_str());
}

long ServerForward(const char* in, size_t len, std::string& out, const _init_Info_s* info,
                   const RequestRunner& run) {
  long code = kBadRequest;
  std::string input;
  Json::Value root;
  bool parsed = false;
  ForwardCall call;
  int ctrlOption = 0;
  QVReqResult result;

  if (!in || len == 0) {
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"nullptr != in(%s) && 0 < len(%d)\">", kSourceFile,
                __LINE__, "KDX_ServerForword", "", static_cast<int>(len));
  } else {
    input.assign(in, len);
    try {
      parsed = ParseJson(input, root);
      if (parsed && root.isObject()) {
        call.funcType = FuncTypeOf(TextMember(root, "funcType"));
        call.url = TextMember(root, "funcName");
        call.param = TextMember(root, "param");
        call.header = TextMember(root, "header");
        call.contentType = ContentTypeOf(TextMember(root, "contentType"));
        call.requestType = RequestTypeOf(TextMember(root, "requestType"));
        call.filePath = TextMember(root, "filePath");
        call.fileForm = TextMember(root, "fileForm");
        KDX_GetJsonValue(root["ctrlOption"], ctrlOption, 0);
        ApplyServerInfo(call.url, call.header, call.authMode, call.funcType, ctrlOption, info);
        code = run(call, result);
      }
    } catch (const std::exception&) {
      code = kBadRequest;
    }
  }

  Json::Value answer(Json::objectValue);
  answer["errorCode"] = static_cast<Json::Int64>(code);
  if (!KDX_IsUnknownError(code)) {
    answer["errorMsg"] = KDX_GetErrorMsg(code, true);
  } else if (IsHttpStatus(code) && !result.body.empty()) {
    // An HTTP status outside the catalogue: the server's own body, not its code-page-936 copy.
    // A libcurl failure keeps its message even when part of a body arrived.
    answer["errorMsg"] = ToUtf8(result.body);
  } else {
    answer["errorMsg"] = ToUtf8(result.text);
  }
  // The URL as read: a code-page-936 description gets its answer in code page 936 throughout
  // (the writer converts every string once one is not UTF-8).
  answer["funcName"] = call.url;
  std::string body = ctrlOption == 2 ? KDX_Base64Encode(result.body) : result.body;
  answer["result"] = ToUtf8(body);
  answer["responseHeader"] = ToUtf8(result.headers);
  out = WriteJson(answer);

  if (code == 0) {
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"lRes:%d, url:%s, funcType:%d\">", kSourceFile,
                __LINE__, "KDX_ServerForword", 0, MaskForLog(call.url).c_str(), call.funcType);
  } else {
    Json::Value logged = answer;
    logged["result"] = MaskCredentials(logged["result"].asString());
    logged["responseHeader"] = MaskHeaderLines(logged["responseHeader"].asString());
    QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"strRes:%s, strIn:%d, %s\">", kSourceFile, __LINE__,
                "KDX_ServerForword", MaskForLog(WriteJson(logged)).c_str(),
                static_cast<int>(len), MaskedInput(input, root, parsed).c_str());
  }
  return code;
}

}  // namespace qv

long KDX_ServerForword(const char* in, size_t len, std::string& out, const _init_Info_s* info) {
  try {
    return qv::ServerForward(in, len, out, info, qv::RunWithNetConnet);
  } catch (...) {
    // Only a failure to build the answer lands here (out of memory): answer as plainly as we can.
    try {
      out = "{\"errorCode\":10001}";
    } catch (...) {
    }
    return 10001;
  }
}
