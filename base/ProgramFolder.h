// Where the running program lives.
#pragma once

#include <string>

namespace qv {

// The folder of the program's .exe with its trailing backslash; empty when
// the system cannot tell.
std::wstring ProgramFolder();

} // namespace qv
