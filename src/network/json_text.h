// Small JSON reading helpers of the network clients over the library's JSON reader.
#pragma once

#include <string>

#include <json/json.h>

namespace qv::network {

// Parses text with the library's two-encoding reader. False when it is not JSON, also when it
// nests deeper than JsonCpp allows (the reader would throw).
[[nodiscard]] bool ParseJson(const std::string& text, Json::Value* root);

// The string member name of an object; empty when root is no object or the member is missing
// or not a string.
std::string StringMember(const Json::Value& root, const char* name);

}  // namespace qv::network
