// Tests of the two-encoding JSON readers and writers; JsonCpp's own writers are the layout oracle.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qvutils/code_page.h"
#include "qvutils/json.h"
#include "support/temp_dir.h"

namespace {

using qvtest::Hex;

// Runs documents and values in code page 936 and UTF-8 through the CKDX_Json readers and writers
// and compares bytes, error positions and layout. Reader tests pass a document through one helper
// in four forms, and each string must come back in the document's own encoding. Writer tests build
// values from literals, parsed text or a seeded generator. A reader decides the encoding anew for
// each document, but a writer that has met 936 text stays in 936, so most comparisons use a new
// writer. JsonCpp's own classes supply the expected layout and messages.
const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";        // 中文 in code page 936
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8

// The ways a document reaches a reader: the three Json::Reader forms and the builder's reader.
enum class Form { kRange, kString, kStream, kBuilder };
// The reader tests loop over this array, so a new form has to be added here as well as in the
// switch in Read.
const Form kForms[] = {Form::kRange, Form::kString, Form::kStream, Form::kBuilder};

struct ReadResult {
  bool ok = false;
  Json::Value root;
  std::string errors;
  // Stays true for the builder form, which has no way to report the encoding. Tests must not check
  // it there.
  bool documentIsUtf8 = true;
};

// Makes a new reader for each call, so no errors or encoding carry over from an earlier document.
// The first three forms share the code after the switch, which collects messages and encoding from
// the reader.
ReadResult Read(Form form, const std::string& document) {
  ReadResult r;
  CKDX_JsonReader reader;
  switch (form) {
    case Form::kRange:
      r.ok = reader.parse(document.data(), document.data() + document.size(), r.root);
      break;
    case Form::kString: r.ok = reader.parse(document, r.root); break;
    case Form::kStream: {
      std::istringstream in(document);
      r.ok = reader.parse(in, r.root);
      break;
    }
    case Form::kBuilder: {
      CKDX_JsonCharReaderBuilder builder;
      std::istringstream in(document);
      r.ok = Json::parseFromStream(builder, in, &r.root, &r.errors);
      // Returns early because parseFromStream has already filled in the errors. The code below
      // would overwrite them with those of a reader that parsed nothing.
      return r;
    }
  }
  r.errors = reader.getFormattedErrorMessages();
  r.documentIsUtf8 = reader.documentIsUtf8();
  return r;
}

TEST(JsonReader, ReadsEitherEncodingAndKeepsIt) {
  struct Case {
    const char* why;
    std::string document;
    std::string member;    // name of the member to look at
    std::string expected;  // its string value
    bool utf8;
  } cases[] = {
      {"code page 936 document", "\x7B\x22\x61\x22\x3A\x22\xD6\xD0\xCE\xC4\x22\x7D", "a",
       "\xD6\xD0\xCE\xC4", false},
      {"UTF-8 document", "{\"a\":\"" + kUtf8ZhongWen + "\"}", "a", kUtf8ZhongWen, true},
      {"escape in a UTF-8 document", "{\"a\":\"\\u4e2d\",\"b\":\"" + kUtf8ZhongWen + "\"}", "a",
       "\xE4\xB8\xAD", true},
      {"escape in a 936 document", "{\"a\":\"\\u4e2d\",\"b\":\"" + kGbkZhongWen + "\"}", "a",
       "\xD6\xD0", false},
      {"surrogate pair in a 936 document has no 936 form",
       "{\"a\":\"x\\ud83d\\ude00y\",\"b\":\"" + kGbkZhongWen + "\"}", "a", "x?y", false},
      {"\\u0000 ends a string of a 936 document",
       "{\"a\":\"ab\\u0000cd\",\"b\":\"" + kGbkZhongWen + "\"}", "a", "ab", false},
      {"\\u0000 stays in a string of a UTF-8 document", "{\"a\":\"ab\\u0000cd\"}", "a",
       std::string("ab\0cd", 5), true},
      {"936 bytes that form UTF-8 are read as UTF-8", "{\"a\":\"\xC1\xAA\xCD\xA8\"}", "a",
       "\xC1\xAA\xCD\xA8", true},
      {"936 member name", "{\"\xD6\xD0\":\"\xCE\xC4\"}", "\xD6\xD0", "\xCE\xC4", false},
      {"ASCII document", "{\"a\":\"plain\"}", "a", "plain", true},
  };
  for (const Case& c : cases) {
    for (Form form : kForms) {
      SCOPED_TRACE(std::string(c.why) + ", form " + std::to_string(static_cast<int>(form)));
      ReadResult r = Read(form, c.document);
      ASSERT_TRUE(r.ok) << r.errors;
      ASSERT_TRUE(r.root.isMember(c.member)) << r.root.toStyledString();
      // Compared as hex so that a failure prints readable bytes whatever the encoding.
      EXPECT_EQ(Hex(r.root[c.member].asString()), Hex(c.expected));
      if (form != Form::kBuilder) {
        EXPECT_EQ(r.documentIsUtf8, c.utf8);
      }
    }
  }
}

TEST(JsonReader, NestedStringsAndNamesOfA936DocumentStayIn936) {
  // Places 936 text in an array element, in a nested member name and in a string below that name,
  // so a conversion that stopped at the top level would fail.
  const std::string document = "{\"list\":[\"\xD6\xD0\",{\"\xCE\xC4\":[\"\xD6\xD0\xCE\xC4\",1]}],"
                               "\"n\":2.5,\"t\":true,\"z\":null}";
  for (Form form : kForms) {
    SCOPED_TRACE(static_cast<int>(form));
    ReadResult r = Read(form, document);
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.root["list"][0].asString(), "\xD6\xD0");
    EXPECT_EQ(r.root["list"][1]["\xCE\xC4"][0].asString(), kGbkZhongWen);
    EXPECT_EQ(r.root["list"][1]["\xCE\xC4"][1].asInt(), 1);
    EXPECT_EQ(r.root["n"].asDouble(), 2.5);
    EXPECT_TRUE(r.root["t"].asBool());
    EXPECT_TRUE(r.root["z"].isNull());
    EXPECT_EQ(r.root.getMemberNames(), (std::vector<std::string>{"list", "n", "t", "z"}));
  }
}

