// Linux modules over the dynamic loader: dladdr, dlinfo, dlopen and dlclose.
#include "platform/module.h"

#include <cstdlib>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace qv::platform {
namespace {

// path with its links resolved, or path itself when it cannot be resolved but is absolute.
std::string Resolved(const char* path) {
  if (!path || !*path) return "";
  if (char* real = ::realpath(path, nullptr)) {
    std::string result(real);
    std::free(real);
    return result;
  }
  return path[0] == '/' ? std::string(path) : std::string();
}

std::string ProgramFilePath() {
  std::string buffer(4096, '\0');
  while (true) {
    ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The file of a module in the loader's list; the program itself has an empty name there.
std::string FileOfMap(const struct link_map* map) {
  if (!map) return "";
  if (!map->l_name || !map->l_name[0]) return ProgramFilePath();
  return Resolved(map->l_name);
}

}  // namespace

std::string LibraryFilePath() {
  // The library's code may also be linked into a program, which is then its file.
  Dl_info info;
  struct link_map* map = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&LibraryFilePath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0) {
    return "";
  }
  return FileOfMap(map);
}

std::string ModuleFilePath(void* module) {
  if (!module) return ProgramFilePath();
  struct link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return "";
  return FileOfMap(map);
}

void* FindLoadedModule(const char* name) {
  void* handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  // RTLD_NOLOAD still counts a reference; give it back, the module stays loaded by its owner.
  if (handle) ::dlclose(handle);
  return handle;
}

void* LoadModule(const std::string& path) {
  if (path.empty()) return nullptr;
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void UnloadModule(void* module) {
  if (module) ::dlclose(module);
}

}  // namespace qv::platform
