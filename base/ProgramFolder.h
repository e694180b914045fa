// Where the running program lives, and folders on the disk.
#pragma once

#include <string>

namespace qv {

// The folder of the program's .exe with its trailing backslash; empty when
// the system cannot tell.
std::wstring ProgramFolder();
// The same without the trailing backslash (how the settings name folders).
std::wstring ProgramFolderWithoutBackslash();

// The folder part of a file name with its trailing backslash ("" when there
// is none; "C:" for "C:name"; a colon elsewhere is part of a name), and the
// extension with its dot ("" when there is none).
std::wstring ExtractFilePath(const std::wstring& fileName);
std::wstring ExtractFileExt(const std::wstring& fileName);

// True when path names an existing folder (not a file).
bool DirectoryExists(const std::wstring& path);
// True when path names an existing file (not a folder).
bool FileExists(const std::wstring& path);
// True when path names something that exists but holds no file's bytes: a
// folder, or what a Linux disk may hold under a file's name (a FIFO, a
// socket, a device), which the system lists as a file.
bool IsTakenByOtherThanAFile(const std::wstring& path);

} // namespace qv
