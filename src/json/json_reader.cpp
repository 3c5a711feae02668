// CKDX_JsonReader and CKDX_JsonCharReaderBuilder: JsonCpp's readers for UTF-8 or 936 text.
#include <iterator>
#include <memory>

#include "json/json_text.h"
#include "qvutils/code_page.h"
#include "qvutils/json.h"

namespace {

// Stands in for an empty or null range, so the JsonCpp readers get two valid equal pointers and
// not the caller's possibly null ones.
const char kEmpty[] = "";

// The UTF-8 text of a code page 936 document, NUL bytes (which comments may hold) kept.
std::string Cp936DocumentToUtf8(const std::string& document) {
  return qv::detail::ConvertAroundNuls(document, KDX_MultiByteToUtf8);
}

// A reader made by Json::CharReaderBuilder, fed the UTF-8 form of a code page 936 document.
class TwoEncodingCharReader final : public Json::CharReader {
 public:
  // Takes ownership of inner. The duplicate-name setting is kept here as well, because names can
  // become equal only after inner has finished, when they are turned back into code page 936.
  TwoEncodingCharReader(std::unique_ptr<Json::CharReader> inner, bool rejectDupKeys)
      : inner_(std::move(inner)), rejectDupKeys_(rejectDupKeys) {}

  bool parse(const char* beginDoc, const char* endDoc, Json::Value* root,
             Json::String* errs) override {
    Json::Value scratch;
    // The conversion below needs a tree to work on even when the caller passes no root.
    Json::Value* target = root ? root : &scratch;
    std::string copy;
    if (beginDoc && endDoc > beginDoc) copy.assign(beginDoc, endDoc);
    documentIsUtf8_ = KDX_IsUtf8(copy);
    if (documentIsUtf8_) {
      if (copy.empty()) return inner_->parse(kEmpty, kEmpty, target, errs);
      return inner_->parse(beginDoc, endDoc, target, errs);
    }
    // Held in a member because the value offsets set by inner count bytes of this UTF-8 text, not
    // of the caller's 936 bytes; LineAndColumn needs the same text.
    document_ = Cp936DocumentToUtf8(copy);
    const char* begin = document_.c_str();
    bool ok = inner_->parse(begin, begin + document_.size(), target, errs);
    // Runs after a failed parse too, so a partly filled tree also ends up in code page 936.
    qv::detail::DuplicateName duplicate = qv::detail::DecodedStringsToCp936(*target);
    if (duplicate.found && rejectDupKeys_) {
      ok = false;
      if (errs) {
        *errs += "* " + qv::detail::LineAndColumn(document_, duplicate.offset) + "\n";
        *errs += "  Duplicate key: '" + duplicate.name + "'\n";
      }
    }
    return ok;
  }

 private:
  std::unique_ptr<Json::CharReader> inner_;
  std::string document_;  // the UTF-8 text of the last code page 936 document
  bool rejectDupKeys_;
  bool documentIsUtf8_ = true;
};

}  // namespace

CKDX_JsonReader::CKDX_JsonReader() = default;

CKDX_JsonReader::CKDX_JsonReader(const Json::Features& features) : reader_(features) {}

// Parses a UTF-8 range as it stands and any other range through a UTF-8 copy, whose decoded
// strings then go back to code page 936.
bool CKDX_JsonReader::parse(const char* beginDoc, const char* endDoc, Json::Value& root,
                            bool collectComments) {
  std::string copy;
  if (beginDoc && endDoc > beginDoc) copy.assign(beginDoc, endDoc);
  documentIsUtf8_ = KDX_IsUtf8(copy);
  if (documentIsUtf8_) {
    if (copy.empty()) return reader_.parse(kEmpty, kEmpty, root, collectComments);
    // Passes the caller's own range, not the local copy: Json::Reader keeps pointers into it for
    // error messages, so the buffer must outlive those queries.
    return reader_.parse(beginDoc, endDoc, root, collectComments);
  }
  // The reader keeps its own copy of the converted text, which its error positions refer to.
  bool ok = reader_.parse(Cp936DocumentToUtf8(copy), root, collectComments);
  // The reported duplicate is not used here: of two names that become equal the member later in
  // the text wins, and the parse result stands.
  qv::detail::DecodedStringsToCp936(root);
  return ok;
}

bool CKDX_JsonReader::parse(const std::string& document, Json::Value& root, bool collectComments) {
  documentIsUtf8_ = KDX_IsUtf8(document);
  if (documentIsUtf8_) return reader_.parse(document, root, collectComments);
  bool ok = reader_.parse(Cp936DocumentToUtf8(document), root, collectComments);
  qv::detail::DecodedStringsToCp936(root);
  return ok;
}

// Reads the stream to its end first, since the encoding is judged on the whole document.
bool CKDX_JsonReader::parse(std::istream& is, Json::Value& root, bool collectComments) {
  std::string document(std::istreambuf_iterator<char>(is), {});
  return parse(document, root, collectComments);
}

std::string CKDX_JsonReader::getFormattedErrorMessages() const {
  return reader_.getFormattedErrorMessages();
}

std::string CKDX_JsonReader::getFormatedErrorMessages() const {
  return reader_.getFormattedErrorMessages();
}

// The offsets in value must come from the last parse. For a code page 936 document they count
// bytes of the converted text.
bool CKDX_JsonReader::pushError(const Json::Value& value, const std::string& message) {
  return reader_.pushError(value, message);
}

bool CKDX_JsonReader::pushError(const Json::Value& value, const std::string& message,
                                const Json::Value& extra) {
  return reader_.pushError(value, message, extra);
}

std::vector<CKDX_JsonReader::StructuredError> CKDX_JsonReader::getStructuredErrors() const {
  return reader_.getStructuredErrors();
}

bool CKDX_JsonReader::good() const { return reader_.good(); }

CKDX_JsonCharReaderBuilder::CKDX_JsonCharReaderBuilder() = default;

CKDX_JsonCharReaderBuilder::~CKDX_JsonCharReaderBuilder() = default;

// The caller owns the returned reader. Settings are read at this moment, so later changes to the
// builder do not reach a reader already made.
Json::CharReader* CKDX_JsonCharReaderBuilder::newCharReader() const {
  std::unique_ptr<Json::CharReader> inner(Json::CharReaderBuilder::newCharReader());
  bool rejectDupKeys = settings_["rejectDupKeys"].asBool();
  return new TwoEncodingCharReader(std::move(inner), rejectDupKeys);
}
