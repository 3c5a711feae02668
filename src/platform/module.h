// Loaded modules on Linux: the library's own file, a module's file, loading and unloading.
#pragma once

#include <string>

namespace qv::platform {

// Paths are file-system bytes (UTF-8); "" means unknown. A module handle is a dlopen handle.

// The file this library was loaded from, links resolved.
std::string LibraryFilePath();

// The file of a loaded module, links resolved where possible; a null handle (or the program's
// own handle) gives the program's file.
std::string ModuleFilePath(void* module);

// The handle of a module already loaded under name, without loading it or keeping a reference;
// a null name gives the program's handle. Null when none is loaded.
void* FindLoadedModule(const char* name);

// Loads path with all symbols bound at once (a bare name goes through the loader's own search,
// any other path is opened as it is); null on failure. Each success takes one reference.
void* LoadModule(const std::string& path);
// Drops one reference taken by LoadModule.
void UnloadModule(void* module);

}  // namespace qv::platform
