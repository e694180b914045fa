// Reading a peer's request within its sizes, the bounded queue, and the
// reply payloads in both forms.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/PeerRequests.h"
#include "app/Program.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "controls/Spin2.h"
#include "tests/app/FakeLyricResults.h"
#include "tests/controls/SpinClicks.h"
#include "tests/app/PeerTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

COPYDATASTRUCT Copy(WORD kind, const void* data, DWORD size) {
    return COPYDATASTRUCT{static_cast<ULONG_PTR>(kind) << 16, size, const_cast<void*>(data)};
}

} // namespace

TEST(PeerRequests, PathIsReadWithinTheByteCountOnly) {
    // The path, then bytes that are not ours to read as text.
    const wchar_t data[] = {L'C', L':', L'\\', L'a', L'.', L'm', L'p', L'3', 0, L'X', L'Y'};
    const std::wstring longPath(MaxRequestPathLength, L'a');
    const std::wstring tooLong(MaxRequestPathLength + 1, L'a');
    struct Case {
        const char* Name;
        const void* Data;
        DWORD Size;
        bool Read;
        std::wstring Path;
    };
    const Case cases[] = {
        {"NUL inside", data, sizeof data, true, L"C:\\a.mp3"},
        {"NUL is the last character", data, 9 * sizeof(wchar_t), true, L"C:\\a.mp3"},
        {"no NUL within cbData", data, 8 * sizeof(wchar_t), false, L""},
        {"odd cbData", data, 9 * sizeof(wchar_t) - 1, false, L""},
        {"one byte", data, 1, false, L""},
        {"cbData 0", data, 0, false, L""},
        {"nil lpData", nullptr, 16, false, L""},
        {"empty path", data + 8, sizeof(wchar_t), true, L""},
        {"longest path", longPath.c_str(), static_cast<DWORD>((longPath.size() + 1) * 2), true, longPath},
        {"path over the limit", tooLong.c_str(), static_cast<DWORD>((tooLong.size() + 1) * 2), false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const COPYDATASTRUCT copy = Copy(cdrUnicode, c.Data, c.Size);
        std::wstring path = L"left over";
        EXPECT_EQ(ReadRequestPath(copy, path), c.Read);
        EXPECT_EQ(path, c.Path);
        const TPeerRequest request = ReadPeerRequest(reinterpret_cast<HWND>(0x1234), copy);
        EXPECT_EQ(request.Malformed, !c.Read);
        EXPECT_EQ(request.Path, c.Path);
        EXPECT_EQ(request.Peer, reinterpret_cast<HWND>(0x1234));
        EXPECT_EQ(request.Kind, cdrUnicode);
    }
}

TEST(PeerRequests, KindIsTheHighWordOfDwData) {
    struct Case {
        ULONG_PTR DwData;
        WORD Kind;
        bool File;
    };
    const Case cases[] = {{0, cdrVersion, false},      {0x0000FFFF, cdrVersion, false}, {0x00030000, cdrAnsi, true},
                          {0x0003ABCD, cdrAnsi, true}, {0x000D0000, cdrUnicode, true},  {0x00050000, 5, false},
                          {0x000E0000, 14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DwData);
        const COPYDATASTRUCT copy{c.DwData, 0, nullptr};
        EXPECT_EQ(RequestKind(copy), c.Kind);
        EXPECT_EQ(IsFileRequest(RequestKind(copy)), c.File);
    }
}

TEST(PeerRequests, QueueKeepsArrivalOrderAndRefusesBeyondItsBound) {
    TPeerRequestQueue queue;
    EXPECT_TRUE(queue.Empty());
    for (size_t i = 0; i < MaxWaitingRequests; ++i) {
        TPeerRequest request;
        request.Peer = reinterpret_cast<HWND>(i + 1);
        request.Kind = i % 2 ? cdrAnsi : cdrUnicode;
        request.Path = L"file" + std::to_wstring(i);
        ASSERT_TRUE(queue.Push(request)) << i;
    }
    TPeerRequest extra;
    extra.Path = L"one too many";
    EXPECT_FALSE(queue.Push(extra));
    EXPECT_EQ(queue.Count(), MaxWaitingRequests);

    TPeerRequest request;
    ASSERT_TRUE(queue.Pop(request));
    EXPECT_EQ(request.Path, L"file0");
    EXPECT_EQ(request.Peer, reinterpret_cast<HWND>(1));
    EXPECT_EQ(request.Kind, cdrUnicode);
    EXPECT_TRUE(queue.Push(extra)) << "a place freed by serving takes a new request";
    for (size_t i = 1; i < MaxWaitingRequests; ++i) {
        ASSERT_TRUE(queue.Pop(request));
        EXPECT_EQ(request.Path, L"file" + std::to_wstring(i));
    }
    ASSERT_TRUE(queue.Pop(request));
    EXPECT_EQ(request.Path, L"one too many");
    EXPECT_FALSE(queue.Pop(request));
    EXPECT_TRUE(queue.Empty());
}

TEST(PeerRequests, ReplyIsEveryLineWithCrLfThenTwoNuls) {
    const std::vector<std::wstring> lines = {L"검색 키 >> C:\\a.mp3", L" ", L"[00:01.00] 가사"};
    const std::wstring text = ReplyText(lines);
    EXPECT_EQ(text, L"검색 키 >> C:\\a.mp3\r\n \r\n[00:01.00] 가사\r\n");
    EXPECT_EQ(ReplyText({}), L"");

    // UTF-16: (characters + 2) x 2 bytes, little-endian.
    const std::string unicode = UnicodeReplyPayload(text);
    ASSERT_EQ(unicode.size(), (text.size() + 2) * 2);
    EXPECT_EQ(unicode.substr(0, 4), std::string("\x80\xAC\xC9\xC0", 4));  // "검색"
    EXPECT_EQ(unicode.substr(unicode.size() - 8), std::string("\r\0\n\0\0\0\0\0", 8));
    EXPECT_EQ(UnicodeReplyPayload(L""), std::string(4, '\0'));

    // 8-bit: counted in bytes after conversion; under code page 949 a Hangul
    // syllable takes two.
    const std::string korean = AnsiReplyPayload(L"가나 ab\r\n", 949);
    EXPECT_EQ(korean, std::string("\xB0\xA1\xB3\xAA ab\r\n\0\0", 11));
    EXPECT_EQ(AnsiReplyPayload(L"ab\r\n", 1252), std::string("ab\r\n\0\0", 6));
    EXPECT_EQ(AnsiReplyPayload(L""), std::string(2, '\0'));
    if (::GetACP() == 949) {
        EXPECT_EQ(AnsiReplyPayload(L"가나 ab\r\n"), korean);
    }
}


TEST(PeerRequests, RepliesCarryTheKindAskedForAndTheSender) {
    qvtest::ReplyCatcher peer;
    ASSERT_NE(peer.Window, nullptr);
    HWND from = reinterpret_cast<HWND>(0x4321);

    TPeerRequest request;
    request.Peer = peer.Window;
    request.Kind = cdrUnicode;
    SendReply(request, from, L"x\r\n");
    EXPECT_EQ(peer.Count, 1);
    EXPECT_EQ(peer.From, from);
    EXPECT_EQ(peer.DwData, 13u);
    EXPECT_EQ(peer.Bytes, std::string("x\0\r\0\n\0\0\0\0\0", 10));

    request.Kind = cdrAnsi;
    SendReply(request, from, L"");
    EXPECT_EQ(peer.Count, 2);
    EXPECT_EQ(peer.DwData, 3u);
    EXPECT_EQ(peer.Bytes, std::string(2, '\0'));

    // No peer window: nothing is sent.
    request.Peer = nullptr;
    SendReply(request, from, L"x");
    EXPECT_EQ(peer.Count, 2);
}

namespace {

// The program's main window in this process, and a peer window beside it.
class PeerRequestsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
    }
    qvtest::MessageBoxRecorder boxes;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
    qvtest::ReplyCatcher peer;
};

} // namespace

