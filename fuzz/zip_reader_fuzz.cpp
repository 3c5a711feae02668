// Fuzzes the zip reader: any archive bytes opened from a real file, every entry listed and
// extracted into a scratch folder that is emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/file_system.h"
#include "zip/zip_reader.h"

namespace {

const std::string& Scratch() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_zip_fuzz_XXXXXX";
    if (!mkdtemp(&name[0])) std::abort();
    static std::string keep = name;
    std::atexit([] { (void)qv::platform::RemoveTree(keep); });
    return name;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = Scratch() + "/input.zip";
  const std::string out = Scratch() + "/out";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::unique_ptr<qv::zip::ZipReader> reader;
  if (qv::zip::ZipReader::Open(archive, &reader) == 0) {
    reader->SetBaseDir(std::wstring(out.begin(), out.end()));
    qv::zip::ZipEntryInfo info;
    for (int i = -1; i < reader->count() + 1; ++i) {
      if (reader->GetEntry(i, &info) == 0 && i >= 0) (void)reader->ExtractToFile(i, info.name);
    }
  }
  (void)qv::platform::RemoveTree(out);
  return 0;
}
