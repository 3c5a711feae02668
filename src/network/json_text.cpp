// Small JSON reading helpers of the network clients over the library's JSON reader.
#include "network/json_text.h"

#include <exception>

#include "qvutils/json.h"

namespace qv::network {

bool ParseJson(const std::string& text, Json::Value* root) {
  try {
    CKDX_JsonReader reader;
    return reader.parse(text, *root, false);
  } catch (const std::exception&) {  // JsonCpp throws past its nesting limit
    return false;
  }
}

std::string StringMember(const Json::Value& root, const char* name) {
  if (!root.isObject()) return std::string();
  const Json::Value* member = root.find(name, name + std::char_traits<char>::length(name));
  return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace qv::network
