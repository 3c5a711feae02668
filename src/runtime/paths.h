// Paths and modules internals: the library's folder, environment expansion and path splitting.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// The folder of the loaded libQVUtils.so (links resolved), ending in '/'; empty when the loader
// cannot name the library's file. Read afresh at every call.
std::wstring LibraryFolderW();
// The same as UTF-8 bytes, ready for the file system.
std::string LibraryFolderUtf8();

// Expands %NAME% references from the environment. A name that is unset keeps its reference as it
// stands, except APPDATA (AppData folder + "/Roaming"), LOCALAPPDATA (AppData folder + "/Local"),
// TEMP and TMP (the temporary folder without its trailing '/'), USERPROFILE ($HOME), ProgramFiles
// and ProgramFiles(x86) ("/opt"), which have these defaults. A '%' without a closing one stays.
// The UTF-8 form works on file-system bytes and inserts values byte for byte.
std::string ExpandEnvironmentUtf8(const std::string& text);
std::wstring ExpandEnvironment(const std::wstring& text);

// Where a path splits into folder, name and extension ('/' and '\' both separate folders).
// folderEnd: length of the folder part with its trailing separator (0: none). dot: position of
// the extension's dot within the path, or npos when the name has none.
struct PathSplit {
  size_t folderEnd = 0;
  size_t dot = std::string::npos;
};
PathSplit SplitPath(const std::wstring& path);
// Narrow form: code page 936 text (not UTF-8) is stepped by characters, so a trail byte 0x5C
// is not taken for a separator.
PathSplit SplitPath(const std::string& path);

}  // namespace qv
