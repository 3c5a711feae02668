// Test helper program: records its arguments and lingers, so tests can watch real processes.
// QVTEST_RECORD_DIR: writes <dir>/<pid> holding its arguments after argv[0], each ended by NUL.
// QVTEST_LINGER_MS: then sleeps that long before it exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv) {
  if (const char* dir = std::getenv("QVTEST_RECORD_DIR")) {
    std::string bytes;
    for (int i = 1; i < argc; ++i) {
      bytes += argv[i];
      bytes.push_back('\0');
    }
    const std::string name = std::string(dir) + "/" + std::to_string(getpid());
    const std::string temp = name + ".part";
    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      std::rename(temp.c_str(), name.c_str());
    }
  }
  if (const char* linger = std::getenv("QVTEST_LINGER_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(linger)));
  return 0;
}
