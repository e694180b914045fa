// Hidden notification windows shared by the asynchronous components of a
// thread. Each window owns a block of 100 message numbers (1025..1124) and
// hands them out to the components living on it; the window procedure
// routes each number to its component. TZylTimer ticks on its owner's
// window.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "base/Component.h"
#include "base/Exceptions.h"
#include "base/Handles.h"

namespace qv {

class EZylException : public Exception { using Exception::Exception; };
class EZylTimerException : public Exception { using Exception::Exception; };

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

using TBgExceptionEvent = std::function<void(TObject* Sender, const std::exception& E, bool& CanClose)>;
using TZylMessageEvent = std::function<void(TObject* Sender, TMessage& Msg, bool& Handled)>;

constexpr const wchar_t* ZylWndClassName = L"ZylWndControlWindowClass";
constexpr int ZylMsgBlockSize = 100;   // message numbers per hidden window
constexpr UINT ZylMsgBase = 1025;      // first number of every block

class TZylWndHandler;
class TZylWndHandlerList;

// Base of every asynchronous network component. A component belongs to the
// thread that allocated its window; that thread must pump messages. Free a
// component from inside its own event only through Release.
class TZylWndControl : public TObject {
public:
    explicit TZylWndControl(TObject* AOwner = nullptr);
    ~TZylWndControl() override;

    virtual void FreeWindowOnce();
    virtual void WndProc(TMessage& Msg);
    virtual void HandleBackGroundException(const std::exception& E);
    virtual void TriggerBgException(const std::exception& E, bool& CanClose);
    // Destroys the component (the deferred free Release asked for).
    virtual void WMRelease(TMessage& Msg);
    virtual void AllocateHWnd();
    virtual void DeallocateHWnd();
    // How many message numbers the component takes from its window.
    virtual int MsgHandlersCount();
    virtual void AllocateMsgHandlers();
    virtual void FreeMsgHandlers();
    virtual void Abort();
    // Posts the release message: the component is deleted from the message
    // loop. Only for components created with new and owned by nobody else.
    virtual void Release();
    virtual void ThreadAttach();
    virtual void ThreadDetach();
    virtual void MessageLoop();
    virtual bool ProcessMessage();
    virtual void ProcessMessages();
    virtual void MessagePump();

    // Allocates the window when there is none yet.
    HWND GetHandle();
    HWND Handle() const { return FHandle; }
    DWORD ThreadId() const { return FThreadId; }
    bool Terminated() const { return FTerminated; }
    void SetTerminated(bool v) { FTerminated = v; }
    bool MultiThreaded() const { return FMultiThreaded; }
    virtual void SetMultiThreaded(bool v) { FMultiThreaded = v; }
    TZylWndHandler* WndHandler() const { return FWndHandler; }
    UINT MsgRelease() const { return FMsgRelease; }
    TObject* Owner() const { return FOwner; }
    // True while the destructor runs.
    bool Destroying() const { return FDestroying; }

    TBgExceptionEvent OnBgException;

protected:
    // Marks the component as being destroyed. Destructors of classes that
    // take message numbers call it first and then FreeWindowOnce, while
    // their own FreeMsgHandlers can still run; numbers left behind are
    // released by this class's destructor in any case.
    void BeginDestroy();

    TObject* FOwner = nullptr;
    bool FWindowFreed = false;
    HWND FHandle = nullptr;
    DWORD FThreadId = 0;
    bool FTerminated = false;
    bool FMultiThreaded = false;
    TZylWndHandler* FWndHandler = nullptr;
    UINT FMsgRelease = 0;
    bool FDestroying = false;
};

// One hidden window with its block of message numbers.
class TZylWndHandler : public TObject {
public:
    TZylWndHandler() = default;
    ~TZylWndHandler() override;

    void AllocateHWnd();
    void DeallocateHWnd();
    UINT RegisterMessage(TZylWndControl* Owner);
    void UnregisterMessage(UINT& Msg);
    // Clears every number still held by Owner (a component being destroyed).
    void UnregisterOwner(TZylWndControl* Owner);
    // Takes out of the calling thread's queue what was posted to this window
    // under Owner's numbers and not handled yet.
    void DropQueuedMessages(TZylWndControl* Owner);
    int GetFreeCount() const { return ZylMsgBlockSize - FMsgCount; }
    void Dispatch(HWND Wnd, TMessage& Msg);

    HWND Handle() const { return FHandle; }
    UINT MsgLow() const { return FMsgLow; }
    int MsgCount() const { return FMsgCount; }
    TZylWndHandlerList* OwnerList() const { return FOwnerList; }

    TBgExceptionEvent OnBgException;
    TZylMessageEvent OnMessage;

private:
    friend class TZylWndHandlerPool;
    HWND FHandle = nullptr;
    TZylWndControl* FMsgMap[ZylMsgBlockSize] = {};
    UINT FMsgLow = 0;
    int FMsgCount = 0;
    TZylWndHandlerList* FOwnerList = nullptr;
};

// The handlers of one thread.
class TZylWndHandlerList {
public:
    explicit TZylWndHandlerList(DWORD threadId) : ThreadID(threadId) {}
    DWORD ThreadID;
    std::vector<std::unique_ptr<TZylWndHandler>> Items;
};

// All windows of the process, one list per thread, under one lock.
class TZylWndHandlerPool {
public:
    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    TZylWndHandler* GetWndHandler(int MsgCnt, DWORD ThreadID);
    void FreeWndHandler(TZylWndHandler*& Handler);
    bool Empty() const { return FList.empty(); }
    // For tests: the number of windows the calling thread has.
    int HandlerCount(DWORD ThreadID);

private:
    TCriticalSection FLock;
    std::vector<std::unique_ptr<TZylWndHandlerList>> FList;
};

TZylWndHandlerPool& ZylWndHandlerPool();
// The number of hidden windows alive in the process.
int ZylLiveWindowCount();
bool ZylWndClassRegistered();

// A timer that ticks on its owner's hidden window. WM_TIMER messages are
// accepted only for timers alive in the registry of the owner's thread.
class TZylTimer : public TObject {
public:
    explicit TZylTimer(TZylWndControl* AOwner);
    ~TZylTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned v);
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent v);

    virtual void UpdateTimer();
    virtual void WMTimer(TMessage& Msg);

    // The id the Windows timer carries (never an address).
    UINT_PTR TimerId() const { return FId; }
    TZylWndControl* OwnerControl() const { return FOwner; }

private:
    void CheckWindow() const;

    TZylWndControl* FOwner;
    UINT_PTR FId = 0;
    bool FEnabled = true;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
    DWORD FLastTick = 0;
    HWND FWnd = nullptr;  // the window the Windows timer runs on (none: stopped)
};

} // namespace qv
