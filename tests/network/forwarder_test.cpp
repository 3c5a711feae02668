// Tests of the request forwarder over a recording runner: reading the description, the gateway
// step, the answer envelope byte for byte and the masked failure log line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/forwarder.h"
#include "qvutils/byte_text.h"
#include "qvutils/code_page.h"
#include "qvutils/http.h"
#include "qvutils/json.h"
#include "qvutils/result_code.h"
#include "support/private_install.h"
#include "support/temp_dir.h"

namespace {

using std::string_literals::operator""s;

// A runner that records its calls and answers with a fixed result.
struct Recorder {
  std::vector<qv::ForwardCall> calls;
  int code = 0;
  std::string text, headers, body;

  qv::RequestRunner Runner() {
    return [this](const qv::ForwardCall& call, QVReqResult& result) {
      calls.push_back(call);
      result.code = code;
      result.text = text;
      result.headers = headers;
      result.body = body;
      return code;
    };
  }
};

long Forward(const std::string& in, std::string& out, Recorder& recorder,
             const _init_Info_s* info = nullptr) {
  return qv::ServerForward(in.data(), in.size(), out, info, recorder.Runner());
}

std::vector<std::string> HeadLines(const std::string& headerJson) {
  Json::Value root;
  CKDX_JsonReader reader;
  EXPECT_TRUE(reader.parse(headerJson, root)) << headerJson;
  std::vector<std::string> lines;
  for (const Json::Value& line : root["httpHead"]) lines.push_back(line.asString());
  return lines;
}

TEST(Forwarder, ReadsTheRequestDescription) {
  struct Case {
    std::string json;
    int funcType, contentType, requestType;
  } cases[] = {
      {R"({"funcType":"get","contentType":"Application/JSON","requestType":"upload"})", 0, 8, 2},
      {R"({"funcType":"DELETE","contentType":"text/html","requestType":"Download"})", 1, 1, 3},
      {R"({"funcType":"Put","contentType":"multipart/form-data","requestType":"x"})", 2, 10, 1},
      {R"({"contentType":"application/json; charset=utf-8"})", 1, 0, 1},
      {R"(/* comments are allowed */ {"funcType":"GET "})", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Recorder recorder;
    std::string out;
    EXPECT_EQ(Forward(c.json, out, recorder), 0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].funcType, c.funcType);
    EXPECT_EQ(recorder.calls[0].contentType, c.contentType);
    EXPECT_EQ(recorder.calls[0].requestType, c.requestType);
  }

  Recorder recorder;
  std::string out;
  Forward(R"({"funcName":12,"param":true,"header":null,"filePath":"/tmp/a b","fileForm":"f"})", out,
          recorder);
  ASSERT_EQ(recorder.calls.size(), 1u);
  const qv::ForwardCall& call = recorder.calls[0];
  EXPECT_EQ(call.url, "12");
  EXPECT_EQ(call.param, "true");
  EXPECT_EQ(call.header, "");
  EXPECT_EQ(call.filePath, "/tmp/a b");
  EXPECT_EQ(call.fileForm, "f");
  EXPECT_EQ(call.authMode, "");
}

TEST(Forwarder, RefusesBadDescriptionsWithoutARequest) {
  const std::string message = KDX_GetErrorMsg(10001, true);
  std::string deep(100000, '[');
  struct Case {
    std::string in;
    std::string funcName;
    const char* why;
  } cases[] = {
      {"", "", "no input"},
      {"[1,2]", "", "an array"},
      {"42", "", "a number"},
      {"{\"funcName\":", "", "cut short"},
      {deep, "", "nested beyond the reader's stack limit"},
      {R"({"funcName":"/a","header":{"httpHead":[]}})", "/a", "an object in a text member"},
      {R"({"funcName":"/a","param":[1]})", "/a", "an array in a text member"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Recorder recorder;
    std::string out = "old";
    EXPECT_EQ(Forward(c.in, out, recorder), 10001);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(out, "{\"errorCode\":10001,\"errorMsg\":\"" + message + "\",\"funcName\":\"" +
                       c.funcName + "\",\"responseHeader\":\"\",\"result\":\"\"}");
  }
  Recorder recorder;
  std::string out;
  EXPECT_EQ(qv::ServerForward(nullptr, 5, out, nullptr, recorder.Runner()), 10001);
  EXPECT_EQ(KDX_ServerForword(nullptr, 0, out, nullptr), 10001);
}

TEST(Forwarder, WritesTheAnswerEnvelopeInTheEncodingOfItsStrings) {
  const std::string ok = KDX_GetErrorMsg(0, true);
  struct Case {
    std::string in;
    int code;
    std::string text, headers, body;
    std::string out;
    const char* why;
  } cases[] = {
      {R"({"funcName":"http://h/\u62a5"})", 0, "", "HTTP/1.1 200 OK\r\n", "{\"a\":\"\xe6\x8a\xa5\"}",
       "{\"errorCode\":0,\"errorMsg\":\"" + ok +
           "\",\"funcName\":\"http://h/\xe6\x8a\xa5\",\"responseHeader\":\"HTTP/1.1 200 OK\\r\\n\","
           "\"result\":\"{\\\"a\\\":\\\"\xe6\x8a\xa5\\\"}\"}",
       "UTF-8 body"},
      {"{\"funcName\":\"http://h/a\"}", 0, "", "X-Name: \xb1\xa8\r\n", "\xb8\xe6",
       "{\"errorCode\":0,\"errorMsg\":\"" + ok +
           "\",\"funcName\":\"http://h/a\",\"responseHeader\":\"X-Name: "
           "\xe6\x8a\xa5\\r\\n\",\"result\":\"\xe5\x91\x8a\"}",
       "code page 936 headers and body come back as UTF-8"},
      {"{\"funcName\":\"http://h/\xb1\xa8\"}", 0, "", "X-Name: \xe6\x8a\xa5\r\n", "\xb8\xe6",
       "{\"errorCode\":0,\"errorMsg\":\"" + KDX_Utf8ToMultiByte(ok) +
           "\",\"funcName\":\"http://h/\xb1\xa8\",\"responseHeader\":\"X-Name: "
           "\xb1\xa8\\r\\n\",\"result\":\"\xb8\xe6\"}",
       "a code page 936 funcName makes the whole answer code page 936"},
      {R"({"funcName":"/f","ctrlOption":"2"})", 0, "", "", "\x00\xff\x80"s,
       "{\"errorCode\":0,\"errorMsg\":\"" + ok +
           "\",\"funcName\":\"/f\",\"responseHeader\":\"\",\"result\":\"AP+A\"}",
       "ctrlOption 2 as a number text: Base64 body"},
      {R"({"funcName":"/f"})", 404, "not found ?", "", "not found \xf0\x9f\x98\x80",
       "{\"errorCode\":404,\"errorMsg\":\"not found \xf0\x9f\x98\x80\",\"funcName\":\"/f\","
       "\"responseHeader\":\"\",\"result\":\"not found \xf0\x9f\x98\x80\"}",
       "a status outside the catalogue carries the body, without a lossy round trip"},
      {R"({"funcName":"/f"})", 6, "\xc1\xac\xbd\xd3 6", "", "",
       "{\"errorCode\":6,\"errorMsg\":\"\xe8\xbf\x9e\xe6\x8e\xa5 6\",\"funcName\":\"/f\","
       "\"responseHeader\":\"\",\"result\":\"\"}",
       "a libcurl code outside the catalogue carries its message text"},
      {R"({"funcName":"/f"})", 18, "\xc1\xac\xbd\xd3 18", "", "part of a bo",
       "{\"errorCode\":18,\"errorMsg\":\"\xe8\xbf\x9e\xe6\x8e\xa5 18\",\"funcName\":\"/f\","
       "\"responseHeader\":\"\",\"result\":\"part of a bo\"}",
       "a libcurl failure after part of the body keeps its message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Recorder recorder;
    recorder.code = c.code;
    recorder.text = c.text;
    recorder.headers = c.headers;
    recorder.body = c.body;
    std::string out;
    EXPECT_EQ(Forward(c.in, out, recorder), c.code);
    EXPECT_EQ(out, c.out) << qvtest::Hex(out);
  }
}

TEST(Forwarder, GatewayStepCompletesAndSignsForEachCase) {
  qvtest::PrivateInstall profile;
  ASSERT_TRUE(profile.PutUserFile(
      "[Quillet]\npublicServer=cfg.example\npublicPort=9443\nappId=cfgApp\nappSecret=cfgSecret\n"));
  _init_Info_s info;
  info.appId = "infoApp";
  info.appSecret = "s3cret";
  info.server = "gw.example";
  info.port = 8080;
  const std::string withAppId = R"({"httpHead":["X-Zavro-Open-App-Id:callerApp","X-Extra: 1"]})";
  struct Case {
    const char* why;
    const _init_Info_s* info;
    int ctrlOption;
    std::string funcName, header;
    std::string url;     // URL the request goes to
    std::string appId;   // "" when the header stays the caller's
    std::string path;    // the signed part of the URL
    std::string secret;
    std::vector<std::string> extra;  // caller lines after the signature set
  } cases[] = {
      {"info, no app id: signed from info", &info, 1, "/api/sign", "",
       "http://gw.example:8080/api/sign", "infoApp", "/api/sign", "s3cret", {}},
      {"info, raw header line dropped", &info, 1, "/api/sign", "X-Raw: 1",
       "http://gw.example:8080/api/sign", "infoApp", "/api/sign", "s3cret", {}},
      {"info, caller app id: signed from configuration", &info, 1, "/api/sign", withAppId,
       "http://gw.example:8080/api/sign", "cfgApp", "/api/sign", "cfgSecret",
       {"X-Extra: 1"}},  // the configured server is not in the URL: its path is signed
      {"no info, caller app id: signed from configuration", nullptr, 1,
       "https://cfg.example:9443/v1?q=1", withAppId, "https://cfg.example:9443/v1?q=1", "cfgApp",
       "/v1?q=1", "cfgSecret", {"X-Extra: 1"}},
      {"absolute URL in capitals is not completed", &info, 1, "HTTP://gw.example:8080/x", "",
       "HTTP://gw.example:8080/x", "infoApp", "/x", "s3cret", {}},
      {"ctrlOption 0 without app id: untouched", &info, 0, "/api/sign", "X-Raw: 1", "/api/sign",
       "", "", "", {}},
      {"null info: untouched", nullptr, 1, "/api/sign", "", "/api/sign", "", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Json::Value in(Json::objectValue);
    in["funcName"] = c.funcName;
    in["header"] = c.header;
    in["ctrlOption"] = c.ctrlOption;
    CKDX_JsonFastWriter writer;
    Recorder recorder;
    std::string out;
    ASSERT_EQ(Forward(writer.write(in), out, recorder, c.info), 0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const qv::ForwardCall& call = recorder.calls[0];
    EXPECT_EQ(call.url, c.url);
    Json::Value answer;
    CKDX_JsonReader reader;
    ASSERT_TRUE(reader.parse(out, answer));
    EXPECT_EQ(answer["funcName"].asString(), c.url);  // the completed URL
    if (c.appId.empty()) {
      EXPECT_EQ(call.header, c.header);
      EXPECT_EQ(call.authMode, "");
      continue;
    }
    EXPECT_EQ(call.authMode, "Signature");
    std::vector<std::string> lines = HeadLines(call.header);
    ASSERT_EQ(lines.size(), 7 + c.extra.size());
    EXPECT_EQ(lines[2], "X-Zavro-Open-Ca-Signature:" +
                            CKDXHttp::GetSignatureData(HTTP_POST, "", c.secret, c.path,
                                                       "application/json", "application/json",
                                                       ""));
    EXPECT_EQ(lines[4], "X-Zavro-Open-App-Id:" + c.appId);
    EXPECT_EQ(lines[5], "Content-Type:application/json");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), c.extra);
  }
}

TEST(Forwarder, FailureLineIsMaskedAndHoldsNoSecret) {
  qvtest::PrivateInstall profile;
  Recorder recorder;
  recorder.code = 500;
  recorder.body = R"({"token":"SECRET-B1","idNo":"110101199003071234"})";
  recorder.text = recorder.body;
  recorder.headers = "HTTP/1.1 500 Oops\r\nSet-Cookie: sid=SECRET-H1\r\nX-Access-Token: SECRET-H2\r\n";
  _init_Info_s info;
  info.appSecret = "SECRET-I1";
  info.server = "127.0.0.1";
  info.port = 1;
  const std::string in =
      R"({"funcName":"http://alice:SECRET-U2@127.0.0.1:1/api/x?password=SECRET-U1&a=1","ctrlOption":1,)"
      R"("param":"{\"password\":\"SECRET-P1\",\"user\":\"u\"}",)"
      R"("header":"{\"httpHead\":[\"Authorization: Bearer SECRET-A1\",\"X-Signature: SECRET-A2\"]}"})";
  std::string out;
  EXPECT_EQ(Forward(in, out, recorder, &info), 500);

  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  size_t line = log.find("strRes:");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find("KDX_ServerForword"), std::string::npos);
  EXPECT_NE(log.find("\"user\\\":\\\"u"), std::string::npos) << "harmless values stay readable";
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  EXPECT_EQ(log.find("19900307"), std::string::npos) << log;
}

TEST(Forwarder, FailureLineOfAnUnreadableDescriptionMasksItsHeader) {
  qvtest::PrivateInstall profile;
  Recorder recorder;
  const std::string in = R"({"header":"Authorization: Bearer SECRET-A1","param":"password=SECRET-P1")";
  std::string out;
  EXPECT_EQ(Forward(in, out, recorder), 10001);
  std::string log = qvtest::ReadFile(profile.temp() + "/qv_gov.log");
  EXPECT_NE(log.find("strRes:"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

TEST(ForwarderMasking, MasksCredentialHeaderValues) {
  EXPECT_EQ(qv::MaskHeaderLines("Authorization: Bearer x\r\nAccept: */*\r\nset-cookie:a=b\n"
                                "X-My-Token : t\nX-Zavro-Open-Ca-Signature:abc\nCookie"),
            "Authorization:*********\r\nAccept: */*\r\nset-cookie:***\nX-My-Token :**\n"
            "X-Zavro-Open-Ca-Signature:***\nCookie");
}

}  // namespace