// Errors and offsets of a converted document are those of JsonCpp on its UTF-8 text.
TEST(JsonReader, PositionsOfA936DocumentCountTheUtf8Text) {
  // The column tells which text was counted. On the second line the 2 follows a quote, the
  // character, a quote and a blank: column 1 + 3 + 1 + 1 + 1 = 7 with three UTF-8 bytes, but 6
  // with two 936 bytes.
  const std::string gbk = "{\"\xD6\xD0\":1,\n\"\xCE\xC4\" 2}";
  const std::string utf8 = KDX_MultiByteToUtf8(gbk);
  // Makes sure the conversion changed the text. Otherwise the comparison with JsonCpp below would
  // prove nothing.
  ASSERT_NE(utf8, gbk);

  CKDX_JsonReader reader;
  Json::Value root;
  EXPECT_FALSE(reader.parse(gbk, root));
  EXPECT_FALSE(reader.good());
  Json::Reader oracle;
  Json::Value oracleRoot;
  EXPECT_FALSE(oracle.parse(utf8, oracleRoot));
  EXPECT_EQ(reader.getFormattedErrorMessages(), oracle.getFormattedErrorMessages());
  EXPECT_NE(reader.getFormattedErrorMessages().find("Line 2, Column 7"), std::string::npos)
      << reader.getFormattedErrorMessages();
  std::vector<CKDX_JsonReader::StructuredError> errors = reader.getStructuredErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].offset_start, oracle.getStructuredErrors()[0].offset_start);
  EXPECT_EQ(errors[0].message, oracle.getStructuredErrors()[0].message);

  // The builder's reader takes a separate route, so its error position is checked as well.
  CKDX_JsonCharReaderBuilder builder;
  std::istringstream in(gbk);
  std::string builderErrors;
  EXPECT_FALSE(Json::parseFromStream(builder, in, &root, &builderErrors));
  EXPECT_NE(builderErrors.find("Line 2, Column 7"), std::string::npos) << builderErrors;

  // Offsets of values count UTF-8 bytes: "中" takes three of them.
  const std::string good = "{\"a\":\"\xD6\xD0\",\"b\":7}";
  // In the UTF-8 text the value 7 stands at offset 15 and ends at 16; in the 936 bytes it would
  // stand at 14. The same reader has just failed on another document, so this also shows that it
  // can be used again.
  ASSERT_TRUE(reader.parse(good, root)) << reader.getFormattedErrorMessages();
  EXPECT_EQ(root["b"].getOffsetStart(), 15);
  EXPECT_EQ(root["b"].getOffsetLimit(), 16);
}

