#include "base/ProgramHeap.h"

#include <new>

namespace qv {

HANDLE ProgramHeap() {
    // Made on the first allocation (also one during static initialisation)
    // and never destroyed: blocks may be freed until the process ends.
    static const HANDLE heap = [] {
        HANDLE h = ::HeapCreate(0, ProgramHeapInitialCommit, 0);
        return h ? h : ::GetProcessHeap();
    }();
    return heap;
}

} // namespace qv

// The replaceable allocation functions; the nothrow and array forms of the
// C++ runtime call these.
void* operator new(size_t size) {
    if (void* block = ::HeapAlloc(qv::ProgramHeap(), 0, size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* operator new[](size_t size) { return ::operator new(size); }

void operator delete(void* block) noexcept {
    if (block) ::HeapFree(qv::ProgramHeap(), 0, block);
}

void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, size_t) noexcept { ::operator delete(block); }
