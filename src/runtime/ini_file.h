// Ini engine internals: decoding a file's bytes, locating section and key, building new texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// A profile text is at most kProfileMaxChars characters when read, and its code page 936
// form must stay below kProfileTextCapacity bytes (the terminator included) to be worked on.
constexpr size_t kProfileMaxChars = 32767;
constexpr size_t kProfileTextCapacity = 32768;

// Character positions of a section and key in a profile text, -1 when not found.
struct ProfilePositions {
  std::ptrdiff_t sectionStart = -1;  // first character of the section's name
  std::ptrdiff_t sectionEnd = -1;    // first character of the section's body
  std::ptrdiff_t keyStart = -1;      // first character of the key's line
  std::ptrdiff_t keyEnd = -1;        // last character of the key
  std::ptrdiff_t valueStart = -1;    // first character after the "="
  std::ptrdiff_t valueEnd = -1;      // end of the value's line (exclusive)
};

// Finds key in the first occurrence of section that holds it. Returns true when found.
// When not found, sectionStart and sectionEnd describe the section's last occurrence
// (or stay -1). An empty key never matches: a line starting with "=" is no entry.
[[nodiscard]] bool FindProfileKey(std::string_view section, std::string_view key,
                                  std::string_view text, ProfilePositions* positions);

// The text decoded from a file's bytes, in code page 936 with line feeds.
struct DecodedProfile {
  std::string text;
  // True when every byte was decoded; false when decoding stopped early at a byte that
  // does not decode, at U+FFFF, at a NUL or after kProfileMaxChars characters.
  bool complete = true;
};

// Decodes file bytes: a UTF-16LE or UTF-8 byte-order mark selects that encoding, anything
// else is code page 936; CR LF pairs become one line feed. moreBytes tells that bytes
// holds only the start of the file (the result is then never complete). Characters without
// a form in code page 936 become '?'.
[[nodiscard]] DecodedProfile DecodeProfileBytes(std::string_view bytes, bool moreBytes);

enum class ProfileFile {
  kRead,     // the file was read (maybe only in part: see complete)
  kMissing,  // no file there (ENOENT): an empty text
  kFailed,   // the file exists but cannot be read
};

// A profile file as the engine works on it.
struct LoadedProfile {
  ProfileFile file = ProfileFile::kFailed;
  // The text, empty when missing, failed or too long.
  std::string text;
  // True when the whole file was decoded.
  bool complete = false;
  // True when the code page 936 form reached kProfileTextCapacity bytes (text is empty).
  bool tooLong = false;
  // True when a write or delete may replace the file built from text.
  bool Writable() const { return file != ProfileFile::kFailed && complete && !tooLong; }
};

// Loads the profile file at path (UTF-8 bytes for the file system).
[[nodiscard]] LoadedProfile LoadProfileFile(const std::string& path);

// Builds the text with section/key set to value. Returns false (out untouched) when the
// result would not fit in kProfileTextCapacity - 1 bytes.
[[nodiscard]] bool BuildWrittenProfile(std::string_view text, std::string_view section,
                                       std::string_view key, std::string_view value,
                                       std::string* out);

// The text without the first entry of section/key (unchanged when it is not there).
[[nodiscard]] std::string BuildDeletedProfile(std::string_view text, std::string_view section,
                                              std::string_view key);

// True when section, key and value can be written so that the reader finds exactly this entry
// again: no NUL, CR or LF anywhere; no "]" in the section (it ends the name); a key that is not
// empty, holds no "=" (the first one splits the line) and does not start with a byte that the
// reader skips at the start of a body (white space) or takes for a header ("[") or a comment
// (";"). Deletes apply the same rule to section and key.
[[nodiscard]] bool IsStorableEntry(std::string_view section, std::string_view key,
                                   std::string_view value);

// The engine's write and delete of the file at path (UTF-8) for a caller that holds the file's
// edit lock (platform::EditLock), so that a series of edits is not interleaved with other
// writers. True when the new text was written; false, the file untouched, when the entry is not
// storable, the file cannot be read whole, the text would not fit, or the replacement fails.
[[nodiscard]] bool WriteProfileEntry(const std::string& path, std::string_view section,
                                     std::string_view key, std::string_view value);
[[nodiscard]] bool DeleteProfileEntry(const std::string& path, std::string_view section,
                                      std::string_view key);

// How long a write or delete waits for another writer of the same file before it fails.
constexpr int kProfileEditWaitMs = 5000;

// The number at the start of a value: at most its first 31 bytes, read like strtol in base
// 10 and saturated to the range of int; no digits give 0.
[[nodiscard]] int ParseProfileInt(std::string_view value);

}  // namespace qv