// While the user is at work (a search or a folder run: the busy flag; any
// modal window: the main window disabled under it) a request waits; once
// that is over it is served.
TEST_F(PeerRequestsWindow, ARequestWaitsWhileTheUserIsAtWorkAndIsServedAfter) {
    qvtest::TempDir dir;
    const std::wstring missing = dir.File(L"missing.mp3");
    const struct {
        const char* Name;
        std::function<void(bool)> AtWork;
    } cases[] = {
        {"busy flag", [&](bool on) { form->SetBusy(on); }},
        {"main window disabled", [&](bool on) { ::EnableWindow(form->Handle(), on ? FALSE : TRUE); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int before = peer.Count;
        c.AtWork(true);
        EXPECT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, missing), 1);
        qvtest::PumpMessages(400);
        EXPECT_EQ(peer.Count, before) << "served while the user was at work";
        c.AtWork(false);
        EXPECT_TRUE(qvtest::PumpUntil([&] { return peer.Count == before + 1; }, 10000));
        EXPECT_EQ(peer.From, form->Handle());
        EXPECT_EQ(peer.Bytes, std::string(4, '\0'));
        qvtest::PumpMessages(300);
        EXPECT_EQ(peer.Count, before + 1) << "a request answered twice";
    }
    EXPECT_EQ(boxes.Count(), 0u);
    program.DestroyForms();
}

