// Multipart upload form: the planned parts, and the form as a local server parses it.
#include <gtest/gtest.h>

#include "network/peers.h"
#include "network/upload_form.h"
#include "qvutils/http.h"
#include "qvutils/result_code.h"
#include "support/private_install.h"

namespace {

using qv::network::FormPart;

// Turns a plan into one line per part, in plan order, so a single string comparison checks count,
// order and content together. A text part gives "token=t"; a file part gives
// "file=@/d/a.pdf;a.pdf", the path and then the file name.
std::string Describe(const std::vector<FormPart>& parts) {
  std::string text;
  for (const FormPart& part : parts) {
    text += part.name + (part.isFile ? "=@" + part.filePath + ";" + part.fileName : "=" + part.content) + "\n";
  }
  return text;
}

TEST(UploadFormPlan, PartsAndTheirOrder) {
  struct Case {
    const char* param;
    const char* expected;
  };
  // The order is the planner's, not the JSON's: saveToDisk precedes md5 in the second input but
  // follows it in the plan, and the empty doctype is dropped. With a res_file array the given path
  // acts as a folder and no "file" part is added, so an empty array plans nothing. A res_file that
  // is no array falls back to the single file.
  const Case cases[] = {
      {"{}", "file=@/d/a.pdf;a.pdf\n"},
      {"{\"doctype\":\"\",\"token\":\"t\",\"equipId\":\"e\",\"saveToDisk\":\"1\",\"md5\":\"m\"}",
       "token=t\nequipId=e\nmd5=m\nsaveToDisk=1\nfile=@/d/a.pdf;a.pdf\n"},
      {"{\"ps_file\":\"p\",\"res_file\":[\"x.png\",\"sub/y.png\"],\"filemd5\":\"f\"}",
       "filemd5=f\nres_file[0]=@/d/a.pdf/x.png;\nres_file[1]=@/d/a.pdf/sub/y.png;\nps_file=p\n"},
      {"{\"res_file\":[]}", ""},
      {"{\"res_file\":\"x.png\",\"ps_file\":\"p\"}", "ps_file=p\nfile=@/d/a.pdf;a.pdf\n"},
      {"{\"token\":5,\"extraParam\":{\"a\":1}}", "file=@/d/a.pdf;a.pdf\n"},  // not strings: empty
      {"[1,2]", "file=@/d/a.pdf;a.pdf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    std::vector<FormPart> parts;
    ASSERT_EQ(qv::network::PlanUploadForm(c.param, "/d/a.pdf", "file", &parts), 0);
    EXPECT_EQ(Describe(parts), c.expected);
  }
}

TEST(UploadFormPlan, RefusedParams) {
  // Backslashes are escaped twice, once for C++ and once for JSON, so the fourth entry reaches the
  // path check as a\..\b. The sixth has a good name first, which shows that one bad entry refuses
  // the whole list.
  const char* const params[] = {
      "",                                  // not JSON
      "{\"token\":",                       // cut short
      "{\"res_file\":[\"../up.png\"]}",    // climbs out of the folder
      "{\"res_file\":[\"a\\\\..\\\\b\"]}",  // the same with backslashes
      "{\"res_file\":[\"/etc/passwd\"]}",  // absolute
      "{\"res_file\":[\"ok.png\",\"\\\\abs\"]}",
      "{\"res_file\":[\"C:\\\\x\"]}",
  };
  for (const char* param : params) {
    SCOPED_TRACE(param);
    // Starting with one part lets the size check catch both a cleared vector and parts added
    // before the refusal.
    std::vector<FormPart> parts = {FormPart()};
    EXPECT_EQ(qv::network::PlanUploadForm(param, "/d", "file", &parts), 10009);
    EXPECT_EQ(parts.size(), 1u);  // untouched
  }
  // Deep nesting has to come back as an error code; a parser that recursed once per bracket could
  // run out of stack here.
  std::string deep(100000, '[');
  std::vector<FormPart> parts;
  EXPECT_EQ(qv::network::PlanUploadForm(deep, "/d", "file", &parts), 10009);
}

class MultipartTest : public ::testing::Test {
 protected:
  // The route is registered before the listening thread starts, so the route table is not changed
  // while requests are served.
  void SetUp() override {
    server_.Handle("/upload", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("stored", "text/plain");
    });
    server_.Start();
  }
  qvtest::PrivateInstall install_;
  CKDXHttp http_;
  // Declared last, so it is destroyed first: its thread has ended before the install folder goes
  // away.
  qvtest::TestServer server_;
};

TEST_F(MultipartTest, FileAndTextFieldsReachTheServer) {
  std::string file = install_ / "report.pdf";
  // Holds CRLFs, a line that looks like a boundary, control bytes and a NUL, 27 + 3000 + 1 + 3 =
  // 3031 bytes. A body handled as a C string would lose the final "end".
  std::string bytes = std::string("%PDF-1.4\r\n--boundary-like\r\n") + std::string(3000, '\x01') + '\0' + "end";
  qvtest::WriteFile(file, bytes);
  QVReqResult result;
  // A GET that names a file still goes out as a multipart POST.
  ASSERT_EQ(CKDXHttp::NetConnet(HTTP_GET, server_.Url("/upload"),
                                "{\"token\":\"tk\",\"doctype\":\"\",\"equipId\":\"\xd6\xd0\"}", "",
                                &result, nullptr, CONTENT_NONE, REQUEST_PLAIN, nullptr,
                                file.c_str(), "document", nullptr),
            0);
  EXPECT_EQ(result.text, "stored");
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.method, "POST");
  // rfind with position 0 is a prefix test; the boundary text after it is not fixed.
  EXPECT_EQ(request.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(request.files.count("document"), 1u);
  EXPECT_EQ(request.files.find("document")->second.filename, "report.pdf");
  // Comparing inside EXPECT_TRUE keeps a failure from printing the binary content.
  EXPECT_TRUE(request.files.find("document")->second.content == bytes);
  ASSERT_EQ(request.files.count("token"), 1u);
  EXPECT_EQ(request.files.find("token")->second.content, "tk");
  // These two bytes are not valid UTF-8, so the match shows they passed through JSON parsing and
  // sending without conversion.
  EXPECT_EQ(request.files.find("equipId")->second.content, "\xd6\xd0");  // the caller's bytes
  EXPECT_EQ(request.files.count("doctype"), 0u);
  // The three are document, token and equipId.
  EXPECT_EQ(request.files.size(), 3u);
}

// The path argument is the folder here, and each res_file name is joined to it. The text field
// ps_file travels in the same form.
TEST_F(MultipartTest, ResFileListSendsEachFileOfTheFolder) {
  qvtest::WriteFile(install_ / "x.png", "xx");
  qvtest::WriteFile(install_ / "y.png", "yyy");
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Post(server_.Url("/upload"), "{\"res_file\":[\"x.png\",\"y.png\"],\"ps_file\":\"p\"}",
                           "", &result, CONTENT_NONE, REQUEST_UPLOAD, nullptr, install_.path().c_str(), nullptr),
            0);
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.files.find("res_file[0]")->second.content, "xx");
  EXPECT_EQ(request.files.find("res_file[0]")->second.filename, "x.png");
  EXPECT_EQ(request.files.find("res_file[1]")->second.content, "yyy");
  EXPECT_EQ(request.files.find("ps_file")->second.content, "p");
  EXPECT_EQ(request.files.count("file"), 0u);
}