// Errors a caller adds after a parse, as with Json::Reader: at a value's offsets in the last
// document (the UTF-8 text of a converted one), refused beyond its end.
TEST(JsonReader, PushedErrorsReadLikeJsonReadersOwn) {
  const std::string document = "{\"a\":\"\xD6\xD0\",\n\"b\":[1,2]}";
  CKDX_JsonReader reader;
  Json::Reader oracle;
  Json::Value root, oracleRoot;
  ASSERT_TRUE(reader.parse(document, root));
  ASSERT_TRUE(oracle.parse(KDX_MultiByteToUtf8(document), oracleRoot));
  EXPECT_TRUE(reader.pushError(root["b"], "b is wrong"));
  EXPECT_TRUE(oracle.pushError(oracleRoot["b"], "b is wrong"));
  // The third argument names a second value whose position is added to the message.
  EXPECT_TRUE(reader.pushError(root["b"][1], "two", root["a"]));
  EXPECT_TRUE(oracle.pushError(oracleRoot["b"][1], "two", oracleRoot["a"]));
  // The parse succeeded, but a pushed error makes the reader count as failed.
  EXPECT_FALSE(reader.good());
  EXPECT_EQ(reader.getFormattedErrorMessages(), oracle.getFormattedErrorMessages());
  EXPECT_NE(reader.getFormattedErrorMessages().find("Line 2, Column 5"), std::string::npos)
      << reader.getFormattedErrorMessages();
  // Both spellings of the method must return the same text.
  EXPECT_EQ(reader.getFormatedErrorMessages(), reader.getFormattedErrorMessages());

  // The converted document has 22 bytes, so offset 100 lies past its end. Such a value is refused
  // both as the place of the error and as the extra position, and the count stays at the two
  // errors pushed before.
  Json::Value beyond(1);
  beyond.setOffsetStart(100);
  beyond.setOffsetLimit(101);
  EXPECT_FALSE(reader.pushError(beyond, "outside"));
  EXPECT_FALSE(reader.pushError(root["b"], "outside", beyond));
  EXPECT_EQ(reader.getStructuredErrors().size(), 2u);
}

TEST(JsonReader, CommentsOfA936DocumentAreHeldInUtf8AndReaderIsReusable) {
  const std::string gbk = "// \xD6\xD0\n{\"a\":\"\xCE\xC4\"}";
  CKDX_JsonReader reader;
  Json::Value root;
  ASSERT_TRUE(reader.parse(gbk, root, true));
  EXPECT_FALSE(reader.documentIsUtf8());
  // Comments are held in UTF-8 even though the strings of the same document stay in 936. The
  // styled writer has to convert them back when it writes 936.
  EXPECT_EQ(Hex(root.getComment(Json::commentBefore)), Hex("// \xE4\xB8\xAD"));
  EXPECT_EQ(root["a"].asString(), "\xCE\xC4");

  // The same reader now gets a UTF-8 document, and the encoding it reports must change with it.
  ASSERT_TRUE(reader.parse("{\"a\":\"" + kUtf8ZhongWen + "\"}", root));
  EXPECT_TRUE(reader.documentIsUtf8());
  EXPECT_EQ(root["a"].asString(), kUtf8ZhongWen);

  Json::Features strict = Json::Features::strictMode();
  // Uses a bare string as the root, which strict features forbid. The refusal must apply to a
  // converted document too.
  CKDX_JsonReader strictReader(strict);
  EXPECT_FALSE(strictReader.parse("\"\xD6\xD0\"", root));
  EXPECT_NE(strictReader.getFormattedErrorMessages().find("either an array or an object"),
            std::string::npos);
}