// One request more than may wait is refused with the empty reply, but only
// once its sender's send has returned: a reply into that send would hold
// both sides up until the reply's time-out.
TEST_F(PeerRequestsWindow, ARefusedRequestIsAnsweredAfterItsSendReturned) {
    for (size_t i = 0; i < MaxWaitingRequests; ++i)
        ASSERT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, L"C:\\missing.mp3"), 1);
    EXPECT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, L"C:\\one too many.mp3", cdrAnsi), 1);
    EXPECT_EQ(peer.Count, 0) << "a reply from inside the request's own send";
    EXPECT_TRUE(qvtest::PumpUntil([&] { return peer.Count == static_cast<int>(MaxWaitingRequests) + 1; }, 30000));
    qvtest::PumpMessages(300);
    EXPECT_EQ(peer.Count, static_cast<int>(MaxWaitingRequests) + 1);
    program.DestroyForms();
}

// A peer whose window is gone by the time its request is served: nothing
// breaks, nothing is sent again, and the next peer gets its reply.
TEST_F(PeerRequestsWindow, APeerGoneBeforeItsReplyBreaksNothing) {
    {
        qvtest::ReplyCatcher gone;
        EXPECT_EQ(qvtest::AskForFile(form->Handle(), gone.Window, L"C:\\missing.mp3"), 1);
    }
    EXPECT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, L"C:\\missing.mp3", cdrAnsi), 1);
    EXPECT_TRUE(qvtest::PumpUntil([&] { return peer.Count == 1; }, 10000));
    EXPECT_EQ(peer.DwData, 3u);
    qvtest::PumpMessages(300);
    EXPECT_EQ(peer.Count, 1);
    program.DestroyForms();
}

TEST_F(PeerRequestsWindow, RequestsStillWaitingWhenTheWindowGoesGetTheEmptyReply) {
    // Accepted, but the window ends before its loop takes the notices; the
    // last one was refused and its reply not yet sent.
    for (size_t i = 0; i < MaxWaitingRequests; ++i)
        ASSERT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, L"C:\\one.mp3", i % 2 ? cdrAnsi : cdrUnicode), 1);
    EXPECT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, L"C:\\two.mp3"), 1);
    EXPECT_EQ(peer.Count, 0);
    program.DestroyForms();
    EXPECT_EQ(peer.Count, static_cast<int>(MaxWaitingRequests) + 1);
    EXPECT_EQ(peer.DwData, 13u);
    EXPECT_EQ(peer.Bytes, std::string(4, '\0'));
    qvtest::PumpMessages(20);
    EXPECT_EQ(peer.Count, static_cast<int>(MaxWaitingRequests) + 1) << "a request answered twice";
}

namespace {

// Runs `during` from inside a modal loop of this thread (a menu, the move
// loop) once it is up, then ends the loop with `end`.
void InsideLoop(const std::function<void()>& open, const std::function<void()>& during,
                const std::function<void()>& end) {
    static const std::function<void()>* Step = nullptr;
    bool ran = false;
    const std::function<void()> step = [&] {
        if (ran) return;
        ran = true;
        during();
        end();
    };
    Step = &step;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        if (Step) (*Step)();
    });
    open();
    ::KillTimer(nullptr, timer);
    Step = nullptr;
    EXPECT_TRUE(ran) << "the loop ended before the request came";
}

} // namespace

