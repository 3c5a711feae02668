// Encoding rules behind the library's JSON readers and writers (UTF-8 or code page 936 text).
#pragma once

#include <cstddef>
#include <string>

#include <json/json.h>

namespace qv::detail {

// Applies a code-page conversion to each run of bytes between NULs and keeps the NULs: the
// converters stop at the first NUL, while the comments of a JSON text can hold NULs.
std::string ConvertAroundNuls(const std::string& text, std::string (*convert)(const std::string&));

// KDX_IsUtf8 over each run of bytes between NULs: true when every run is UTF-8. KDX_IsUtf8 itself
// decides by the bytes before the first NUL, which would let code page 936 text after a NUL pass
// for UTF-8 in a string that is being written.
bool IsUtf8AroundNuls(const std::string& text);

// Quotes bytes as a JSON string: the quote, the backslash, \b \f \n \r \t and the other bytes
// below 0x20 (as \u00xx) are escaped; every other byte, 0x80 and above included, is kept.
std::string QuoteJson(const char* text, size_t size);

// The writing rule for one string or member name: while utf8 is true it becomes the UTF-8 test
// of the text; when utf8 is (now) false the text is converted to UTF-8 before quoting.
std::string RenderJsonString(const char* text, size_t size, bool& utf8);

// Compact layout of JsonCpp's FastWriter without a final line feed; yaml writes ": " between name
// and value, dropNull writes nothing for null. The result is code page 936 when utf8 ends false.
std::string WriteJsonCompact(const Json::Value& root, bool yaml, bool dropNull, bool& utf8);
// Indented layout of JsonCpp's StyledWriter, final line feed included, with the same encoding
// rule as WriteJsonCompact.
std::string WriteJsonStyled(const Json::Value& root, bool& utf8);

// Two member names of one object that became the same name in code page 936.
struct DuplicateName {
  bool found = false;
  std::string name;        // the name in code page 936
  ptrdiff_t offset = 0;    // offset of the later member's value in the parsed text
};

// Converts every string value and member name of a value read from UTF-8 text (the converted
// copy of a code page 936 document) to code page 936, keeping comments and offsets. When names
// collide, the member that came later in the document wins and the first collision is reported.
DuplicateName DecodedStringsToCp936(Json::Value& root);

// "Line L, Column C" of a byte offset in text, counted like JsonCpp's reader counts them.
std::string LineAndColumn(const std::string& text, ptrdiff_t offset);

}  // namespace qv::detail
