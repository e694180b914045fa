// Where the running program lives, and folders on the disk.
#pragma once

#include <string>

namespace qv {

// The folder of the program's .exe with its trailing backslash; empty when
// the system cannot tell.
std::wstring ProgramFolder();
// The same without the trailing backslash (how the settings name folders).
std::wstring ProgramFolderWithoutBackslash();

// True when path names an existing folder (not a file).
bool DirectoryExists(const std::wstring& path);

} // namespace qv