// While the user is inside something the window itself runs (a command
// with a loop inside it, a menu, the title bar's move loop, a scroll box
// dragged, a move by the window manager) or holds (an open drop-down list,
// a held spin button), a request waits; it is served once that has ended,
// and answered once.
TEST_F(PeerRequestsWindow, ARequestWaitsThroughTheWindowsLoopsAndHeldControls) {
    qvtest::TSyntheticMouseOnly mouse;
    qvtest::TFakeResults results;
    // More lines than the display shows, so it has a scroll box to drag.
    std::wstring lyric;
    for (int i = 10; i < 60; ++i) lyric += L"[00:" + std::to_wstring(i) + L".00]line&lt;br&gt;";
    results.Items = {{{L"Album", L"Artist", L"Title", L""}, lyric}};
    form->SetLyricResults(&results);
    form->ShowResults(1);

    qvtest::TempDir dir;
    const std::wstring missing = dir.File(L"missing.mp3");
    int servedInside = -1;
    // The request arrives and has time to be served (it must not be).
    const std::function<void()> request = [&] {
        const int before = peer.Count;
        EXPECT_EQ(qvtest::AskForFile(form->Handle(), peer.Window, missing), 1);
        qvtest::PumpMessages(400);
        servedInside = peer.Count - before;
    };
    HWND parity = form->Control(IDC_cbParitySel);
    HWND display = form->Control(IDC_DisplayMemo);
    const TTimerSpeedButton* up = form->edSecond()->Button()->UpButton();
    const struct {
        const char* Name;
        std::function<void()> Hold;  // enters the state, runs `request` in it, leaves it
    } cases[] = {
        {"a command with a loop inside it",
         [&] {
             // "파일 정보 / 태그 편집" with no file says so; this box runs a loop
             // that leaves the window enabled.
             const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& box) {
                 EXPECT_EQ(box.Text, L"파일이 지정되지 않았습니다.");
                 request();
                 return IDOK;
             });
             ::SendMessageW(form->Control(IDC_btnTagEdit), BM_CLICK, 0, 0);
             SetMessageBoxHandler(previous);
         }},
        {"a popup menu of the window",
         [&] {
             UniqueMenu menu(::CreatePopupMenu());
             ::AppendMenuW(menu.get(), MF_STRING, IDC_menuTagEdit, L"태그 편집");
             InsideLoop([&] { ::TrackPopupMenu(menu.get(), TPM_LEFTALIGN, 10, 10, 0, form->Handle(), nullptr); },
                        request, [] { ::EndMenu(); });
         }},
        {"the title bar's move loop",
         [&] {
             InsideLoop([&] { ::SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_MOVE, 0); }, request,
                        [&] { ::PostMessageW(form->Handle(), WM_KEYDOWN, VK_ESCAPE, 1); });
         }},
        {"an open drop-down list",
         [&] {
             ::SendMessageW(parity, CB_SHOWDROPDOWN, TRUE, 0);
             EXPECT_TRUE(::SendMessageW(parity, CB_GETDROPPEDSTATE, 0, 0));
             request();
             ::SendMessageW(parity, CB_SHOWDROPDOWN, FALSE, 0);
         }},
        {"a held spin button",
         [&] {
             qvtest::MouseDown(up);
             request();
             qvtest::MouseUp(up);
         }},
        {"the lyric display's scroll box dragged",
         [&] {
             // The system's tracking loop holds the mouse captured until the
             // button is released; nothing else marks the user at work.
             SCROLLBARINFO bar{};
             bar.cbSize = sizeof bar;
             ASSERT_TRUE(::GetScrollBarInfo(display, OBJID_VSCROLL, &bar));
             ASSERT_LT(bar.xyThumbTop, bar.xyThumbBottom) << "no scroll box";
             const POINT box = {(bar.rcScrollBar.left + bar.rcScrollBar.right) / 2,
                                bar.rcScrollBar.top + (bar.xyThumbTop + bar.xyThumbBottom) / 2};
             InsideLoop([&] { ::SendMessageW(display, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(box.x, box.y)); },
                        [&] {
                            EXPECT_EQ(::GetCapture(), display);
                            request();
                        },
                        [&] { ::PostMessageW(display, WM_LBUTTONUP, 0, 0); });
         }},
        {"a move by the window manager",
         [&] {
             // As Wine's X11 driver does when the window manager moves the
             // window: the thread's messages are dispatched between the two
             // notices, with no modal state and no capture.
             ::SendMessageW(form->Handle(), WM_ENTERSIZEMOVE, 0, 0);
             request();
             ::SendMessageW(form->Handle(), WM_EXITSIZEMOVE, 0, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int before = peer.Count;
        servedInside = -1;
        c.Hold();
        EXPECT_EQ(servedInside, 0) << "served while the user was at it";
        EXPECT_TRUE(qvtest::PumpUntil([&] { return peer.Count == before + 1; }, 10000)) << "not served after";
        EXPECT_EQ(peer.Bytes, std::string(4, '\0'));
        qvtest::PumpMessages(300);
        EXPECT_EQ(peer.Count, before + 1) << "a request answered twice";
    }
    form->SetLyricResults(nullptr);
    program.DestroyForms();
}
