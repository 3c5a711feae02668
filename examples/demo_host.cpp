// Demo host: a client program that loads libQVUtils.so and shows its families at work.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <httplib.h>
#include <json/json.h>

#include "QVUtils.h"

namespace {

// A private folder for the demo's files, removed at the end.
std::string MakeWorkFolder() {
  std::string base = KDX_GetSysTempPath();
  std::string folder = base + "qv_demo_" + KDX_LToStr(static_cast<long>(KDX_GetCurTime()));
  return KDX_MKDir(folder, true) ? folder + "/" : std::string();
}

}  // namespace

int main() {
  // Text: GBK to UTF-8 and back.
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // two Chinese characters in code page 936
  std::string utf8 = KDX_MultiByteToUtf8(gbk);
  std::printf("text:     GBK %s -> UTF-8 %s (%s) -> GBK %s\n", KDX_CharToHex(gbk).c_str(),
              KDX_CharToHex(utf8).c_str(), utf8.c_str(),
              KDX_CharToHex(KDX_Utf8ToMultiByte(utf8)).c_str());

  // Folders.
  std::printf("library:  %s\n", KDX_GetModulePath(KDX_GetModuleHandle("libQVUtils.so.5")).c_str());
  std::printf("temp:     %s\n", KDX_GetSysTempPath().c_str());

  std::string folder = MakeWorkFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "cannot create a work folder under %s\n", KDX_GetSysTempPath().c_str());
    return 1;
  }

  // Ini: a setting written and read back.
  std::wstring ini = KDX_ToWideChar(folder + "demo.ini");
  KDX_WriteProfileString("SERVER", "name", gbk.c_str(), ini.c_str());
  char value[64] = {0};
  KDX_ReadProfileString("SERVER", "name", value, sizeof value, "", ini.c_str());
  std::printf("ini:      [SERVER] name=%s\n", KDX_MultiByteToUtf8(value).c_str());

  // Digests and Base64.
  std::printf("sha256:   %s\n", KDX_CharToHex(KDX_Digest("abc", QV_HASH_SHA256)).c_str());
  std::printf("sm3:      %s\n", KDX_CharToHex(KDX_Digest("abc", QV_HASH_SM3)).c_str());
  std::printf("base64:   %s\n", KDX_Base64Encode(utf8).c_str());

  // Logging, the last error and a result envelope.
  QV_WriteLog(QV_LOG_ERROR, "<%s [%d] - %s> <\"%s\">", "examples\\demo_host", __LINE__, "main",
              "demo host says hello");
  std::printf("log:      one line written to %sqv_gov.log\n", KDX_GetSysTempPath().c_str());
  KDX_SetLastError(10001);
  std::wstring message;
  long code = KDX_GetLastError(message);
  std::printf("error:    %ld %s\n", code, KDX_WideCharToUtf8(message).c_str());

  Json::Value root(Json::objectValue);
  root["funcName"] = "demo";
  wchar_t* envelope = nullptr;
  KDX_ResFormart(root, 0, &envelope, "main", true);
  std::printf("envelope: %s\n", KDX_WideCharToUtf8(envelope ? envelope : L"").c_str());
  SysFreeString(envelope);

  // The request forwarder: one JSON request description sent to a local server started here.
  {
    httplib::Server server;
    server.Post("/api/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("{\"echo\":" + req.body + "}", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    std::string request = "{\"funcName\":\"/api/echo\",\"param\":\"{\\\"hello\\\":1}\","
                          "\"contentType\":\"application/json\",\"ctrlOption\":1}";
    _init_Info_s info;
    info.appId = "demo-app";
    info.appSecret = "demo-secret";
    info.server = "127.0.0.1";
    info.port = port;
    std::string answer;
    long forwarded = KDX_ServerForword(request.data(), request.size(), answer, &info);
    std::printf("forward:  %ld %s\n", forwarded, answer.c_str());
    server.stop();
    serving.join();
  }

  // Zip: the logs above packed into the service's support archive, unpacked again and listed.
  if (KDX_CollectFileToZip()) {
    std::string zip = KDX_GetAppdataPath() + "/Roaming/QVClient/QVClientService.zip";
    std::string unpacked = folder + "support";
    long rc = KDX_UnZipToDir(KDX_ToWideChar(zip).c_str(), nullptr, KDX_ToWideChar(unpacked).c_str());
    std::printf("zip:      %s (unzip %ld)\n", zip.c_str(), rc);
    for (const char* name : {"QuorvaneV5_User.ini", "QuorvaneV5.ini", "qvoes.ini", "qv_QuorvaneV5.log", "qv_gov.log"}) {
      std::string entry = unpacked + "/" + name;
      if (KDX_Exists(entry.c_str())) std::printf("          %s %lld bytes\n", name, KDX_GetSize(entry.c_str()));
    }
  } else {
    std::printf("zip:      nothing to collect\n");
  }

  KDX_DeleteFileEx(KDX_ToWideChar(folder).c_str());
  return 0;
}