TEST_F(MultipartTest, BadFormsFailBeforeAnythingIsSent) {
  qvtest::WriteFile(install_ / "a.txt", "a");
  struct Case {
    const char* param;
    int code;
  };
  for (const Case& c : {Case{"", 10009}, Case{"{\"res_file\":[\"../a.txt\"]}", 10009}}) {
    SCOPED_TRACE(c.param);
    QVReqResult result;
    EXPECT_EQ(CKDXHttp::Post(server_.Url("/upload"), c.param, "", &result, CONTENT_NONE, REQUEST_PLAIN,
                             nullptr, (install_ / "a.txt").c_str(), ""),
              c.code);
    // The caller gets the message for the code in place of a server reply.
    EXPECT_EQ(result.text, KDX_GetErrorMsg(10009));
  }
  // Has to come before the missing-file request below, which gets past planning.
  EXPECT_TRUE(server_.Requests().empty());

  // A named file that cannot be read fails when libcurl sends it.
  QVReqResult missing;
  // "{}" plans without trouble because planning does not need the file to exist, so the result is
  // libcurl's own code instead of 10009.
  EXPECT_EQ(CKDXHttp::Post(server_.Url("/upload"), "{}", "", &missing, CONTENT_NONE, REQUEST_PLAIN,
                           nullptr, (install_ / "gone.txt").c_str(), nullptr),
            CURLE_READ_ERROR);
}

// With an empty path the field name is ignored and the parameter is sent as the raw body. "plain"
// is not JSON, so planning a form from it would have failed.
TEST_F(MultipartTest, EmptyFilePathIsNoFile) {
  QVReqResult result;
  ASSERT_EQ(CKDXHttp::Post(server_.Url("/upload"), "plain", "", &result, CONTENT_TEXT_PLAIN, REQUEST_PLAIN,
                           nullptr, "", "field"),
            0);
  qvtest::RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.body, "plain");
  EXPECT_EQ(request.Header("Content-Type"), "text/plain");
  EXPECT_TRUE(request.files.empty());
}

}  // namespace
