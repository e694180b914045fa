/*
 * Gives components hidden windows on which each one reserves message numbers, and runs timers on
 * those windows. A pool keeps one list per thread of handlers. Each handler owns a hidden window
 * created on that thread and a block of ZylMsgBlockSize numbers, starting at FMsgLow, mapped to
 * the components that took them. ZylWindowFunction finds the handler through the window's extra
 * bytes, and Dispatch sends a number to its owner's WndProc, or passes the message to OnMessage,
 * timers or default processing. A component allocates and frees on the thread that pumps its
 * messages. A window is destroyed when its last number is returned, and the class is unregistered
 * when the last window goes.
 */
#include "net/TarnwickZylWndControl.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "base/MessageLoop.h"
#include "net/TarnwickZylThreadTimer.h"

namespace qv {

namespace {

// Unit-wide state. The pool and the class lock live until the process ends:
// windows of other threads may outlive the unit's finalization.
struct TUnitState {
    TZylWndHandlerPool* Pool = new TZylWndHandlerPool;
    TCriticalSection* ClassLock = new TCriticalSection;
    int LiveWindows = 0;
    bool ClassRegistered = false;
    // First number handed to new handlers; it stays 0 until GetWndHandler replaces it with
    // ZylMsgBase.
    UINT Seed = 0;
    std::atomic<bool> Finalized{false};
};

// The state is allocated on the heap and never deleted, so calls made during static destruction
// still find it.
TUnitState& Unit() {
    static TUnitState* state = new TUnitState;
    return *state;
}

// The constructor creates the state during static initialization; the destructor marks it
// finalized so AllocateHWnd refuses new windows afterwards.
struct TUnitFinalizer {
    TUnitFinalizer() { Unit(); }
    ~TUnitFinalizer() { Unit().Finalized = true; }
} UnitFinalizer;

HINSTANCE ModuleInstance() { return ::GetModuleHandleW(nullptr); }

// Live timers by id: a WM_TIMER is accepted only for a timer found here
// whose owner window is the window that received it, on that window's
// thread. Unknown ids (freed timers, foreign timers) are dropped.
struct TTimerEntry {
    TZylTimer* Timer;
    DWORD ThreadId;
    HWND Wnd;  // where its Windows timer runs
};
std::mutex TimerRegistryLock;
std::map<UINT_PTR, TTimerEntry>& TimerRegistry() {
    static auto* registry = new std::map<UINT_PTR, TTimerEntry>;
    return *registry;
}
// Timer ids start far from small numbers other code may pass to SetTimer.
std::atomic<UINT_PTR> NextTimerId{0x5A170000};

LRESULT CALLBACK ZylWindowFunction(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Slot 0 is null before TZylWndHandler::AllocateHWnd stores the handler and after
    // DeallocateHWnd clears it, so messages sent during creation and destruction get default
    // processing.
    auto* handler = reinterpret_cast<TZylWndHandler*>(::GetWindowLongPtrW(wnd, 0));
    if (!handler) return ::DefWindowProcW(wnd, msg, wParam, lParam);
    TMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    handler->Dispatch(wnd, m);  // the handler may be gone afterwards
    return m.Result;
}

class TPoolGuard {
public:
    // FreeWndHandler does not lock by itself, so every caller in this file holds this guard around
    // it.
    TPoolGuard() { ZylWndHandlerPool().Lock(); }
    ~TPoolGuard() { ZylWndHandlerPool().Unlock(); }
    TPoolGuard(const TPoolGuard&) = delete;
    TPoolGuard& operator=(const TPoolGuard&) = delete;
};

} // namespace

TZylWndHandlerPool& ZylWndHandlerPool() { return *Unit().Pool; }

int ZylLiveWindowCount() {
    std::lock_guard<TCriticalSection> guard(*Unit().ClassLock);
    return Unit().LiveWindows;
}

bool ZylWndClassRegistered() {
    WNDCLASSW wc;
    // Asks Windows about the class instead of keeping a flag of its own.
    return ::GetClassInfoW(ModuleInstance(), ZylWndClassName, &wc) != 0;
}

// ---------------------------------------------------------------------------
// TZylWndControl

TZylWndControl::TZylWndControl(TObject* AOwner) : FOwner(AOwner) {}

TZylWndControl::~TZylWndControl() {
    FDestroying = true;
    // Exceptions are swallowed because one leaving a destructor would end the process.
    try {
        FreeWindowOnce();
    } catch (...) {
    }
}

void TZylWndControl::BeginDestroy() {
    FDestroying = true;
}

void TZylWndControl::FreeWindowOnce() {
    // The flag is set only after success, so if DeallocateHWnd throws, a later call tries again.
    if (FWindowFreed) return;
    DeallocateHWnd();
    FWindowFreed = true;
}

void TZylWndControl::WndProc(TMessage& Msg) {
    try {
        // Only the release number is handled here; any other message reaching this component gets
        // default processing for its window.
        if (Msg.Msg == FMsgRelease) WMRelease(Msg);
        else Msg.Result = ::DefWindowProcW(FHandle, Msg.Msg, Msg.WParam, Msg.LParam);
    } catch (const std::exception& E) {
        HandleBackGroundException(E);
    } catch (...) {
        HandleBackGroundException(EZylException("Unknown exception"));
    }
}

void TZylWndControl::HandleBackGroundException(const std::exception& E) {
    // canClose starts true; the OnBgException handler may clear it to skip Abort. Failures of
    // either are swallowed because this runs inside the window procedure.
    bool canClose = true;
    if (OnBgException) {
        try {
            TriggerBgException(E, canClose);
        } catch (...) {
        }
    }
    if (canClose) {
        try {
            Abort();
        } catch (...) {
        }
    }
}

void TZylWndControl::TriggerBgException(const std::exception& E, bool& CanClose) {
    if (OnBgException) OnBgException(this, E, CanClose);
}

// Deletes the component while its own message is being dispatched; Dispatch returns without
// touching the handler afterwards.
void TZylWndControl::WMRelease(TMessage& /*Msg*/) { delete this; }

void TZylWndControl::AllocateHWnd() {
    if (FHandle) return;
    if (Unit().Finalized) throw EZylException("Unit is already finalized, check your threads!!!");
    // Windows delivers a window's messages to the thread that created it, so the thread id selects
    // the handler list and is needed later for detaching and timers.
    FThreadId = ::GetCurrentThreadId();
    TPoolGuard guard;
    const bool newHandler = FWndHandler == nullptr;
    // A handler kept from before is reused; otherwise the pool returns one with at least
    // MsgHandlersCount free numbers.
    if (newHandler) FWndHandler = ZylWndHandlerPool().GetWndHandler(MsgHandlersCount(), FThreadId);
    try {
        FWndHandler->AllocateHWnd();
        FHandle = FWndHandler->Handle();
        AllocateMsgHandlers();
    } catch (...) {
        // Leave nothing half-made behind: numbers taken so far are given
        // back, and a window nobody uses is destroyed.
        FWndHandler->UnregisterOwner(this);
        // UnregisterOwner may already have destroyed the window when the count reached zero, in
        // which case DeallocateHWnd returns at once.
        if (FWndHandler->MsgCount() < 1) {
            FWndHandler->DeallocateHWnd();
            ZylWndHandlerPool().FreeWndHandler(FWndHandler);
        }
        FWndHandler = nullptr;
        FHandle = nullptr;
        FThreadId = 0;
        throw;
    }
}

void TZylWndControl::DeallocateHWnd() {
    if (!FHandle) return;
    // Messages still queued for this component would reach the next one
    // that takes its numbers on this window.
    if (FWndHandler && ::GetCurrentThreadId() == FThreadId) FWndHandler->DropQueuedMessages(this);
    TPoolGuard guard;
    try {
        FreeMsgHandlers();
    } catch (...) {
    }
    if (FWndHandler) {
        FWndHandler->UnregisterOwner(this);
        // The handler and its window are shared with the thread's other components, so they go
        // only when none of their numbers remain taken.
        if (FWndHandler->MsgCount() < 1) ZylWndHandlerPool().FreeWndHandler(FWndHandler);
    }
    FHandle = nullptr;
    FWndHandler = nullptr;
    FThreadId = 0;
}

// The number of message numbers AllocateMsgHandlers takes; GetWndHandler looks for a handler with
// at least this many free.
int TZylWndControl::MsgHandlersCount() { return 1; }

void TZylWndControl::AllocateMsgHandlers() { FMsgRelease = FWndHandler->RegisterMessage(this); }

void TZylWndControl::FreeMsgHandlers() {
    // UnregisterMessage zeroes FMsgRelease through its reference, so calling this again does
    // nothing.
    if (FWndHandler) FWndHandler->UnregisterMessage(FMsgRelease);
}

void TZylWndControl::Abort() {}

// Deletion is deferred: it happens when the owning thread's loop dispatches this message, after
// the caller has returned. GetHandle creates a window first if there is none.
void TZylWndControl::Release() { ::PostMessageW(GetHandle(), FMsgRelease, 0, 0); }

void TZylWndControl::ThreadAttach() {
    // ThreadDetach followed by ThreadAttach on another thread moves the component to that thread's
    // handler and window.
    if (FHandle) throw EZylException("Cannot attach when not detached");
    AllocateHWnd();
}

void TZylWndControl::ThreadDetach() {
    // Windows lets only the creating thread destroy a window.
    if (::GetCurrentThreadId() != FThreadId) throw EZylException("Cannot detach from another thread");
    DeallocateHWnd();
}

void TZylWndControl::MessageLoop() {
    MSG msg;
    TFailedTakes failures;
    // Runs until TakeMessage returns false; failures carries state across its calls.
    while (TakeMessage(msg, failures)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    FTerminated = true;
}

bool TZylWndControl::ProcessMessage() {
    MSG msg;
    if (!PeekTakeMessage(msg)) return false;
    // A WM_QUIT taken here is not dispatched. The function still returns true, so ProcessMessages
    // keeps draining until the queue is empty.
    if (msg.message == WM_QUIT) {
        FTerminated = true;
    } else {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return true;
}

void TZylWndControl::ProcessMessages() {
    while (ProcessMessage()) {
    }
}

// There is no application object: both choices drain the calling thread's
// queue the same way.
void TZylWndControl::MessagePump() { ProcessMessages(); }

HWND TZylWndControl::GetHandle() {
    // The window is created lazily, on whichever thread calls first.
    if (!FHandle) AllocateHWnd();
    return FHandle;
}

// ---------------------------------------------------------------------------
// TZylWndHandler

TZylWndHandler::~TZylWndHandler() {
    if (FHandle) {
        try {
            DeallocateHWnd();
        } catch (...) {
        }
    }
}

void TZylWndHandler::AllocateHWnd() {
    if (FHandle) return;
    TUnitState& unit = Unit();
    std::lock_guard<TCriticalSection> guard(*unit.ClassLock);
    WNDCLASSW wc{};
    // The class is registered once per module under the class lock; looking it up first keeps a
    // second window from failing in RegisterClassW. The extra bytes hold one handler pointer.
    if (!::GetClassInfoW(ModuleInstance(), ZylWndClassName, &wc)) {
        wc = WNDCLASSW{};
        wc.lpfnWndProc = ZylWindowFunction;
        wc.cbWndExtra = sizeof(LONG_PTR);
        wc.hInstance = ModuleInstance();
        wc.lpszClassName = ZylWndClassName;
        if (!::RegisterClassW(&wc))
            throw EZylException("Unable to register TZylWndControl hidden window class. Error #" +
                                std::to_string(::GetLastError()) + ".");
    }
    // A zero-size popup that is never shown; it belongs to the calling thread.
    HWND wnd = ::CreateWindowExW(WS_EX_TOOLWINDOW, ZylWndClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 ModuleInstance(), nullptr);
    if (!wnd)
        throw EZylException("Unable to create TZylWndControl hidden window.  Error #" +
                            std::to_string(::GetLastError()) + ".");
    ::SetWindowLongPtrW(wnd, 0, reinterpret_cast<LONG_PTR>(this));
    FHandle = wnd;
    ++unit.LiveWindows;
}

void TZylWndHandler::DeallocateHWnd() {
    if (!FHandle) return;
    for (auto& entry : FMsgMap) entry = nullptr;
    FMsgLow = 0;
    FMsgCount = 0;
    // The pointer is cleared before DestroyWindow so messages sent while the window is destroyed
    // reach DefWindowProc and not a handler being torn down. With FMsgLow back at 0,
    // RegisterMessage throws until a new base is set.
    HWND wnd = FHandle;
    ::SetWindowLongPtrW(wnd, 0, 0);
    ::DestroyWindow(wnd);
    FHandle = nullptr;
    TUnitState& unit = Unit();
    std::lock_guard<TCriticalSection> guard(*unit.ClassLock);
    // The last window unregisters the class; the clamp keeps the count from going below zero.
    if (--unit.LiveWindows < 1) {
        unit.LiveWindows = 0;
        ::UnregisterClassW(ZylWndClassName, ModuleInstance());
    }
}

UINT TZylWndHandler::RegisterMessage(TZylWndControl* Owner) {
    // Numbers below 1024 (WM_USER) belong to the system, and an FMsgLow below it means no base is
    // assigned.
    if (FMsgLow < 1024) throw EZylException("MsgLow not defined");
    if (FMsgCount >= ZylMsgBlockSize) throw EZylException("No more free message");
    // Takes the first free slot: with FMsgLow 2000 and slots 0 and 1 taken, the result is 2002.
    for (int i = 0; i < ZylMsgBlockSize; ++i) {
        if (!FMsgMap[i]) {
            FMsgMap[i] = Owner;
            ++FMsgCount;
            return FMsgLow + i;
        }
    }
    throw EZylException("No more free message");
}

void TZylWndHandler::UnregisterMessage(UINT& Msg) {
    // 0 means nothing is registered, which makes repeated calls harmless.
    if (Msg == 0) return;
    if (FMsgLow < 1024) throw EZylException("MsgLow not defined");
    if (Msg < FMsgLow || Msg >= FMsgLow + ZylMsgBlockSize) throw EZylException("Msg value out of bound");
    TZylWndControl*& entry = FMsgMap[Msg - FMsgLow];
    if (!entry) throw EZylException("Msg not registered");
    entry = nullptr;
    --FMsgCount;
    Msg = 0;
    // Returning the last number destroys the window; the handler stays in the pool until its
    // caller frees it.
    if (FMsgCount == 0) DeallocateHWnd();
}

void TZylWndHandler::UnregisterOwner(TZylWndControl* Owner) {
    if (FMsgLow < 1024) return;
    // The FMsgCount test ends the loop once UnregisterMessage has destroyed the window and cleared
    // the map.
    for (int i = 0; i < ZylMsgBlockSize && FMsgCount > 0; ++i) {
        if (FMsgMap[i] == Owner) {
            UINT msg = FMsgLow + i;
            UnregisterMessage(msg);
        }
    }
}

void TZylWndHandler::DropQueuedMessages(TZylWndControl* Owner) {
    if (!FHandle || FMsgLow < 1024) return;
    for (int i = 0; i < ZylMsgBlockSize; ++i) {
        if (FMsgMap[i] != Owner) continue;
        const UINT msg = FMsgLow + static_cast<UINT>(i);
        MSG m;
        // Removes every posted copy of the number from this window's queue.
        while (PeekTakeMessage(m, FHandle, msg, msg, PM_REMOVE | PM_NOYIELD)) {
        }
    }
}

void TZylWndHandler::Dispatch(HWND Wnd, TMessage& Msg) {
    // A component's message: after its WndProc returns, nothing of this
    // handler is touched (the component may have freed itself, and with it
    // this handler and the window).
    if (FMsgLow >= 1024 && Msg.Msg >= FMsgLow && Msg.Msg < FMsgLow + ZylMsgBlockSize) {
        if (TZylWndControl* owner = FMsgMap[Msg.Msg - FMsgLow]) {
            try {
                owner->WndProc(Msg);
            } catch (...) {
            }
            return;
        }
    }
    try {
        if (OnMessage) {
            bool handled = false;
            OnMessage(this, Msg, handled);
            if (handled) return;
        }
        // The callback runs outside the lock because creating or deleting a timer inside it takes
        // the same non-recursive mutex.
        if (Msg.Msg == WM_TIMER) {
            TZylTimer* timer = nullptr;
            {
                std::lock_guard<std::mutex> guard(TimerRegistryLock);
                auto it = TimerRegistry().find(Msg.WParam);
                if (it != TimerRegistry().end() && it->second.ThreadId == ::GetCurrentThreadId() &&
                    it->second.Wnd == Wnd)
                    timer = it->second.Timer;
            }
            if (timer) timer->WMTimer(Msg);
            return;  // anything else is dropped
        }
        // Thread-timer messages are dropped unhandled.
        if (Msg.Msg == ThreadTimerMessage()) return;  // no thread-timer class here
        Msg.Result = ::DefWindowProcW(Wnd, Msg.Msg, Msg.WParam, Msg.LParam);
    } catch (const std::exception& E) {
        // canClose is not used afterwards; the handler only gets notified.
        bool canClose = true;
        if (OnBgException) {
            try {
                OnBgException(this, E, canClose);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// TZylWndHandlerPool

TZylWndHandler* TZylWndHandlerPool::GetWndHandler(int MsgCnt, DWORD ThreadID) {
    TZylWndHandlerList* list = nullptr;
    // Finds this thread's list, or adds one at the end.
    for (auto it = FList.rbegin(); it != FList.rend(); ++it) {
        if ((*it)->ThreadID == ThreadID) {
            list = it->get();
            break;
        }
    }
    if (!list) {
        FList.push_back(std::make_unique<TZylWndHandlerList>(ThreadID));
        list = FList.back().get();
    }
    // A handler with enough free numbers is reused; its window is created later by the caller.
    for (auto& handler : list->Items)
        if (handler->GetFreeCount() >= MsgCnt) return handler.get();

    auto handler = std::make_unique<TZylWndHandler>();
    handler->FOwnerList = list;
    TUnitState& unit = Unit();
    // Every new handler takes the seed as its base. On first use the seed is 0, falls outside the
    // range and becomes ZylMsgBase.
    if (!(unit.Seed > 1024 && unit.Seed < 65435)) unit.Seed = ZylMsgBase;
    handler->FMsgLow = unit.Seed;
    list->Items.push_back(std::move(handler));
    return list->Items.back().get();
}

void TZylWndHandlerPool::FreeWndHandler(TZylWndHandler*& Handler) {
    if (!Handler) return;
    TZylWndHandlerList* list = Handler->FOwnerList;
    for (auto lit = FList.begin(); lit != FList.end(); ++lit) {
        if (lit->get() != list) continue;
        auto& items = list->Items;
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->get() == Handler) {
                items.erase(it);  // destroys the handler (and its window, if any)
                break;
            }
        }
        // A thread list left with no handlers is removed.
        if (items.empty()) FList.erase(lit);
        break;
    }
    Handler = nullptr;
}

int TZylWndHandlerPool::HandlerCount(DWORD ThreadID) {
    std::lock_guard<TCriticalSection> guard(FLock);
    for (auto& list : FList)
        if (list->ThreadID == ThreadID) return static_cast<int>(list->Items.size());
    return 0;
}

// ---------------------------------------------------------------------------
// TZylTimer

TZylTimer::TZylTimer(TZylWndControl* AOwner) : FOwner(AOwner) {
    if (!AOwner) throw EZylTimerException("Owner not assigned");
    // The atomic increment gives each timer a distinct id across threads.
    FId = NextTimerId++;
    std::lock_guard<std::mutex> guard(TimerRegistryLock);
    // Wnd is null, so Dispatch rejects WM_TIMER for this id until UpdateTimer records a window.
    TimerRegistry()[FId] = TTimerEntry{this, AOwner->ThreadId(), nullptr};
}

// The Windows timer is stopped where it was started: the owner may have
// given its window up already (its destructor runs first), while the
// window stays for the other components of the thread.
TZylTimer::~TZylTimer() {
    {
        std::lock_guard<std::mutex> guard(TimerRegistryLock);
        // Unregistering first makes Dispatch drop a WM_TIMER for this id still in the queue.
        TimerRegistry().erase(FId);
    }
    FEnabled = false;
    if (FWnd) ::KillTimer(FWnd, FId);
}

void TZylTimer::CheckWindow() const {
    // DeallocateHWnd resets the owner's thread id to 0; the check keeps UpdateTimer's GetHandle
    // from creating a window for a detached owner.
    if (FOwner->ThreadId() == 0) throw EZylTimerException("No window available");
}

void TZylTimer::SetEnabled(bool v) {
    if (v == FEnabled) return;
    CheckWindow();
    FEnabled = v;
    UpdateTimer();
}

void TZylTimer::SetInterval(unsigned v) {
    if (v == FInterval) return;
    CheckWindow();
    FInterval = v;
    UpdateTimer();
}

// Unlike the other setters, this always reapplies, even for the same callback.
void TZylTimer::SetOnTimer(TNotifyEvent v) {
    CheckWindow();
    FOnTimer = std::move(v);
    UpdateTimer();
}

void TZylTimer::UpdateTimer() {
    HWND wnd = FOwner->GetHandle();
    // The owner may have been reattached to another window since the timer started.
    if (FWnd && FWnd != wnd) ::KillTimer(FWnd, FId);
    ::KillTimer(wnd, FId);
    // Stays null unless the timer is restarted below.
    FWnd = nullptr;
    if (FInterval != 0 && FEnabled && FOnTimer) {
        // SetTimer with an existing id replaces that timer; on failure the timer is left disabled.
        if (::SetTimer(wnd, FId, FInterval, nullptr) == 0) {
            FEnabled = false;
            throw EZylTimerException("No more timers");
        }
        FWnd = wnd;
        FLastTick = ::GetTickCount();
    }
    std::lock_guard<std::mutex> guard(TimerRegistryLock);
    // The entry is rewritten even when stopped; its null Wnd makes Dispatch drop stray ticks.
    TimerRegistry()[FId] = TTimerEntry{this, FOwner->ThreadId(), FWnd};
}

void TZylTimer::WMTimer(TMessage& /*Msg*/) {
    const DWORD now = ::GetTickCount();
    // GetTickCount wraps at 32 bits: with FLastTick 0xFFFFFFF0 and now 0x10, elapsed is 0xF + 0x10
    // = 31.
    const DWORD elapsed = now >= FLastTick ? now - FLastTick : (0xFFFFFFFFu - FLastTick) + now;
    FLastTick = now;
    // Ticks that arrive early are ignored. With interval 100, a tick 40 ms after the last one does
    // not fire, and since FLastTick was already updated, the next tick is measured from this one.
    if (FOnTimer && elapsed >= FInterval) FOnTimer(this);
}

} // namespace qv
