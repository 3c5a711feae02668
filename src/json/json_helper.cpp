// The result envelope (KDX_ResFormart) and the typed JSON value getters (KDX_GetJsonValue).
#include <string>

#include "json/json_number.h"
#include "qvutils/bstr.h"
#include "qvutils/code_page.h"
#include "qvutils/json.h"
#include "qvutils/logging.h"
#include "qvutils/result_code.h"
#include "text/code_page.h"
#include "text/masking.h"

namespace {

constexpr long kValueTaken = 0;
constexpr long kDefaultStands = 10001;
// The line number the envelope's log line has always carried; log readers and the time
// statistics key on it, so it stays fixed whatever the layout of this file.
constexpr int kResFormartLogLine = 42;

// Reads a non-empty string value; false when value is not a string or is empty.
bool NonEmptyText(const Json::Value& value, std::string& text) {
  if (!value.isString()) return false;
  text = value.asString();
  return !text.empty();
}

}  // namespace

void KDX_ResFormart(Json::Value& root, long code, wchar_t** result, std::string funcName) {
  KDX_ResFormart(root, code, result, std::move(funcName), false, true);
}

void KDX_ResFormart(Json::Value& root, long code, wchar_t** result, std::string funcName,
                    bool utf8) {
  KDX_ResFormart(root, code, result, std::move(funcName), utf8, true);
}

void KDX_ResFormart(Json::Value& root, long code, wchar_t** result, std::string funcName,
                    bool utf8, bool writeLog) {
  root["errorCode"] = static_cast<Json::Int64>(code);  // throws for a root that is not an object
  std::string message = KDX_GetErrorMsg(code, utf8);
  root["errorMsg"] = message;

  CKDX_JsonFastWriter writer;
  std::string text = writer.write(root);
  if (result) {
    // Decode by what the writer produced: UTF-8 output is never read as code page 936.
    unsigned codePage = writer.outputUtf8() ? qv::kCodePageUtf8 : qv::kCodePageGbk;
    *result = SysAllocString(qv::CodePageToWide(text, codePage).c_str());
  }

  KDX_SetLastError(code, KDX_Utf8ToWideChar(message));

  if (writeLog) {
    qv::MaskRuleSet rules = qv::AnswerMaskRules();
    std::string masked = KDX_DataTuomin(text, rules.rules, rules.count);
    QV_WriteLog(QV_LOG_DEBUG, "<%s [%d] - %s> <\"funcName:%s, res:%s\">", "json\\json_helper",
                kResFormartLogLine, "KDX_ResFormart", funcName.c_str(), masked.c_str());
  }
}

long KDX_GetJsonValue(Json::Value value, std::string& out, const std::string& def) {
  out = def;
  std::string text;
  if (!NonEmptyText(value, text)) return kDefaultStands;
  out = std::move(text);
  return kValueTaken;
}

long KDX_GetJsonValue(Json::Value value, std::wstring& out, const std::wstring& def) {
  out = def;
  std::string text;
  if (!NonEmptyText(value, text)) return kDefaultStands;
  out = KDX_Utf8ToWideChar(text);
  return kValueTaken;
}

long KDX_GetJsonValue(Json::Value value, int& out, int def) {
  out = def;
  if (value.isInt()) {
    out = value.asInt();
    return kValueTaken;
  }
  std::string text;
  if (!NonEmptyText(value, text)) return kDefaultStands;
  out = qv::detail::ReadSaturatedInt(text);
  return kValueTaken;
}

long KDX_GetJsonValue(Json::Value value, float& out, float def) {
  out = def;
  switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      out = qv::detail::SaturateToFloat(value.asDouble());
      return kValueTaken;
    default: break;
  }
  std::string text;
  if (!NonEmptyText(value, text)) return kDefaultStands;
  out = qv::detail::SaturateToFloat(qv::detail::ReadSaturatedDouble(text));
  return kValueTaken;
}
