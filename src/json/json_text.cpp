// JSON text in UTF-8 or code page 936: quoting, the two writer layouts and the reading conversion.
#include "json/json_text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "qvutils/code_page.h"

namespace qv::detail {
namespace {

// True when the bytes hold a NUL or a byte of 0x80 and above, i.e. a conversion could change them.
bool MayChangeInConversion(const char* text, size_t size) {
  // Bytes 0x01 to 0x7F on their own mean the same in UTF-8 and code page 936. A 936 trail byte may
  // lie below 0x80, but its lead byte does not, so such text is still detected.
  for (size_t i = 0; i < size; ++i) {
    // Where plain char is signed, a byte such as 0xC4 would be negative and fail the comparison
    // with 0x80.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0 || c >= 0x80) return true;
  }
  return false;
}

// Text of a value that is neither an array nor an object.
std::string ScalarText(const Json::Value& value, bool& utf8) {
  switch (value.type()) {
    // The widest integer type keeps 64-bit values whole.
    case Json::intValue: return Json::valueToString(value.asLargestInt());
    case Json::uintValue: return Json::valueToString(value.asLargestUInt());
    case Json::realValue: return Json::valueToString(value.asDouble());
    case Json::booleanValue: return Json::valueToString(value.asBool());
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value.getString(&begin, &end)) return std::string();
      return RenderJsonString(begin, static_cast<size_t>(end - begin), utf8);
    }
    default: return "null";
  }
}

// Expects the whole document in UTF-8, as RenderJsonString delivers its strings even when it has
// cleared the flag. A cleared flag means the caller's strings were not all UTF-8, so the finished
// text is turned into code page 936 in one go.
std::string FinishDocument(std::string document, bool utf8) {
  return utf8 ? document : ConvertAroundNuls(document, KDX_Utf8ToMultiByte);
}

void WriteCompactValue(const Json::Value& value, bool yaml, bool dropNull, bool& utf8,
                       std::string& out) {
  switch (value.type()) {
    case Json::nullValue:
      // Dropping a null leaves out only the word; commas and names stay. With dropNull, [null,1]
      // becomes [,1] and {"a":null} becomes {"a":}.
      if (!dropNull) out += "null";
      break;
    case Json::arrayValue: {
      out += '[';
      for (Json::ArrayIndex i = 0, n = value.size(); i < n; ++i) {
        if (i > 0) out += ',';
        WriteCompactValue(value[i], yaml, dropNull, utf8, out);
      }
      out += ']';
      break;
    }
    case Json::objectValue: {
      out += '{';
      // JsonCpp iterates members in name order, so the output does not follow the order of
      // insertion.
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it != value.begin()) out += ',';
        std::string name = it.name();
        out += RenderJsonString(name.data(), name.size(), utf8);
        out += yaml ? ": " : ":";
        WriteCompactValue(*it, yaml, dropNull, utf8, out);
      }
      out += '}';
      break;
    }
    default: out += ScalarText(value, utf8); break;
  }
}

// The indented layout: three blanks per level, members as "name" : value, an array of plain values
// (no comments, no non-empty containers) on one line while it stays shorter than the margin.
class StyledLayout {
 public:
  // Keeps a reference to the caller's flag, which string rendering may clear during Write; the
  // caller reads it afterwards to choose the final encoding.
  explicit StyledLayout(bool& utf8) : utf8_(utf8) {}

  // Meant for one call per object, since the collected text is moved out at the end.
  std::string Write(const Json::Value& root) {
    CommentBefore(root);
    WriteValue(root);
    CommentsAfter(root);
    out_ += '\n';
    return std::move(out_);
  }

 private:
  static constexpr size_t kIndentSize = 3;
  static constexpr size_t kRightMargin = 74;

  static bool HasComment(const Json::Value& value) {
    return value.hasComment(Json::commentBefore) ||
           value.hasComment(Json::commentAfterOnSameLine) ||
           value.hasComment(Json::commentAfter);
  }

  static bool IsFilledContainer(const Json::Value& value) {
    return (value.isArray() || value.isObject()) && !value.empty();
  }

  // Starts a new line at the current indent unless the text already ends in a blank.
  void Indent() {
    if (!out_.empty()) {
      char last = out_.back();
      // A trailing blank means the line is already indented or a member name with " : " was just
      // written. A nested "{" or "[" therefore stays on that line.
      if (last == ' ') return;
      if (last != '\n') out_ += '\n';
    }
    out_ += indent_;
  }

  void Line(const std::string& text) {
    Indent();
    out_ += text;
  }

  void CommentBefore(const Json::Value& value) {
    if (!value.hasComment(Json::commentBefore)) return;
    // Together with the line break added by Indent or already present, this sets the comment apart
    // from what precedes it.
    out_ += '\n';
    Indent();
    std::string comment = value.getComment(Json::commentBefore);
    for (size_t i = 0; i < comment.size(); ++i) {
      out_ += comment[i];
      // Only continuation lines that begin with a slash are indented, as in a run of // comments.
      // Inner lines of a block comment are copied with their own spacing.
      if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/') Indent();
    }
    out_ += '\n';
  }