TEST(JsonReader, BuilderSettingsApplyAndNamesThatMeetIn936Collide) {
  // Both names become "?" in code page 936: the later member wins, or strict reading refuses it.
  const std::string document = "{\"x\":\"\xD6\xD0\",\"\\ud83d\\ude00\":1,\"?\":2}";
  CKDX_JsonCharReaderBuilder lax;
  Json::Value root;
  std::string errors;
  std::istringstream in(document);
  ASSERT_TRUE(Json::parseFromStream(lax, in, &root, &errors)) << errors;
  // Three names in the text leave two members, x and the merged "?". The member x holds 936 text,
  // which makes the whole document 936.
  EXPECT_EQ(root.size(), 2u);
  EXPECT_EQ(root["?"].asInt(), 2);

  CKDX_JsonCharReaderBuilder strict;
  // In UTF-8 the two names differ, so JsonCpp's own duplicate check would see no clash. The error
  // has to come from comparing the names after their conversion.
  Json::CharReaderBuilder::strictMode(&strict.settings_);
  std::istringstream again(document);
  EXPECT_FALSE(Json::parseFromStream(strict, again, &root, &errors));
  EXPECT_NE(errors.find("Duplicate key: '?'"), std::string::npos) << errors;

  // Strict settings also refuse text after the root and, below, a root that is neither array nor
  // object.
  std::istringstream extra("{\"a\":\"\xD6\xD0\"} x");
  EXPECT_FALSE(Json::parseFromStream(strict, extra, &root, &errors));
  std::istringstream scalar("\"\xD6\xD0\"");
  EXPECT_FALSE(Json::parseFromStream(strict, scalar, &root, &errors));

  // newCharReader hands ownership to the caller, so the pointer goes straight into a unique_ptr.
  std::unique_ptr<Json::CharReader> reader(lax.newCharReader());
  const char doc[] = "{\"a\":\"\xD6\xD0\"}";
  // Null is accepted for both the root and the errors when the caller wants only the verdict. The
  // end pointer leaves out the literal's closing NUL, and the next call shows that an empty range
  // fails.
  EXPECT_TRUE(reader->parse(doc, doc + sizeof doc - 1, nullptr, nullptr));
  EXPECT_FALSE(reader->parse(doc, doc, &root, &errors));
}

// Builds an object from name and value pairs. JsonCpp orders members by name, so expected texts
// must list them in that order, and a repeated name keeps its last value.
Json::Value Object(std::initializer_list<std::pair<std::string, Json::Value>> members) {
  Json::Value v(Json::objectValue);
  for (const auto& m : members) v[m.first] = m.second;
  return v;
}

