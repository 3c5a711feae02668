// The web-server build's folder and the sub-folders of a folder.
#pragma once

#include <string>
#include <vector>

#include "qvutils/export.h"

// The folder of the product's web server ("qvnginx"), code page 936 text: the setting
// "nginx_path" of section "QVClientService" as it stands when it is not empty (a process running
// as root reads it from the install and management-tool files only); else the expansion of
// "%ProgramFiles%" (/opt when unset) + "/qvnginx/", then "/opt/qvnginx/", then
// "/usr/local/qvnginx/", the first that holds the file "qvnginx.exe". Empty when none does.
QVUTILS_API std::string KDX_GetQVNginxDir();

// Appends the names of the folders that the pattern folder + "*" matches to names (not
// cleared): the text after the last '/' of folder is a name prefix, so "/data/" lists the
// folders in /data ("." and ".." included) and "/data" those in / whose names begin with
// "data". Links to folders count as folders. Order is the file system's. 10005 for a null or
// empty folder; 0 otherwise, also when the folder cannot be read or nothing matches (an error
// line is then logged).
QVUTILS_API long KDX_EnumDir(const wchar_t* folder, std::vector<std::wstring>& names);
