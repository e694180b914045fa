// Routing a program's calls of a system function through a function of our
// own, to count what the program asks of the system. The program's units are
// linked into the test or benchmark .exe, so their calls go through that
// .exe's import table; PatchImport rewrites one of its entries.
#pragma once

namespace qvtest {

// Points the .exe's import of dll!function at replacement; returns the
// address it had, nil when the import was not found (nothing changed).
void* PatchImport(const char* dll, const char* function, void* replacement);

} // namespace qvtest
