// End-to-end tests of the forwarder against a local HTTP server: the signed request as received,
// and the answer envelope byte for byte in UTF-8 and in code page 936.
#include <string>

#include <gtest/gtest.h>

#include "network/peers.h"
#include "qvutils/code_page.h"
#include "qvutils/forwarder.h"
#include "qvutils/json.h"
#include "qvutils/result_code.h"
#include "support/private_install.h"

namespace {

// The JSON string literal of text, as the compact writer writes it.
std::string JsonString(const std::string& text) {
  CKDX_JsonFastWriter writer;
  return writer.write(Json::Value(text));
}

// The responseHeader member of an answer (it holds the server's Date line, so tests take it from
// the answer and check its start).
std::string ResponseHeader(const std::string& answer) {
  Json::Value root;
  CKDX_JsonReader reader;
  EXPECT_TRUE(reader.parse(answer, root)) << answer;
  return root["responseHeader"].asString();
}

TEST(ForwarderServer, SignsForTheGatewayAndAnswersInUtf8) {
  qvtest::PrivateInstall profile;
  qvtest::TestServer server;
  server.Handle("/api/sign", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"r\":\"\xe6\x8a\xa5\"}", "application/json");
  });
  server.Start();
  _init_Info_s info;
  info.appId = "app";
  info.appSecret = "s3cret";
  info.server = "127.0.0.1";
  info.port = server.port();
  const std::string in =
      "{\"funcName\":\"/api/sign\",\"param\":\"{\\\"n\\\":\\\"\xe5\x91\x8a\\\"}\","
      "\"contentType\":\"application/json\",\"ctrlOption\":1}";
  std::string out;
  ASSERT_EQ(KDX_ServerForword(in.data(), in.size(), out, &info), 0) << out;

  qvtest::RecordedRequest request = server.LastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/sign");
  EXPECT_EQ(request.body, "{\"n\":\"\xe5\x91\x8a\"}");
  EXPECT_EQ(request.Header("X-Zavro-Open-Ca-Signature"),
            "DjOjr9sdtb9f5egZZ5cSlf9w7iGGDs1MrGRwyciynck=");
  EXPECT_EQ(request.Header("X-Zavro-Open-App-Id"), "app");
  EXPECT_EQ(request.Header("Accept"), "application/json");

  std::string headers = ResponseHeader(out);
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
  EXPECT_EQ(out, "{\"errorCode\":0,\"errorMsg\":" + JsonString(KDX_GetErrorMsg(0, true)) +
                     ",\"funcName\":\"" + server.Url("/api/sign") +
                     "\",\"responseHeader\":" + JsonString(headers) +
                     ",\"result\":\"{\\\"r\\\":\\\"\xe6\x8a\xa5\\\"}\"}");
}

TEST(ForwarderServer, CodePage936DescriptionsGetTheirAnswerInTheirOwnEncoding) {
  qvtest::PrivateInstall profile;
  qvtest::TestServer server;
  server.Handle("/gbk", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("\xb8\xe6", "text/plain; charset=gbk");
  });
  server.Handle("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("\xb2\xbb\xb4\xe6\xd4\xda", "text/plain; charset=gbk");  // "not there"
  });
  server.Start();
  // The whole description is code page 936 text.
  std::string in = "{\"funcName\":\"" + server.Url("/gbk") +
                   "\",\"param\":\"{\\\"n\\\":\\\"\xb1\xa8\\\"}\",\"funcType\":\"put\"}";
  std::string out;
  ASSERT_EQ(KDX_ServerForword(in.data(), in.size(), out, nullptr), 0) << out;
  EXPECT_EQ(server.LastRequest().method, "PUT");
  EXPECT_EQ(server.LastRequest().body, "{\"n\":\"\xe6\x8a\xa5\"}");  // sent as UTF-8
  EXPECT_EQ(out, "{\"errorCode\":0,\"errorMsg\":" + JsonString(KDX_GetErrorMsg(0, true)) +
                     ",\"funcName\":\"" + server.Url("/gbk") + "\",\"responseHeader\":" +
                     JsonString(ResponseHeader(out)) + ",\"result\":\"\xe5\x91\x8a\"}");

  // A funcName in code page 936 comes back as it was read, and with it the whole answer.
  const std::string gbkUrl = server.Url("/gbk") + "?n=\xb1\xa8";
  in = "{\"funcName\":\"" + gbkUrl + "\",\"funcType\":\"GET\"}";
  ASSERT_EQ(KDX_ServerForword(in.data(), in.size(), out, nullptr), 0) << out;
  EXPECT_EQ(out, "{\"errorCode\":0,\"errorMsg\":" +
                     KDX_Utf8ToMultiByte(JsonString(KDX_GetErrorMsg(0, true))) +
                     ",\"funcName\":\"" + gbkUrl + "\",\"responseHeader\":" +
                     JsonString(ResponseHeader(out)) + ",\"result\":\"\xb8\xe6\"}")
      << out;

  in = "{\"funcName\":\"" + server.Url("/missing") + "\",\"funcType\":\"GET\"}";
  EXPECT_EQ(KDX_ServerForword(in.data(), in.size(), out, nullptr), 404);
  const std::string message = "\xe4\xb8\x8d\xe5\xad\x98\xe5\x9c\xa8";
  EXPECT_EQ(out, "{\"errorCode\":404,\"errorMsg\":\"" + message + "\",\"funcName\":\"" +
                     server.Url("/missing") + "\",\"responseHeader\":" +
                     JsonString(ResponseHeader(out)) + ",\"result\":\"" + message + "\"}");
}

}  // namespace