TEST(JsonWriter, CompactOutputFollowsItsStrings) {
  // One string that is not UTF-8 turns the whole text into 936, including strings that come before
  // it: with a in UTF-8 and b in 936, both are written as D6 D0. A character without a 936 form
  // becomes "?". Control characters are escaped, while 7F and bytes above it are written as they
  // are.
  struct Case {
    const char* why;
    Json::Value value;
    std::string expected;
    bool utf8;
  } cases[] = {
      {"936 string", Object({{"a", "\xD6\xD0\xCE\xC4"}}),
       "\x7B\x22\x61\x22\x3A\x22\xD6\xD0\xCE\xC4\x22\x7D", false},
      {"UTF-8 string", Object({{"a", kUtf8ZhongWen}}), "{\"a\":\"" + kUtf8ZhongWen + "\"}", true},
      {"UTF-8 then 936: all 936", Object({{"a", "\xE4\xB8\xAD"}, {"b", "\xD6\xD0"}}),
       "\x7B\x22\x61\x22\x3A\x22\xD6\xD0\x22\x2C\x22\x62\x22\x3A\x22\xD6\xD0\x22\x7D", false},
      {"936 then UTF-8: all 936", Object({{"a", "\xD6\xD0"}, {"b", "\xE4\xB8\xAD"}}),
       "\x7B\x22\x61\x22\x3A\x22\xD6\xD0\x22\x2C\x22\x62\x22\x3A\x22\xD6\xD0\x22\x7D", false},
      {"936 member name", Object({{"\xD6\xD0", 1}}), "{\"\xD6\xD0\":1}", false},
      {"character without a 936 form", Object({{"a", "\xF0\x9F\x98\x80"}, {"b", "\xD6\xD0"}}),
       "{\"a\":\"?\",\"b\":\"\xD6\xD0\"}", false},
      {"escapes; high bytes kept", Object({{"a", std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f\0z", 13)},
                                           {"b", "\xC3\xA9"}}),
       "{\"a\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000z\",\"b\":\"\xC3\xA9\"}", true},
      {"escapes in 936 output", Object({{"a", "\t\xD6\xD0\x01"}}), "{\"a\":\"\\t\xD6\xD0\\u0001\"}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new writer for each case, since one that has met 936 text would affect the cases after it.
    CKDX_JsonFastWriter writer;
    EXPECT_EQ(Hex(writer.write(c.value)), Hex(c.expected));
    EXPECT_EQ(writer.outputUtf8(), c.utf8);
    CKDX_JsonStyledWriter styled;
    std::string text = styled.write(c.value);
    EXPECT_EQ(styled.outputUtf8(), c.utf8);
    ASSERT_FALSE(text.empty());
    // The styled text ends with a line feed; the compact text has none.
    EXPECT_EQ(text.back(), '\n');
    // Both layouts read back to the same value.
    CKDX_JsonReader reader;
    Json::Value back;
    ASSERT_TRUE(reader.parse(text, back)) << reader.getFormattedErrorMessages();
    // Compares compact texts and not values, because strings written as 936 come back as 936 and
    // may differ in bytes from the input. With a in UTF-8 and b in 936, both come back as D6 D0.
    EXPECT_EQ(CKDX_JsonFastWriter().write(back), c.expected);
  }
}

TEST(JsonWriter, AStringIs936WhenIts936TextFollowsANul) {
  using std::string_literals::operator""s;
  // The 936 character 91 5C ends in the byte of '\\'. Taken for UTF-8 because the bytes before
  // its NUL are, the string would be written raw with that byte escaped as a backslash of its
  // own, and the text would not read back.
  Json::Value root(Json::arrayValue);
  root.append("\x02\0\x91\x5c\\"s);
  const std::string compact = CKDX_JsonFastWriter().write(root);
  // The NUL becomes an escape, the pair 91 5C stays whole, and only the separate backslash after
  // it is doubled.
  EXPECT_EQ(Hex(compact), Hex("[\"\\u0002\\u0000\x91\x5c\\\\\"]"s));
  EXPECT_TRUE(CKDX_JsonReader().parse(compact, root));
  EXPECT_TRUE(CKDX_JsonReader().parse(CKDX_JsonStyledWriter().write(root), root));
}

TEST(JsonWriter, WriterThatMet936KeepsWriting936) {
  CKDX_JsonFastWriter fast;
  EXPECT_EQ(fast.write(Object({{"a", "\xD6\xD0"}})), "{\"a\":\"\xD6\xD0\"}");
  // The value is pure UTF-8, but the writer is still in 936 from the line before, so E4 B8 AD
  // comes out as D6 D0.
  EXPECT_EQ(Hex(fast.write(Object({{"a", "\xE4\xB8\xAD"}}))), Hex("{\"a\":\"\xD6\xD0\"}"));
  EXPECT_FALSE(fast.outputUtf8());

  CKDX_JsonStyledWriter styled;
  EXPECT_EQ(styled.write(Json::Value("\xD6\xD0")), "\"\xD6\xD0\"\n");
  EXPECT_EQ(Hex(styled.write(Json::Value("\xE4\xB8\xAD"))), Hex("\"\xD6\xD0\"\n"));

  // Without strings the state makes no difference.
  Json::Value plain = Object({{"n", Json::Value(Json::arrayValue)}, {"x", 2.5}, {"y", true}});
  plain["n"].append(1);
  plain["n"].append(Json::Value());
  EXPECT_EQ(fast.write(plain), CKDX_JsonFastWriter().write(plain));
  EXPECT_EQ(styled.write(plain), CKDX_JsonStyledWriter().write(plain));
}

TEST(JsonWriter, StyledOutputOfA936DocumentConvertsItsComments) {
  CKDX_JsonReader reader;
  Json::Value root;
  // The last argument asks the reader to keep comments. One stands before the root and one on the
  // line of a member, which the styled writer places differently.
  ASSERT_TRUE(reader.parse("// \xD6\xD0\n{\"a\":\"\xCE\xC4\" // \xCE\xC4\n}", root, true));
  std::string text = CKDX_JsonStyledWriter().write(root);
  // The comment before the root is preceded by a line feed, which is part of the layout.
  EXPECT_EQ(Hex(text), Hex("\n// \xD6\xD0\n{\n   \"a\" : \"\xCE\xC4\" // \xCE\xC4\n}\n"));
}

TEST(JsonWriter, NulBytesInCommentsSurviveTheStyledWriterAndTheReader) {
  // JsonCpp keeps a comment's bytes past a NUL; the styled layout may not stop there, whether
  // the writer stays in UTF-8 or has met code page 936 text, nor may a 936 document's reading.
  using std::string_literals::operator""s;
  struct Case {
    const char* reason;
    std::string document;
    std::string styled;
  } cases[] = {
      {"UTF-8 document", "// \x11\0\0\0\0\0\0\0c\n{\"a\":2}"s,
       "\n// \x11\0\0\0\0\0\0\0c\n{\n   \"a\" : 2\n}\n"s},
      {"writer meets 936 text", "// \x11\0\0\0\0\0\0\0c\n{\"a\":\"\xD6\xD0\"}"s,
       "\n// \x11\0\0\0\0\0\0\0c\n{\n   \"a\" : \"\xD6\xD0\"\n}\n"s},
      {"936 document", "{\"a\":\"\xD6\xD0\" // x\0\xCE\xC4\n}"s,
       "{\n   \"a\" : \"\xD6\xD0\" // x\0\xCE\xC4\n}\n"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    CKDX_JsonReader reader;
    Json::Value root;
    ASSERT_TRUE(reader.parse(c.document, root, true));
    EXPECT_EQ(Hex(CKDX_JsonStyledWriter().write(root)), Hex(c.styled));
    // What the styled writer wrote reads back to the same layout.
    Json::Value again;
    // Reads the expected text itself and not the writer's output, so the check does not depend on
    // the one before it.
    ASSERT_TRUE(CKDX_JsonReader().parse(c.styled, again, true));
    EXPECT_EQ(Hex(CKDX_JsonStyledWriter().write(again)), Hex(c.styled));
  }
  // The layout of the first case is JsonCpp's own.
  Json::Reader oracle;
  // The first case is free of 936 text, so JsonCpp can read and write it without conversion and
  // confirm the expected layout.
  Json::Value oracleRoot;
  ASSERT_TRUE(oracle.parse(cases[0].document, oracleRoot, true));
  EXPECT_EQ(Hex(Json::StyledWriter().write(oracleRoot)), Hex(cases[0].styled));
}

// Random ASCII documents, comments included, for the layout comparison with JsonCpp's writers.
class RandomValues {
 public:
  // A fixed seed gives the same values on each run with the same standard library. The
  // distribution's algorithm is left to the implementation, so another library may give different
  // values.
  explicit RandomValues(unsigned seed) : rng_(seed) {}

  // Draws one value and, for containers, calls itself for the children. Beyond depth 3 only the
  // six scalar kinds can be drawn, so nesting stops at depth 4. Comments are drawn last and put on
  // the finished value.
  Json::Value Make(int depth) {
    Json::Value v;
    switch (Pick(depth > 3 ? 6 : 9)) {
      case 0: break;
      case 1: v = static_cast<Json::Int64>(Pick(2000000) - 1000000); break;
      // The largest result is 99 * 92233720368547758 = 9131138316486228042, close to the top of
      // the signed 64-bit range but within it.
      case 2: v = static_cast<Json::UInt64>(Pick(100) * 92233720368547758ull); break;
      // Sixty-fourths are exact in binary, so the printed digits do not depend on how a double was
      // rounded. The largest is 99999 / 64 = 1562.484375.
      case 3: v = (Pick(200000) - 100000) / 64.0; break;
      case 4: v = Pick(2) == 1; break;
      case 5: v = Text(Pick(4) == 0 ? 30 : 8); break;
      case 6:
      case 7: {
        v = Json::Value(Json::arrayValue);
        // About one array in five gets 20 to 31 elements, on both sides of the 24 and 25 element
        // lists in the layout test. The others have at most four and may be empty.
        int n = Pick(5) == 0 ? 20 + Pick(12) : Pick(5);
        for (int i = 0; i < n; ++i) v.append(Make(depth + 1));
        break;
      }
      default: {
        v = Json::Value(Json::objectValue);
        // Names may be empty or repeat, and a repeated name replaces the earlier member, so the
        // object can end up smaller than n.
        for (int i = 0, n = Pick(5); i < n; ++i) v[Text(6)] = Make(depth + 1);
      }
    }
    if (Pick(6) == 0) v.setComment(std::string("// before ") + Text(5), Json::commentBefore);
    if (Pick(6) == 0) v.setComment(std::string("/* same */"), Json::commentAfterOnSameLine);
    // Uses the same slot as the first comment above and replaces it when both are drawn, giving a
    // comment of two lines.
    if (Pick(10) == 0) v.setComment(std::string("// one\n// two"), Json::commentBefore);
    if (depth == 0 && Pick(3) == 0) v.setComment(std::string("// after"), Json::commentAfter);
    return v;
  }

 private:
  // Returns 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Makes a string of 0 to maxLength characters, including ones that need escapes. They must stay
  // ASCII, since a 936 string would switch the encoding and the result could no longer be compared
  // with JsonCpp. The last Pick leaves out the closing NUL of kChars.
  std::string Text(int maxLength) {
    static const char kChars[] = "abcXYZ019 _-\"\\/\t\n\x01\x1f\x7f";
    std::string s;
    for (int i = 0, n = Pick(maxLength + 1); i < n; ++i) s += kChars[Pick(sizeof kChars - 1)];
    return s;
  }

  // The values all draw from this one engine, so an added or removed Pick changes the values that
  // follow it.
  std::mt19937 rng_;
};

TEST(JsonWriter, LayoutMatchesJsonCppWritersOnAsciiDocuments) {
  // Fixed documents for known layout edges come first, then the random ones, so a small index in a
  // failure message points to the list below.
  std::vector<Json::Value> values;
  CKDX_JsonReader reader;
  for (const char* text : {
           "null", "0", "-7", "1.5", "1e+300", "true", "\"\"", "[]", "{}", "[[]]", "[{}]",
           "[1,2,3]", "{\"a\":[],\"b\":{},\"c\":[1,{\"d\":null}]}",
           "[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]",
           "[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"]",  // 74 and 73 wide
           "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]",
           "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]",
           "// lead\n{\"a\" : [1, // one\n 2], /* b */ \"b\": {\"c\":\"d\" /* same */}}\n// tail\n",
           "[1, /* mid */ 2]", "{\"k\":\"v\"} // after root",
       }) {
    Json::Value v;
    ASSERT_TRUE(reader.parse(text, v, true)) << text;
    values.push_back(v);
  }
  RandomValues random(20240611);
  for (int i = 0; i < 300; ++i) values.push_back(random.Make(0));

  for (size_t i = 0; i < values.size(); ++i) {
    const Json::Value& v = values[i];
    Json::StyledWriter styledOracle;
    std::string expectedStyled = styledOracle.write(v);
    // Prints the index and JsonCpp's styled text with a failure, which is enough to find the
    // random value again.
    SCOPED_TRACE("value " + std::to_string(i) + ":\n" + expectedStyled);
    EXPECT_EQ(CKDX_JsonStyledWriter().write(v), expectedStyled);

    Json::FastWriter fastOracle;
    // JsonCpp's fast writer ends its text with a line feed by default and CKDX_JsonFastWriter does
    // not, so it is turned off before comparing.
    fastOracle.omitEndingLineFeed();
    EXPECT_EQ(CKDX_JsonFastWriter().write(v), fastOracle.write(v));

    Json::FastWriter yamlOracle;
    yamlOracle.omitEndingLineFeed();
    yamlOracle.enableYAMLCompatibility();
    yamlOracle.dropNullPlaceholders();
    // A separate writer keeps these options out of the plain comparison above. The ending line
    // feed is already absent by default, and asking for that again must change nothing.
    CKDX_JsonFastWriter yaml;
    yaml.enableYAMLCompatibility();
    yaml.dropNullPlaceholders();
    yaml.omitEndingLineFeed();
    EXPECT_EQ(yaml.write(v), yamlOracle.write(v));
  }
}

}  // namespace
