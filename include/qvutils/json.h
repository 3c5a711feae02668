// JSON layer: encoding-aware reading and writing, the result envelope and typed value getters.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include <json/json.h>

#include "qvutils/export.h"

// Narrow JSON text is UTF-8 or code page 936, told apart by KDX_IsUtf8. The readers here accept a
// document in either encoding and hand back its strings and member names in the encoding the
// document had; the writers produce UTF-8 when every string and member name they write is UTF-8,
// and code page 936 throughout otherwise. Writers escape the quote, the backslash and the control
// bytes below 0x20, and leave bytes of 0x80 and above unchanged (never \u escapes). Grammar, value
// model, error texts, comments and number formats are JsonCpp's. Use these classes, not
// Json::FastWriter, Json::StyledWriter, toStyledString or the stream writers, for text that may
// hold code page 936. One object must not be used by two threads at once.

// The Json::Reader interface with the two-encoding rule. A document that fails the UTF-8 test is
// converted to UTF-8 and parsed from the converted copy, so positions in error messages and value
// offsets then count bytes of that UTF-8 text, and collected comments are UTF-8; decoded strings
// and member names (\u escapes included) come back in code page 936. A \u0000 escape ends a decoded
// string of such a document. A reader may be reused; each parse decides afresh.
class QVUTILS_API CKDX_JsonReader {
 public:
  using StructuredError = Json::Reader::StructuredError;

  // Allows all of JsonCpp's reading features, like Json::Reader().
  CKDX_JsonReader();
  // Allows the given feature set, like Json::Reader(features).
  CKDX_JsonReader(const Json::Features& features);

  bool parse(const std::string& document, Json::Value& root, bool collectComments = true);
  bool parse(const char* beginDoc, const char* endDoc, Json::Value& root,
             bool collectComments = true);
  // Reads the whole stream, then parses it.
  bool parse(std::istream& is, Json::Value& root, bool collectComments = true);

  std::string getFormattedErrorMessages() const;
  // The old spelling of getFormattedErrorMessages, kept as Json::Reader keeps it.
  std::string getFormatedErrorMessages() const;
  std::vector<StructuredError> getStructuredErrors() const;
  // Adds an error at the offsets of value (and extra) in the last document parsed (its UTF-8
  // text when it was code page 936); false when an offset lies beyond that document.
  bool pushError(const Json::Value& value, const std::string& message);
  bool pushError(const Json::Value& value, const std::string& message, const Json::Value& extra);
  // True when the last parse reported no error.
  bool good() const;

  // True until the first parse, then whether the last document passed the UTF-8 test.
  bool documentIsUtf8() const { return documentIsUtf8_; }

 private:
  Json::Reader reader_;
  bool documentIsUtf8_ = true;
};

// A Json::CharReaderBuilder (same settings) whose readers follow the two-encoding rule of
// CKDX_JsonReader, so Json::parseFromStream(builder, ...) reads either encoding. With
// "rejectDupKeys" set, two member names of one object that only became equal in code page 936
// are reported as a duplicate key as well.
class QVUTILS_API CKDX_JsonCharReaderBuilder : public Json::CharReaderBuilder {
 public:
  CKDX_JsonCharReaderBuilder();
  ~CKDX_JsonCharReaderBuilder() override;
  // The caller deletes the reader.
  Json::CharReader* newCharReader() const override;
};

// Compact writer: no blanks, members in name order, never a final line feed. Once the object has
// written a string that is not UTF-8, every later write converts all its strings and its whole
// output to code page 936 (outputUtf8() stays false); construct one writer per document.
class QVUTILS_API CKDX_JsonFastWriter : public Json::Writer {
 public:
  CKDX_JsonFastWriter();
  ~CKDX_JsonFastWriter() override;

  // Writes ": " instead of ":" between a member name and its value.
  void enableYAMLCompatibility();
  // Writes nothing for a null value instead of "null".
  void dropNullPlaceholders();
  // Kept for the Json::FastWriter interface: the final line feed is always left out.
  void omitEndingLineFeed();

  std::string write(const Json::Value& root) override;

  // True while every string this writer has written was UTF-8, i.e. its output is UTF-8.
  bool outputUtf8() const { return outputUtf8_; }

 private:
  bool yamlCompatibilityEnabled_ = false;
  bool dropNullPlaceholders_ = false;
  bool outputUtf8_ = true;
};

// Indented writer laid out like Json::StyledWriter (three-blank indent, short arrays of plain
// values on one line, comments, a final line feed), with the encoding rule of CKDX_JsonFastWriter.
class QVUTILS_API CKDX_JsonStyledWriter : public Json::Writer {
 public:
  CKDX_JsonStyledWriter();
  ~CKDX_JsonStyledWriter() override;

  std::string write(const Json::Value& root) override;

  // True while every string this writer has written was UTF-8, i.e. its output is UTF-8.
  bool outputUtf8() const { return outputUtf8_; }

 private:
  bool outputUtf8_ = true;
};

// Result envelope: sets "errorCode" (the code) and "errorMsg" (its message in the current
// language, UTF-8 when utf8 is true, else code page 936) in root, writes root compactly with
// CKDX_JsonFastWriter and, when result is not null, stores a new BSTR of that text in *result
// (null when out of memory; the old pointer is not freed; the caller frees it with
// SysFreeString). The text is decoded by the encoding it was written in. Then the code becomes
// the last error (0 included) and, when writeLog is true, the masked text is logged at debug
// level. root must be null or an object: any other value throws Json::LogicError before anything
// is changed. The two shorter forms supply utf8 false and writeLog true.
QVUTILS_API void KDX_ResFormart(Json::Value& root, long code, wchar_t** result,
                                std::string funcName);
QVUTILS_API void KDX_ResFormart(Json::Value& root, long code, wchar_t** result,
                                std::string funcName, bool utf8);
QVUTILS_API void KDX_ResFormart(Json::Value& root, long code, wchar_t** result,
                                std::string funcName, bool utf8, bool writeLog);

// Typed getters: set out to def, then take the value when it is usable. Each returns 0 when a
// value was taken and 10001 when def stands; none throws, logs or sets the last error.
// String: a non-empty string value, bytes unchanged (numbers are not turned into text).
QVUTILS_API long KDX_GetJsonValue(Json::Value value, std::string& out, const std::string& def);
// Wide: a non-empty string value, decoded as UTF-8 or code page 936 by KDX_Utf8ToWideChar.
QVUTILS_API long KDX_GetJsonValue(Json::Value value, std::wstring& out, const std::wstring& def);
// Int: a number for which isInt() holds, else a non-empty string read like strtol (leading
// blanks, sign, decimal digits up to the first other byte; no digits give 0) and saturated to the
// int range.
QVUTILS_API long KDX_GetJsonValue(Json::Value value, int& out, int def);
// Float: any number, else a non-empty string read like strtod; finite values beyond the float
// range saturate to the largest float of that sign.
QVUTILS_API long KDX_GetJsonValue(Json::Value value, float& out, float def);
