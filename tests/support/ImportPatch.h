// Routing a program's calls of a system function through a function of our
// own, to count what the program asks of the system. The program's units are
// linked into the test or benchmark .exe, so their calls go through that
// .exe's import table; PatchImport rewrites one of its entries.
#pragma once

namespace qvtest {

// Points the .exe's import of dll!function at replacement; returns the
// address it had, nil when the import was not found (nothing changed).
void* PatchImport(const char* dll, const char* function, void* replacement);

// The same for as long as it lives; the entry it had is then put back. The
// function it had is kept in `previous` before the entry changes, so a
// replacement that calls on through it may run at once (on any thread);
// `previous` stays nil when the .exe does not import the function.
class ScopedImport {
public:
    ScopedImport(const char* dll, const char* function, void* replacement, void*& previous);
    ~ScopedImport();
    ScopedImport(const ScopedImport&) = delete;
    ScopedImport& operator=(const ScopedImport&) = delete;
    bool Patched() const { return FSlot != nullptr; }

private:
    void** FSlot;
    void* FPrevious = nullptr;
};

} // namespace qvtest
