// The heap every C++ allocation of the program comes from (the global
// operator new and delete are replaced in ProgramHeap.cpp).
//
// It is a heap of the program's own whose first megabytes stay committed.
// The C runtime's heap gives memory back to the system as soon as the block
// at its top is freed; opening a file (a tag of 50 to 200 KB read, parsed
// and dropped) then cost, file after file, a remap of that memory, new
// zero-filled pages and their faults: under Wine a quarter of the time of
// reading an MP3's stored lyrics and most of a WMA's.
#pragma once

#include <windows.h>

namespace qv {

HANDLE ProgramHeap();

// How much of the heap stays committed from the start.
constexpr SIZE_T ProgramHeapInitialCommit = 8 * 1024 * 1024;

} // namespace qv