  void CommentsAfter(const Json::Value& value) {
    // Callers write the separating comma before calling this; after a // comment the comma would
    // be part of the comment.
    if (value.hasComment(Json::commentAfterOnSameLine)) {
      out_ += ' ';
      out_ += value.getComment(Json::commentAfterOnSameLine);
    }
    if (value.hasComment(Json::commentAfter)) {
      out_ += '\n';
      out_ += value.getComment(Json::commentAfter);
      out_ += '\n';
    }
  }

  void WriteValue(const Json::Value& value) {
    if (value.isObject()) {
      Object(value);
    } else if (value.isArray()) {
      Array(value);
    } else {
      out_ += ScalarText(value, utf8_);
    }
  }

  // Writes one member per line. At the root, {"a":1} gives "{", then three blanks and "a" : 1,
  // then "}" on its own line.
  void Object(const Json::Value& value) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    Line("{");
    indent_.append(kIndentSize, ' ');
    for (auto it = value.begin(); it != value.end();) {
      const Json::Value& member = *it;
      std::string name = it.name();
      CommentBefore(member);
      Line(RenderJsonString(name.data(), name.size(), utf8_));
      out_ += " : ";
      WriteValue(member);
      // The iterator moves on here to learn whether a comma is due. The reference member stays
      // valid for the comment that follows.
      if (++it != value.end()) out_ += ',';
      CommentsAfter(member);
    }
    indent_.resize(indent_.size() - kIndentSize);
    Line("}");
  }

  // Text of an array element that may share a line: a plain value or an empty container.
  std::string FlatText(const Json::Value& value) {
    // A container that reaches this point is empty, because Array renders flat texts only after
    // ruling out filled ones.
    if (value.isArray()) return "[]";
    if (value.isObject()) return "{}";
    return ScalarText(value, utf8_);
  }

  void Array(const Json::Value& value) {
    Json::ArrayIndex size = value.size();
    if (size == 0) {
      out_ += "[]";
      return;
    }
    // A quick test before rendering anything: 25 elements give 75 and go to separate lines at
    // once. With 24 the exact length decides, and even one-character elements then need 4 + 46 +
    // 24 = 74, which is no longer below the margin.
    bool multiline = size * 3 >= kRightMargin;
    for (Json::ArrayIndex i = 0; i < size && !multiline; ++i) {
      multiline = IsFilledContainer(value[i]);
    }
    // Stays empty when the element count or a filled container has already forced several lines;
    // the loop at the end uses that to choose between the two ways of writing.
    std::vector<std::string> texts;
    if (!multiline) {
      size_t lineLength = 4 + (size - 1) * 2;  // "[ ", ", " between elements, " ]"
      texts.reserve(size);
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        // The loop goes on after finding a comment, since the multi-line form below needs a text
        // for each element.
        if (HasComment(value[i])) multiline = true;
        texts.push_back(FlatText(value[i]));
        lineLength += texts.back().size();
      }
      if (!multiline && lineLength < kRightMargin) {
        out_ += "[ ";
        for (Json::ArrayIndex i = 0; i < size; ++i) {
          if (i > 0) out_ += ", ";
          out_ += texts[i];
        }
        out_ += " ]";
        return;
      }
    }
    Line("[");
    indent_.append(kIndentSize, ' ');
    for (Json::ArrayIndex i = 0; i < size; ++i) {
      const Json::Value& element = value[i];
      CommentBefore(element);
      if (texts.empty()) {
        // A plain value does not indent itself. A filled container calls Indent again, finds the
        // trailing blank and adds nothing.
        Indent();
        WriteValue(element);
      } else {
        Line(texts[i]);
      }
      if (i + 1 < size) out_ += ',';
      CommentsAfter(element);
    }
    indent_.resize(indent_.size() - kIndentSize);
    Line("]");
  }

  bool& utf8_;
  std::string out_;
  std::string indent_;
};

