// Fuzzes the ini engine: any file bytes read, written and deleted through a real file, and its
// text functions over the decoded text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/edit_lock.h"
#include "qvutils/code_page.h"
#include "qvutils/ini_file.h"
#include "runtime/ini_file.h"

namespace {

// One file for the whole run, in the temporary folder, removed at exit.
const std::string& FilePath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_ini_fuzz_XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) std::abort();
    FILE* f = fdopen(fd, "w");
    if (f) std::fclose(f);
    static std::string keep = name;
    std::atexit([] {
      std::remove(keep.c_str());
      std::remove(qv::platform::EditLockPath(keep).c_str());
    });
    return name;
  }();
  return path;
}

void WriteBytes(const std::string& bytes) {
  // Mode "wb" truncates, so nothing from the previous input remains.
  FILE* f = std::fopen(FilePath().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input input(data, size);
  // NULs separate the three texts and the remainder is the file: "S\0k\0v\0[S]" gives section S,
  // key k, value v and file "[S]". Without enough NULs the later parts are empty.
  const std::string section = input.Text();
  const std::string key = input.Text();
  const std::string value = input.Text();
  const std::string file = input.Rest();

  qv::DecodedProfile decoded = qv::DecodeProfileBytes(file, false);
  qv::ProfilePositions positions;
  (void)qv::FindProfileKey(section, key, decoded.text, &positions);
  std::string written;
  (void)qv::BuildWrittenProfile(decoded.text, section, key, value, &written);
  (void)qv::BuildDeletedProfile(decoded.text, section, key);
  (void)qv::ParseProfileInt(value);

  // Restores the raw input before the exported calls, whose order matters: the first reads see
  // these bytes, the next read sees the file after the write, and the delete comes last.
  WriteBytes(file);
  const std::wstring path = KDX_Utf8ToWideChar(FilePath());
  char out[256];
  (void)KDX_ReadProfileString(section.c_str(), key.c_str(), out, sizeof out, "def", path.c_str());
  int number = 0;
  (void)KDX_ReadProfileInt(section.c_str(), key.c_str(), &number, 7, path.c_str());
  (void)KDX_WriteProfileString(section.c_str(), key.c_str(), value.c_str(), path.c_str());
  (void)KDX_ReadProfileString(section.c_str(), key.c_str(), out, sizeof out, "def", path.c_str());
  (void)KDX_DeleteProfileString(section.c_str(), key.c_str(), path.c_str());
  return 0;
}
