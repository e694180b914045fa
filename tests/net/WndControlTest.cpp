/*
 * Tests the hidden window that the components of a thread share. The window's handler gives out
 * consecutive message numbers from 1025 (WM_USER + 1), as many as each component asks for; it
 * reuses freed numbers and starts a second window when the first is full. Destroying the last
 * component of a thread destroys its window, and the last window unregisters the class. The
 * ZylTimer tests check that WM_TIMER reaches only live timers of the window and that a timer dies
 * with its owner while the window stays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "net/TarnwickZylWSocket.h"
#include "net/TarnwickZylWndControl.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// A component that needs seven numbers, as a socket does.
class SevenNumbers : public TZylWndControl {
public:
    // Takes its window at once, so the numbers are given out on construction.
    SevenNumbers() { GetHandle(); }
    // Frees the window from the derived destructor so the FreeMsgHandlers override still runs;
    // called from the base destructor, it would reach only the base version.
    ~SevenNumbers() override { FreeWindowOnce(); }
    // One number for the base's release message plus six in FMore.
    int MsgHandlersCount() override { return 7; }
    void AllocateMsgHandlers() override {
        // Base first, so the release number comes before the six extra ones and all seven are
        // consecutive.
        TZylWndControl::AllocateMsgHandlers();
        for (auto& m : FMore) m = FWndHandler->RegisterMessage(this);
    }
    void FreeMsgHandlers() override {
        // Frees in reverse order of allocation: own numbers first, then the base's.
        for (auto& m : FMore) FWndHandler->UnregisterMessage(m);
        TZylWndControl::FreeMsgHandlers();
    }

private:
    UINT FMore[6] = {};
};

} // namespace

TEST(WndControl, ComponentsOfOneThreadShareAWindowWithConsecutiveNumbers) {
    // Precondition: no component from an earlier test still holds a handler on this thread.
    ASSERT_EQ(ZylWndHandlerPool().HandlerCount(::GetCurrentThreadId()), 0) << "a test left a component behind";
    auto control = std::make_unique<TZylWndControl>();
    HWND wnd = control->GetHandle();
    EXPECT_EQ(control->MsgRelease(), 1025u);
    auto socket = std::make_unique<TWSocket>();
    EXPECT_EQ(socket->Handle(), wnd);
    // The socket takes seven numbers, 1026 to 1032, right after the control's 1025.
    EXPECT_EQ(socket->MsgRelease(), 1026u);
    EXPECT_EQ((std::vector<UINT>{socket->MsgAsyncSelect(), socket->MsgGetHostByName(), socket->MsgGetHostByAddr(),
                                 socket->MsgCloseDelayed(), socket->MsgTestException(),
                                 socket->MsgTriggerDataAvailable()}),
              (std::vector<UINT>{1027, 1028, 1029, 1030, 1031, 1032}));
    auto seven = std::make_unique<SevenNumbers>();
    EXPECT_EQ(seven->Handle(), wnd);
    EXPECT_EQ(seven->MsgRelease(), 1033u);
    // 1 + 7 + 7 = 15 numbers registered on the one window.
    EXPECT_EQ(control->WndHandler()->MsgCount(), 15);
    EXPECT_EQ(ZylWndHandlerPool().HandlerCount(::GetCurrentThreadId()), 1);
    // The window long holds the handler (pointer-sized).
    EXPECT_EQ(::GetWindowLongPtrW(wnd, 0), reinterpret_cast<LONG_PTR>(control->WndHandler()));

    // A freed number is taken again by the next component.
    control.reset();
    auto again = std::make_unique<TZylWndControl>();
    EXPECT_EQ(again->GetHandle(), wnd);
    // 1025, freed by the control, goes to the next component.
    EXPECT_EQ(again->MsgRelease(), 1025u);

    // The last component of the thread destroys the window and the list;
    // the last window of the process unregisters the class.
    again.reset();
    socket.reset();
    // The window stays while any component of the thread remains.
    EXPECT_TRUE(::IsWindow(wnd));
    seven.reset();
    EXPECT_FALSE(::IsWindow(wnd));
    EXPECT_EQ(ZylWndHandlerPool().HandlerCount(::GetCurrentThreadId()), 0);
    EXPECT_EQ(ZylLiveWindowCount(), 0);
    EXPECT_FALSE(ZylWndClassRegistered());
}

TEST(WndControl, AFullWindowMakesASecondOne) {
    std::vector<std::unique_ptr<SevenNumbers>> many;
    // Fourteen components of seven use 98 numbers; seven more do not fit, so the fifteenth starts
    // a second window numbered from 1025.
    for (int i = 0; i < 14; ++i) many.push_back(std::make_unique<SevenNumbers>());  // 98 numbers
    auto extra = std::make_unique<SevenNumbers>();
    EXPECT_NE(extra->Handle(), many.front()->Handle());
    EXPECT_EQ(extra->MsgRelease(), 1025u);
    EXPECT_EQ(ZylWndHandlerPool().HandlerCount(::GetCurrentThreadId()), 2);
    extra.reset();
    // Freeing the only component of the second window removes that handler.
    EXPECT_EQ(ZylWndHandlerPool().HandlerCount(::GetCurrentThreadId()), 1);
}

TEST(WndControl, TwoThreadsGetTwoWindowsNumberedFromTheStart) {
    TZylWndControl here;
    HWND mine = here.GetHandle();
    HWND theirs = nullptr;
    UINT theirNumber = 0;
    int windowsWhileBoth = 0;
    std::thread other([&] {
        TZylWndControl there;
        theirs = there.GetHandle();
        theirNumber = there.MsgRelease();
        windowsWhileBoth = ZylLiveWindowCount();
    });
    other.join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    // Each thread's window numbers from 1025 independently of other threads.
    EXPECT_EQ(theirNumber, 1025u);
    EXPECT_EQ(here.MsgRelease(), 1025u);
    EXPECT_EQ(windowsWhileBoth, 2);
    // The other thread's window went with its component; this thread's window keeps the class
    // registered.
    EXPECT_EQ(ZylLiveWindowCount(), 1);
    EXPECT_TRUE(ZylWndClassRegistered());
}

TEST(WndControl, DetachFromAnotherThreadIsRefused) {
    TZylWndControl c;
    c.GetHandle();
    std::string message;
    std::thread other([&] {
        try {
            // Only the thread that owns the window may detach the component.
            c.ThreadDetach();
        } catch (const EZylException& e) {
            message = e.what();
        }
    });
    other.join();
    EXPECT_EQ(message, "Cannot detach from another thread");
    // Attaching while still attached raises as well.
    EXPECT_THROW(c.ThreadAttach(), EZylException);
    c.ThreadDetach();
    EXPECT_EQ(c.Handle(), nullptr);
    c.ThreadAttach();
    EXPECT_NE(c.Handle(), nullptr);
}

TEST(WndControl, ProcessMessageAndQuit) {
    TZylWndControl c;
    qvtest::PumpMessages(10);
    // False while no WM_QUIT has been taken.
    EXPECT_FALSE(c.ProcessMessage());
    EXPECT_FALSE(c.Terminated());
    ::PostQuitMessage(0);
    // Returns true when it takes WM_QUIT, and Terminated stays set, so the next call returns
    // false.
    EXPECT_TRUE(c.ProcessMessage());
    EXPECT_TRUE(c.Terminated());
    EXPECT_FALSE(c.ProcessMessage());
}

TEST(WndControl, MessageLoopEndsAtQuit) {
    std::atomic<bool> terminated{false};
    std::thread worker([&] {
        TZylWndControl c;
        c.GetHandle();
        ::PostQuitMessage(0);
        // Returns once it takes the quit message posted before the loop started.
        c.MessageLoop();
        terminated = c.Terminated();
    });
    worker.join();
    EXPECT_TRUE(terminated);
}

TEST(ZylTimer, TicksOnlyForLiveTimersOfTheWindow) {
    TZylWndControl owner;
    HWND wnd = owner.GetHandle();
    int ticks = 0;
    auto timer = std::make_unique<TZylTimer>(&owner);
    timer->SetInterval(20);
    timer->SetOnTimer([&](TObject*) { ++ticks; });
    ASSERT_TRUE(qvtest::PumpUntil([&] { return ticks >= 2; }, 5000));

    // WM_TIMER with an id no live timer has, even with a callback address,
    // is dropped (the default handling would call that address).
    const UINT_PTR freedId = timer->TimerId();
    timer.reset();
    const int before = ticks;
    ::PostMessageW(wnd, WM_TIMER, freedId, 0);
    ::PostMessageW(wnd, WM_TIMER, 12345, static_cast<LPARAM>(0x12345678));
    ::PostMessageW(wnd, WM_TIMER, reinterpret_cast<WPARAM>(&owner), 0);
    qvtest::PumpMessages(200);
    EXPECT_EQ(ticks, before);
}

// A component that owns a running timer and, like the components with
// further message numbers, gives its window up first in its destructor.
class TimerOwner : public TZylWndControl {
public:
    TimerOwner() {
        GetHandle();
        Timer = std::make_unique<TZylTimer>(this);
        Timer->SetInterval(10);
        Timer->SetOnTimer([](TObject*) {});
    }
    ~TimerOwner() override {
        // Marks the component as being destroyed before its window and timer go.
        BeginDestroy();
        FreeWindowOnce();
    }
    std::unique_ptr<TZylTimer> Timer;
};

TEST(ZylTimer, DiesWithItsOwnerOnAWindowThatStays) {
    TZylWndControl keeper;  // keeps the thread's window alive
    HWND wnd = keeper.GetHandle();
    UINT_PTR id = 0;
    {
        TimerOwner owner;
        ASSERT_EQ(owner.Handle(), wnd);
        id = owner.Timer->TimerId();
    }
    // KillTimer fails, which shows the timer was already removed from the window.
    EXPECT_FALSE(::KillTimer(wnd, id)) << "the freed timer still runs on the shared window";
}

TEST(ZylTimer, NeedsAnOwnerWithAWindowAndAHandler) {
    // A null owner is refused at construction.
    EXPECT_THROW(TZylTimer(nullptr), EZylTimerException);
    TZylWndControl windowless;
    // An owner that never created its window can hold a timer, but setting an interval raises.
    TZylTimer t(&windowless);
    try {
        t.SetInterval(50);
        FAIL();
    } catch (const EZylTimerException& e) {
        EXPECT_STREQ(e.what(), "No window available");
    }
    // Without OnTimer no Windows timer runs; setting it starts one.
    TZylWndControl owner;
    owner.GetHandle();
    TZylTimer idle(&owner);
    idle.SetInterval(10);
    // KillTimer fails because no system timer was started without OnTimer.
    EXPECT_FALSE(::KillTimer(owner.Handle(), idle.TimerId()));
    int ticks = 0;
    idle.SetOnTimer([&](TObject*) { ++ticks; });
    ASSERT_TRUE(qvtest::PumpUntil([&] { return ticks >= 1; }, 5000));
    idle.SetEnabled(false);
    // Disabling stops the system timer, so there is nothing left to kill.
    EXPECT_FALSE(::KillTimer(owner.Handle(), idle.TimerId()));
}

TEST(WndControl, MessagesOfAComponentFreedByItsOwnEventStopThere) {
    // A component that frees itself from its own message, then the window
    // goes: nothing afterwards may touch the freed handler.
    auto* c = new TZylWndControl;
    HWND wnd = c->GetHandle();
    // Release frees the component through its own message; as the thread's last component, its
    // going destroys the window.
    c->Release();
    ::PostMessageW(wnd, WM_USER + 5, 0, 0);  // nobody's number, after the release
    qvtest::PumpMessages(100);
    EXPECT_FALSE(::IsWindow(wnd));
}
