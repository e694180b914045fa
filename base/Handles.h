// Move-only owners for Win32 handles, and a guard that restores a DC's object.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace qv {

// Owns one handle; Traits supplies the value that means none and the call that closes one. A move
// hands the handle over and leaves the source empty, copies are refused, and the destructor closes
// whatever is still held.
template <typename T, typename Traits>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T value) noexcept : FValue(value) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : FValue(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T get() const noexcept { return FValue; }
    // True for every value but the traits' empty one; file and find handles have traits of their
    // own because CreateFileW and FindFirstFileW fail with INVALID_HANDLE_VALUE, which a test
    // against null would take for a live handle.
    explicit operator bool() const noexcept { return FValue != Traits::invalid(); }
    // Gives the handle up without closing it; the caller must close it from then on.
    T release() noexcept { return std::exchange(FValue, Traits::invalid()); }
    // The new value is stored before the old one is closed, and the empty value is never passed to
    // close.
    void reset(T value = Traits::invalid()) noexcept {
        T old = std::exchange(FValue, value);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    T FValue = Traits::invalid();
};

struct KernelHandleTraits {
    static HANDLE invalid() noexcept { return nullptr; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct FileHandleTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct WindowTraits {
    static HWND invalid() noexcept { return nullptr; }
    static void close(HWND h) noexcept { ::DestroyWindow(h); }
};
struct GdiObjectTraits {
    static HGDIOBJ invalid() noexcept { return nullptr; }
    static void close(HGDIOBJ h) noexcept { ::DeleteObject(h); }
};
// DeleteDC suits a DC the program created, such as one from CreateCompatibleDC; a DC from GetDC is
// given back with ReleaseDC instead.
struct DcTraits {
    static HDC invalid() noexcept { return nullptr; }
    static void close(HDC h) noexcept { ::DeleteDC(h); }
};
struct FindHandleTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::FindClose(h); }
};
// FreeLibrary undoes one LoadLibrary; the module stays loaded while other loads of it remain.
struct ModuleTraits {
    static HMODULE invalid() noexcept { return nullptr; }
    static void close(HMODULE h) noexcept { ::FreeLibrary(h); }
};
struct MenuTraits {
    static HMENU invalid() noexcept { return nullptr; }
    static void close(HMENU h) noexcept { ::DestroyMenu(h); }
};

using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;  // events, threads, mutexes
using UniqueFileHandle = UniqueHandle<HANDLE, FileHandleTraits>;
using UniqueWindow = UniqueHandle<HWND, WindowTraits>;
using UniqueGdiObject = UniqueHandle<HGDIOBJ, GdiObjectTraits>;
using UniqueDC = UniqueHandle<HDC, DcTraits>;
using UniqueFindHandle = UniqueHandle<HANDLE, FindHandleTraits>;
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;
using UniqueMenu = UniqueHandle<HMENU, MenuTraits>;  // menus attached to no window

// A socket closed through a close function chosen at run time (the socket
// library is loaded by name, so closesocket is a pointer).
class UniqueSocket {
public:
    using CloseFn = int(WINAPI*)(UINT_PTR);
    UniqueSocket() noexcept = default;
    UniqueSocket(UINT_PTR s, CloseFn close) noexcept : FSocket(s), FClose(close) {}
    ~UniqueSocket() { reset(); }
    // The source keeps its close function but holds no socket, so its destructor closes nothing.
    UniqueSocket(UniqueSocket&& o) noexcept : FSocket(o.FSocket), FClose(o.FClose) { o.FSocket = ~UINT_PTR(0); }
    UniqueSocket& operator=(UniqueSocket&& o) noexcept {
        // The socket held before is closed first, then the other's socket and close function are
        // taken over.
        if (this != &o) { reset(); FSocket = std::exchange(o.FSocket, ~UINT_PTR(0)); FClose = o.FClose; }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    UINT_PTR get() const noexcept { return FSocket; }
    explicit operator bool() const noexcept { return FSocket != ~UINT_PTR(0); }
    UINT_PTR release() noexcept { return std::exchange(FSocket, ~UINT_PTR(0)); }
    void reset() noexcept {
        // All bits set is INVALID_SOCKET; a socket held without a close function is dropped
        // without being closed.
        if (FSocket != ~UINT_PTR(0) && FClose) FClose(FSocket);
        FSocket = ~UINT_PTR(0);
    }

private:
    UINT_PTR FSocket = ~UINT_PTR(0);  // INVALID_SOCKET
    CloseFn FClose = nullptr;
};

// COM pointer: releases on destruction.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Adopts the pointer without AddRef: it must carry a reference of its own, which the
    // destructor releases.
    explicit ComPtr(T* p) noexcept : FPtr(p) {}
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) { reset(); FPtr = std::exchange(o.FPtr, nullptr); }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const noexcept { return FPtr; }
    T* operator->() const noexcept { return FPtr; }
    // Releases any pointer held first, so a call that fills the out-parameter, such as
    // CoCreateInstance or QueryInterface, does not leak the old reference.
    T** put() noexcept { reset(); return &FPtr; }
    explicit operator bool() const noexcept { return FPtr != nullptr; }
    void reset() noexcept { if (FPtr) { FPtr->Release(); FPtr = nullptr; } }

private:
    T* FPtr = nullptr;
};

// Selects an object into a DC and puts the previous one back at scope end.
class ScopedSelectObject {
public:
    // SelectObject returns the object it replaced, or null on failure, and only a non-null one is
    // put back; a guard declared after the UniqueGdiObject it selects is destroyed first, so the
    // object is out of the DC before DeleteObject runs.
    ScopedSelectObject(HDC dc, HGDIOBJ obj) noexcept : FDC(dc), FOld(::SelectObject(dc, obj)) {}
    ~ScopedSelectObject() { if (FOld) ::SelectObject(FDC, FOld); }
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

private:
    HDC FDC;
    HGDIOBJ FOld;
};

// Re-entrant lock (a critical section), for locks that may be held while an
// event fires.
class TCriticalSection {
public:
    TCriticalSection() { ::InitializeCriticalSection(&FSection); }
    ~TCriticalSection() { ::DeleteCriticalSection(&FSection); }
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;
    // lock and unlock meet BasicLockable, so std::lock_guard<TCriticalSection> works; the owning
    // thread may enter again and must leave once for each entry.
    void lock() { ::EnterCriticalSection(&FSection); }
    void unlock() { ::LeaveCriticalSection(&FSection); }

private:
    CRITICAL_SECTION FSection;
};

} // namespace qv
