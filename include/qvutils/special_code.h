// Special result codes: the codes the configuration lists are handed to the reporting program.
#pragma once

#include <string>
#include <vector>

#include "qvutils/export.h"

// Reports code to the reporting program "QuorvaneBury.exe" (looked for beside the library, then
// in the library folder's parent) as its one argument "-sperrorcode-<code>", when the setting
// "ClientErrorCode" of section "QVUploadFile" lists the code, or always when force is true.
// Code 0 is never reported. Returns at once: the program starts on a detached thread that also
// reaps it. A program that group or others may write, or that lies in a folder they may write,
// is not started (a warning line says so once per process); a privileged process starts it
// only when it and every folder above it are owned by root or the effective user and none of
// them may be written by group or others (a sticky folder counts as writable). Never throws.
QVUTILS_API void UploadSpecialCode(long code, bool force);

// The listed codes: "ClientErrorCode" of section "QVUploadFile" split at ';', empty items dropped,
// repeats and blanks kept. Read once and kept for the process when non-empty; an empty setting is
// read again at the next call.
QVUTILS_API std::vector<std::string> KDX_GetSpecialErrorCode();
