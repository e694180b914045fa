// Runs a short Python program of the host (with mutagen) on a file and
// returns its standard output; the program gets the file's host path as
// sys.argv[1].
#pragma once

#include <string>

#include "tests/support/TestSupport.h"

namespace qvtest {

inline std::string RunHostPython(const std::string& program, const std::wstring& file) {
    TempDir dir;
    const std::wstring script = dir.File(L"oracle.py");
    WriteFileBytes(script, program);
    std::string out;
    const int rc = RunHostCommand("/usr/bin/python3 " + HostPath(script) + " " + HostPath(file) + " 2>&1", &out);
    return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + out;
}

} // namespace qvtest
