// Version information as JSON and placeholders replaced by configured values.
#include "qvutils/version_info.h"

#include <json/json.h>

#include "qvutils/code_page.h"
#include "qvutils/config.h"
#include "qvutils/json.h"

namespace {

// The standard edition's comment, in code page 936 as the configuration files hold text.
const char kDefaultComment[] =
    "\xc0\xbd\xcb\xb7\xbf\xcd\xbb\xa7\xb6\xcb"  // client's name
    "V5-"
    "\xb1\xea\xd7\xbc\xb0\xe6";  // standard edition

std::string Setting(const char* key, const std::string& def) {
  std::string value;
  KDX_GetConfigByKey("version", key, value, def);
  return value;
}

// The version JSON and whether the writer produced UTF-8.
std::string VersionJson(bool* utf8) {
  Json::Value root(Json::objectValue);
  root["version"] = Setting("version", "5.0.0.1");
  root["projectName"] = Setting("projectName", "QuorvaneV5");
  root["projectComment"] = Setting("projectComment", kDefaultComment);
  root["projectID"] = Setting("projectID", "");
  CKDX_JsonFastWriter writer;
  std::string text = writer.write(root);
  *utf8 = writer.outputUtf8();
  return text;
}

}  // namespace

std::string KDX_GetVersionInfoA() {
  bool utf8 = true;
  return VersionJson(&utf8);
}

std::wstring KDX_GetVersionInfo() {
  bool utf8 = true;
  std::string text = VersionJson(&utf8);
  return utf8 ? KDX_Utf8ToWideChar(text) : KDX_ToWideChar(text);
}

std::string KDX_ReplaceSubStrByConfig(std::string text, std::string placeholder,
                                      std::string section, std::string key) {
  std::string value;
  if (KDX_GetConfigByKey(section, key, value, "") == 0 || value == placeholder) return text;
  size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}
