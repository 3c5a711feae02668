// CKDX_JsonFastWriter and CKDX_JsonStyledWriter: JsonCpp's writer layouts for UTF-8 or 936 text.
#include "json/json_text.h"
#include "qvutils/json.h"

// Passes each value to the shared compact or indented layout function together with the writer's
// own encoding flag, by reference, so the flag keeps what a write decided. Layout switches are
// read during write and must be set before it.
CKDX_JsonFastWriter::CKDX_JsonFastWriter() = default;

CKDX_JsonFastWriter::~CKDX_JsonFastWriter() = default;

void CKDX_JsonFastWriter::enableYAMLCompatibility() { yamlCompatibilityEnabled_ = true; }

void CKDX_JsonFastWriter::dropNullPlaceholders() { dropNullPlaceholders_ = true; }

// Has nothing to switch, because the compact layout never ends in a line feed.
void CKDX_JsonFastWriter::omitEndingLineFeed() {}

std::string CKDX_JsonFastWriter::write(const Json::Value& root) {
  return qv::detail::WriteJsonCompact(root, yamlCompatibilityEnabled_, dropNullPlaceholders_,
                                      outputUtf8_);
}

CKDX_JsonStyledWriter::CKDX_JsonStyledWriter() = default;

CKDX_JsonStyledWriter::~CKDX_JsonStyledWriter() = default;

std::string CKDX_JsonStyledWriter::write(const Json::Value& root) {
  return qv::detail::WriteJsonStyled(root, outputUtf8_);
}