// Converts the decoded UTF-8 strings and member names below value to code page 936, children
// before their parent. Values without NUL or high bytes are left untouched.
void ConvertDecoded(Json::Value& value, DuplicateName& duplicate) {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end) &&
          MayChangeInConversion(begin, static_cast<size_t>(end - begin))) {
        Json::Value converted(KDX_Utf8ToMultiByte(std::string(begin, end)));
        value.swapPayload(converted);  // keeps the value's comments and offsets
      }
      break;
    }
    case Json::arrayValue:
      for (Json::ArrayIndex i = 0, n = value.size(); i < n; ++i) {
        ConvertDecoded(value[i], duplicate);
      }
      break;
    case Json::objectValue: {
      // A member's name is its key and cannot be changed in place, so the object is rebuilt, but
      // only when at least one name could change.
      bool renamed = false;
      for (auto it = value.begin(); it != value.end(); ++it) {
        ConvertDecoded(*it, duplicate);
        std::string name = it.name();
        renamed = renamed || MayChangeInConversion(name.data(), name.size());
      }
      if (!renamed) break;
      Json::Value rebuilt(Json::objectValue);
      for (auto it = value.begin(); it != value.end(); ++it) {
        std::string name = it.name();
        if (MayChangeInConversion(name.data(), name.size())) name = KDX_Utf8ToMultiByte(name);
        // Must be asked before the next line, because operator[] creates a missing member.
        bool taken = rebuilt.isMember(name);
        Json::Value& slot = rebuilt[name];
        if (taken) {
          // Only the first clash is recorded, with the offset of whichever of the two values
          // starts later in the document.
          if (!duplicate.found) {
            duplicate.found = true;
            duplicate.name = name;
            duplicate.offset = std::max(slot.getOffsetStart(), it->getOffsetStart());
          }
          // Iteration follows the UTF-8 name order, so the member met second may stand earlier in
          // the text. If slot starts at 20 and this one at 5, slot is kept; the other way round it
          // is replaced.
          if (it->getOffsetStart() < slot.getOffsetStart()) continue;  // the later member wins
        }
        slot = std::move(*it);
      }
      // The object's own offsets stay in place, and a rebuild of its parent may still compare
      // them.
      value.swapPayload(rebuilt);
      break;
    }
    default: break;
  }
}

}  // namespace

// Calls convert for each stretch between NUL bytes and puts the NULs back, so convert never sees
// one. "A", NUL, "B" leads to two calls; empty text, or the end after a final NUL, leads to a call
// with an empty string.
std::string ConvertAroundNuls(const std::string& text, std::string (*convert)(const std::string&)) {
  std::string out;
  out.reserve(text.size());
  for (size_t start = 0;;) {
    const size_t nul = text.find('\0', start);
    out += convert(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) return out;
    out += '\0';
    start = nul + 1;
  }
}

// True only when each stretch between NUL bytes passes KDX_IsUtf8 by itself.
bool IsUtf8AroundNuls(const std::string& text) {
  if (text.find('\0') == std::string::npos) return KDX_IsUtf8(text);
  for (size_t start = 0;;) {
    const size_t nul = text.find('\0', start);
    if (!KDX_IsUtf8(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start)))
      return false;
    if (nul == std::string::npos) return true;
    start = nul + 1;
  }
}

// Expects UTF-8 or plain ASCII. In code page 936 the second byte of a character may be 0x5C, the
// backslash, and escaping it would break the character. Bytes from 0x20 up, other than the quote
// and the backslash, are copied unchanged.
std::string QuoteJson(const char* text, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size + 2);
  out += '"';
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string RenderJsonString(const char* text, size_t size, bool& utf8) {
  if (!MayChangeInConversion(text, size)) return QuoteJson(text, size);  // ASCII passes both ways
  std::string copy(text, size);
  // The test runs only while the flag is set, so one string that is not UTF-8 clears it for the
  // rest of the document. Later strings with NUL or high bytes then go through the 936 conversion,
  // whatever their bytes look like. Strings already written were valid UTF-8, so the document
  // stays uniform.
  if (utf8) utf8 = IsUtf8AroundNuls(copy);
  if (utf8) return QuoteJson(copy.data(), copy.size());
  std::string converted = ConvertAroundNuls(copy, KDX_MultiByteToUtf8);
  return QuoteJson(converted.data(), converted.size());
}

// The flag is in and out: after the call it tells whether the returned text is UTF-8 or code page
// 936. No line break is added at the end.
std::string WriteJsonCompact(const Json::Value& root, bool yaml, bool dropNull, bool& utf8) {
  std::string out;
  WriteCompactValue(root, yaml, dropNull, utf8, out);
  return FinishDocument(std::move(out), utf8);
}

std::string WriteJsonStyled(const Json::Value& root, bool& utf8) {
  // Must finish before the next statement, which relies on the flag's final value.
  std::string out = StyledLayout(utf8).Write(root);
  return FinishDocument(std::move(out), utf8);
}

// Expects the strings in root to be UTF-8, as after parsing converted text. Since children come
// first, a clash inside a nested object is reported ahead of one in the object around it.
DuplicateName DecodedStringsToCp936(Json::Value& root) {
  DuplicateName duplicate;
  ConvertDecoded(root, duplicate);
  return duplicate;
}

std::string LineAndColumn(const std::string& text, ptrdiff_t offset) {
  size_t end = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), text.size());
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\r') {
      // Skips the line feed of a CR LF pair so that the pair counts as one line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      lineStart = i + 1;
    } else if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "Line " + std::to_string(line) + ", Column " + std::to_string(end - lineStart + 1);
}

}  // namespace qv::detail
