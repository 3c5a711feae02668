// Multipart upload form of a request that names a file: text fields from the param and files.
#pragma once

#include <string>
#include <vector>

#include <curl/curl.h>

namespace qv::network {

// One part of the form: a text part (content), or a file part read from filePath while the
// form is sent, with fileName as its file name when not empty.
struct FormPart {
  std::string name;
  bool isFile = false;
  std::string content;
  std::string filePath;
  std::string fileName;
};

// The parts for a param text, the upload path (UTF-8) and the main part's field name. Returns
// 0, or 10009 when the param is not JSON or a "res_file" element is an absolute path or climbs
// out of the folder (nothing is planned then).
[[nodiscard]] int PlanUploadForm(const std::string& param, const std::string& filePath,
                                 const std::string& formName, std::vector<FormPart>* parts);

// Builds the libcurl form of the parts on handle into *form. Returns libcurl's code:
// CURLE_READ_ERROR when a named file cannot be read, another code when libcurl cannot build it.
[[nodiscard]] CURLcode MakeUploadForm(CURL* handle, const std::vector<FormPart>& parts, curl_mime** form);

}  // namespace qv::network
