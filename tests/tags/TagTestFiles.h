// Helpers of the tag tests: a scoped file with given bytes, and a short
// Python program of the host (with mutagen) run on a file as an oracle.
#pragma once

#include <string>

#include "tests/support/TestSupport.h"

namespace qvtest {

// A file with the given bytes in a fresh temporary folder.
struct TagFile {
    TempDir dir;
    std::wstring path;
    explicit TagFile(const std::string& bytes, const wchar_t* name = L"song.mp3") : path(dir.File(name)) {
        WriteFileBytes(path, bytes);
    }
    std::string Bytes() const { return ReadFileBytes(path); }
};

// Runs the program with the file's host path as sys.argv[1]; returns its
// standard output (or the exit code and output when it failed).
inline std::string RunHostPython(const std::string& program, const std::wstring& file) {
    TempDir dir;
    const std::wstring script = dir.File(L"oracle.py");
    WriteFileBytes(script, program);
    std::string out;
    const int rc = RunHostCommand("/usr/bin/python3 " + HostPath(script) + " " + HostPath(file) + " 2>&1", &out);
    return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + out;
}

} // namespace qvtest
