// Multipart upload form of a request that names a file: text fields from the param and files.
#include "network/upload_form.h"

#include <json/json.h>

#include "network/json_text.h"
#include "qvutils/paths.h"

namespace qv::network {
namespace {

// True when name, joined to a folder, stays inside it: relative and without a ".." part.
bool StaysInsideFolder(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive path
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

FormPart TextPart(const std::string& name, const std::string& content) {
  FormPart part;
  part.name = name;
  part.content = content;
  return part;
}

}  // namespace

int PlanUploadForm(const std::string& param, const std::string& filePath,
                   const std::string& formName, std::vector<FormPart>* parts) {
  Json::Value root;
  if (!ParseJson(param, &root)) return 10009;
  std::vector<FormPart> planned;
  for (const char* name : {"token", "equipId", "md5", "filemd5", "extraParam", "doctype", "saveToDisk"}) {
    std::string value = StringMember(root, name);
    if (!value.empty()) planned.push_back(TextPart(name, value));
  }
  const Json::Value* files = root.isObject() ? root.find("res_file", "res_file" + 8) : nullptr;
  bool fileList = files != nullptr && files->isArray();
  if (fileList) {
    for (Json::ArrayIndex i = 0; i < files->size(); ++i) {
      const Json::Value& element = (*files)[i];
      std::string name = element.isString() ? element.asString() : std::string();
      if (!StaysInsideFolder(name)) return 10009;
      FormPart part;
      part.name = "res_file[" + std::to_string(i) + "]";
      part.isFile = true;
      part.filePath = filePath + "/" + name;
      planned.push_back(part);
    }
  }
  std::string psFile = StringMember(root, "ps_file");
  if (!psFile.empty()) planned.push_back(TextPart("ps_file", psFile));
  if (!fileList) {
    FormPart part;
    part.name = formName;
    part.isFile = true;
    part.filePath = filePath;
    part.fileName = KDX_GetBaseName(filePath.c_str());
    planned.push_back(part);
  }
  *parts = std::move(planned);
  return 0;
}

CURLcode MakeUploadForm(CURL* handle, const std::vector<FormPart>& parts, curl_mime** out) {
  curl_mime* form = curl_mime_init(handle);
  if (form == nullptr) return CURLE_OUT_OF_MEMORY;
  for (const FormPart& part : parts) {
    curl_mimepart* field = curl_mime_addpart(form);
    CURLcode code = field != nullptr ? curl_mime_name(field, part.name.c_str()) : CURLE_OUT_OF_MEMORY;
    if (code == CURLE_OK && part.isFile) {
      // libcurl checks here that the file can be read; it reads it while the form is sent.
      code = curl_mime_filedata(field, part.filePath.c_str());
      // filedata names the part by the path's last segment; the main part takes its own name.
      if (code == CURLE_OK && !part.fileName.empty()) code = curl_mime_filename(field, part.fileName.c_str());
    } else if (code == CURLE_OK) {
      code = curl_mime_data(field, part.content.data(), part.content.size());
    }
    if (code != CURLE_OK) {
      curl_mime_free(form);
      return code;
    }
  }
  *out = form;
  return CURLE_OK;
}

}  // namespace qv::network
