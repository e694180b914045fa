/*
 * Finds and rewrites an entry of the running .exe's import address table, the slot through which
 * its calls to a named DLL function go. ImportSlot walks the PE headers to that slot, and
 * WriteSlot lifts the page protection just long enough to store into it. PatchImport leaves the
 * change in place, while ScopedImport puts the old address back when it is destroyed.
 */
#include "tests/support/ImportPatch.h"

#include <windows.h>

#include <cstring>

namespace qvtest {

namespace {

// The .exe's import table entry for dll!function, nil when it has none.
void** ImportSlot(const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // An .exe with no import directory has nothing to patch.
    if (!imports.VirtualAddress) return nullptr;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); desc->Name; ++desc) {
        // DLL names are compared without regard to case; function names are compared exactly.
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++slot) {
            // Entries imported by ordinal carry no name and are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slot->u1.Function);
        }
    }
    return nullptr;
}

bool WriteSlot(void** slot, void* value) {
    DWORD old = 0;
    // The slot may sit on a read-only page, so it is made writable for the store and then given
    // its old protection back.
    if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    ::VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

} // namespace

void* PatchImport(const char* dll, const char* function, void* replacement) {
    void** slot = ImportSlot(dll, function);
    if (!slot) return nullptr;
    void* previous = *slot;
    return WriteSlot(slot, replacement) ? previous : nullptr;
}

ScopedImport::ScopedImport(const char* dll, const char* function, void* replacement, void*& previous)
    : FSlot(ImportSlot(dll, function)) {
    if (!FSlot) return;
    // previous is filled before the slot is written, so a replacement that calls on through it
    // works even if it runs at once.
    FPrevious = previous = *FSlot;
    // When the write fails, FSlot is cleared, so Patched reports false and the destructor writes
    // nothing.
    if (!WriteSlot(FSlot, replacement)) FSlot = nullptr;
}

ScopedImport::~ScopedImport() {
    if (FSlot) WriteSlot(FSlot, FPrevious);
}

} // namespace qvtest
