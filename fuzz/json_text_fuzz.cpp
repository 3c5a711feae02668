// Fuzzes the JSON readers (UTF-8 and code page 936 documents) and writers over what they read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "qvutils/json.h"

namespace {

// NUL bytes in the comments of a value and everything inside it.
size_t CommentNuls(const Json::Value& value) {
  size_t n = 0;
  for (auto placement : {Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter}) {
    if (!value.hasComment(placement)) continue;
    const std::string comment = value.getComment(placement);
    n += static_cast<size_t>(std::count(comment.begin(), comment.end(), '\0'));
  }
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& inner : value) n += CommentNuls(inner);
  }
  return n;
}

// True when the value or anything inside it carries a comment.
bool HasComment(const Json::Value& value) {
  for (auto placement : {Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter}) {
    if (value.hasComment(placement)) return true;
  }
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& inner : value) {
      if (HasComment(inner)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  CKDX_JsonReader reader;
  Json::Value root;
  const bool ok = reader.parse(document, root);
  (void)reader.getFormattedErrorMessages();
  (void)reader.getStructuredErrors();
  Json::Value fromRange;
  qvfuzz::Check(reader.parse(document.data(), document.data() + document.size(), fromRange) == ok);

  CKDX_JsonCharReaderBuilder builder;
  builder["rejectDupKeys"] = size % 2 == 0;
  std::istringstream in(document);
  Json::Value built;
  std::string errors;
  (void)Json::parseFromStream(builder, in, &built, &errors);

  if (ok) {
    CKDX_JsonFastWriter fast;
    const std::string compact = fast.write(root);
    CKDX_JsonStyledWriter styled;
    const std::string laidOut = styled.write(root);
    // Strings escape their NULs, so the NULs of the styled text are those of the comments,
    // which it writes whole in either encoding.
    qvfuzz::Check(static_cast<size_t>(std::count(laidOut.begin(), laidOut.end(), '\0')) ==
                  CommentNuls(root));
    // What the writers write, the reader reads back.
    Json::Value again;
    CKDX_JsonReader second;
    qvfuzz::Check(second.parse(compact, again));
    // The styled layout is JsonCpp's: a "//" comment that lost its line end is written before a
    // closing bracket on the same line, so only a text without comments must read back.
    if (!HasComment(root)) qvfuzz::Check(second.parse(laidOut, again));
  }
  return 0;
}
