// Other programs asking for lyrics, end to end: the real program
// (Quenvarel2.exe, started here beside a settings file that names the local
// lyrics service), the service in a second process, and test peers
// (qv_lyrics_peer.exe) as further processes. Where the work a request costs
// is counted, the program's window is in this process instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/PeerRequests.h"
#include "app/Program.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/app/PeerTestSupport.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkCounts.h"

using namespace qv;
using namespace qvtest;

namespace {

// A window's text, asked of the window itself (it belongs to another process).
std::wstring TextOf(HWND window) {
    const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

// The visible main window of a process, or nil.
HWND MainWindowOf(DWORD processId) {
    struct Search {
        DWORD Id;
        HWND Found;
    } search{processId, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner != s->Id || !::IsWindowVisible(hwnd) || TextOf(hwnd) != L"Quenvarel2") return TRUE;
            s->Found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND ControlOf(HWND main, int id) {
    struct Search {
        int Id;
        HWND Found;
    } search{id, nullptr};
    ::EnumChildWindows(
        main,
        [](HWND hwnd, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            if (::GetDlgCtrlID(hwnd) != s->Id) return TRUE;
            s->Found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The lines of a list box of another process.
Lines ListLines(HWND list, UINT countMsg, UINT lengthMsg, UINT textMsg) {
    Lines lines;
    const LRESULT count = ::SendMessageW(list, countMsg, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = ::SendMessageW(list, lengthMsg, i, 0);
        if (length < 0) break;
        std::wstring line(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT copied = ::SendMessageW(list, textMsg, i, reinterpret_cast<LPARAM>(line.data()));
        line.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
        lines.push_back(line);
    }
    return lines;
}

class PeerProtocolTest : public ::testing::Test {
protected:
    static void StartAll(double serviceDelay) {
        StartService(serviceDelay);
        if (!::testing::Test::HasFatalFailure()) StartProgram();
    }

    // The service, knowing the test songs' lyrics.
    static void StartService(double serviceDelay) {
        dir = std::make_unique<qvtest::TempDir>();
        server = std::make_unique<qvtest::LyricsServiceProcess>(dir->File(L"lyrics.sqlite3"));

        // Three songs the service knows by their audio checksums (one in a
        // folder whose name ends in a dot, which the plain path rules would
        // trim), one the service does not know, and files that are no songs.
        first = {dir->CopyFixture(L"mp3-cbr-id3v23.mp3", L"첫째 노래.mp3"), L"피어 앨범",
                 {L"[00:01.00] 첫 줄 가사", L"[00:02.50] 둘째 줄 노래"}};
        second = {dir->CopyFixture(L"flac-comments.flac", L"second song.flac"), L"Second Album",
                  {L"[00:00.50] the second song", L"[00:03.00] ends here"}};
        ASSERT_TRUE(qvtest::MakeFolder(dir->File(L"R.E.M.")));
        dotted = {dir->CopyFixture(L"mp3-ffmpeg-id3v24.mp3", L"R.E.M.\\Drive.mp3"), L"Automatic",
                  {L"[00:00.80] a song in R.E.M."}};
        unknown = dir->CopyFixture(L"ogg-oggenc.ogg", L"unknown.ogg");
        std::string firstSum, secondSum, dottedSum;
        MakeMp3Checksum(first.File, firstSum);
        MakeFileChecksum(second.File, secondSum, 0);
        // From the fixture itself (the same audio): the test's own reading
        // does not depend on the path form the program is checked for.
        MakeMp3Checksum(qvtest::DataFile(L"mp3-ffmpeg-id3v24.mp3"), dottedSum);
        for (const std::string* sum : {&firstSum, &secondSum, &dottedSum}) ASSERT_EQ(sum->size(), 32u);
        ASSERT_NE(dottedSum, firstSum);
        const struct {
            const wchar_t* Name;
            std::string Text;
            std::string Checksum;
        } imports[] = {
            {L"first.lrc", "[ar:Peer Test]\n[ti:첫째 노래]\n[al:피어 앨범]\n[by:tester]\n[00:01.00]첫 줄 가사\n"
                           "[00:02.50]둘째 줄 노래\n",
             firstSum},
            {L"second.lrc", "[ar:Peer Test]\n[ti:Second Song]\n[al:Second Album]\n[00:00.50]the second song\n"
                            "[00:03.00]ends here\n",
             secondSum},
            {L"dotted.lrc", "[ar:R.E.M.]\n[ti:Drive]\n[al:Automatic]\n[by:tester]\n[00:00.80]a song in R.E.M.\n", dottedSum},
        };
        std::string out;
        for (const auto& lyric : imports) {
            ASSERT_TRUE(qvtest::WriteFileBytes(dir->File(lyric.Name), lyric.Text));
            ASSERT_EQ(server->ImportLrc(dir->File(lyric.Name), lyric.Checksum, &out), 0)
                << out;
        }
        ASSERT_TRUE(server->Start("--delay " + std::to_string(serviceDelay))) << server->Log();
    }

    // The program in a folder of its own, with settings that name the
    // service.
    static void StartProgram() {
        const std::wstring programDir = dir->File(L"program");
        ASSERT_TRUE(::CreateDirectoryW(programDir.c_str(), nullptr));
        const std::wstring exe = programDir + L"\\Quenvarel2.exe";
        ASSERT_TRUE(::CopyFileW((std::wstring(QV_BINARY_DIR) + L"\\Quenvarel2.exe").c_str(), exe.c_str(), FALSE));
        ASSERT_TRUE(qvtest::WriteFileBytes(programDir + L"\\Quenvarel2.INI",
                                           "[QUENVAREL2_SETUP]\r\nLYRICS_HOST=" + WideToUtf8(server->Host()) + "\r\n"));
        program = std::make_unique<Child>();
        ASSERT_TRUE(Start(L"\"" + exe + L"\"", *program, programDir));
        const ULONGLONG end = ::GetTickCount64() + StartMs;
        while (!(mainWindow = MainWindowOf(program->Id)) && ::GetTickCount64() < end && !Ended(*program, 20)) {
        }
        ASSERT_NE(mainWindow, nullptr) << "the program's window did not appear";
    }

    static void StopAll() {
        if (program) {
            if (mainWindow) ::PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            if (!Ended(*program, 30000)) ::TerminateProcess(program->Process.get(), 1);
            program.reset();
        }
        mainWindow = nullptr;
        server.reset();
        dir.reset();
    }

    static void SetUpTestSuite() { StartAll(0.0); }
    static void TearDownTestSuite() { StopAll(); }

    void SetUp() override {
        if (!mainWindow) FAIL() << "the program did not start";
    }

    // Starts a peer with commands; its log is peerN.log.
    Child StartPeer(const std::vector<std::wstring>& commands, std::wstring& log) {
        log = dir->File(L"peer" + std::to_wstring(++peerCount) + L".log");
        Child peer;
        EXPECT_TRUE(qvtest::StartPeer(log, mainWindow, commands, peer));
        return peer;
    }

    PeerLog RunPeer(const std::vector<std::wstring>& commands) {
        std::wstring log;
        Child peer = StartPeer(commands, log);
        // Taking messages meanwhile: the program's window may be this
        // process's own.
        if (!peer.Process || !PumpUntil([&] { return Ended(peer, 0); }, PeerMs)) {
            ADD_FAILURE() << "the peer did not end";
            if (peer.Process) ::TerminateProcess(peer.Process.get(), 1);
        }
        return PeerLog(qvtest::ReadFileBytes(log));
    }

    static void ExpectAnsiReply(const Reply& reply, const TestLyric& lyric) {
        const std::wstring text = Joined(FoundDisplay(lyric));
        EXPECT_EQ(reply.DwData, 3u);
        EXPECT_EQ(reply.Bytes, WideToAnsi(text) + std::string(2, '\0'));
        EXPECT_EQ(reply.CbData, reply.Bytes.size());
        if (::GetACP() == 949) {
            // Two bytes per Hangul syllable: the count is in bytes, not characters.
            EXPECT_GT(reply.CbData, text.size() + 2);
            EXPECT_EQ(AnsiToWide(reply.Bytes.substr(0, reply.Bytes.size() - 2), 949), text);
        }
    }

    // Waits until the window shows a file of this name as the opened one;
    // the program reads its controls only while it takes messages, so it
    // then waits for the service or is done.
    bool WaitUntilOpened(const std::wstring& name) const {
        HWND fileEdit = ControlOf(mainWindow, IDC_edFile);
        const ULONGLONG end = ::GetTickCount64() + StartMs;
        while (TextOf(fileEdit).find(name) == std::wstring::npos) {
            if (::GetTickCount64() >= end) return false;
            ::Sleep(10);
        }
        return true;
    }

    Lines DisplayLines() const {
        return ListLines(ControlOf(mainWindow, IDC_DisplayMemo), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
    }

    static std::unique_ptr<qvtest::TempDir> dir;
    static std::unique_ptr<qvtest::LyricsServiceProcess> server;
    static std::unique_ptr<Child> program;
    static HWND mainWindow;
    static TestLyric first, second, dotted;
    static std::wstring unknown;
    static int peerCount;
};

std::unique_ptr<qvtest::TempDir> PeerProtocolTest::dir;
std::unique_ptr<qvtest::LyricsServiceProcess> PeerProtocolTest::server;
std::unique_ptr<Child> PeerProtocolTest::program;
HWND PeerProtocolTest::mainWindow = nullptr;
TestLyric PeerProtocolTest::first, PeerProtocolTest::second, PeerProtocolTest::dotted;
std::wstring PeerProtocolTest::unknown;
int PeerProtocolTest::peerCount = 0;

// The same against a service that answers each request late, so a request
// can arrive while a search waits.
class PeerProtocolSlowServiceTest : public PeerProtocolTest {
protected:
    static void SetUpTestSuite() { StartAll(2.0); }
    static void TearDownTestSuite() { StopAll(); }
};

// The program's main window in this process, asked by the test peer as the
// real program is: what the window asks of the system while it serves a
// request is counted here, in the process that serves it.
class PeerProtocolHereTest : public PeerProtocolTest {
protected:
    static void SetUpTestSuite() { StartService(0.0); }
    static void TearDownTestSuite() { StopAll(); }

    void SetUp() override {
        ASSERT_TRUE(program.CreateForms());
        form = program.MainForm();
        form->Show();
        ASSERT_TRUE(LyricsSearchClient() || LyricsStart());
        LyricsSetHost(server->Host());
        mainWindow = form->Handle();
    }
    void TearDown() override {
        mainWindow = nullptr;
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        EXPECT_EQ(boxes.Count(), 0u);
    }

    const ScopedSettingsFile settingsFile{dir->File(L"Quenvarel2.INI")};
    MessageBoxRecorder boxes;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

TEST_F(PeerProtocolTest, VersionAndProbeAnswerOnceAndChangeNothing) {
    const std::wstring fileBefore = TextOf(ControlOf(mainWindow, IDC_edFile));
    const Lines displayBefore = DisplayLines();
    const PeerLog log = RunPeer({L"probe", L"probe-other", L"version"});
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);

    // Answers from other programs (tests running beside this one) may come
    // too: only those naming our window count. The probe gets exactly one,
    // the broadcast with another lParam none.
    const std::string ours = std::to_string(reinterpret_cast<uintptr_t>(mainWindow)) + " ";
    std::vector<std::string> answers;
    bool otherPart = false;
    for (const auto& line : log.Lines) {
        if (line == "result 0x01000001") otherPart = true;
        if (line.rfind("answer " + ours, 0) == 0) answers.push_back(line);
    }
    EXPECT_EQ(answers, std::vector<std::string>{"answer " + ours + "1"});
    EXPECT_EQ(log.Results, std::vector<std::string>{"0x01000001"});
    EXPECT_TRUE(otherPart);
    EXPECT_TRUE(log.Replies.empty());
    EXPECT_EQ(TextOf(ControlOf(mainWindow, IDC_edFile)), fileBefore);
    EXPECT_EQ(DisplayLines(), displayBefore);
}

TEST_F(PeerProtocolTest, FoundLyricInUtf16AndInTheCodePageAndShownInTheWindow) {
    const PeerLog log =
        RunPeer({L"unicode", first.File, L"ansi", second.File, L"unicode", dotted.File, L"ansi", first.File});
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    EXPECT_EQ(log.Results, (std::vector<std::string>{"1", "1", "1", "1"}));
    ASSERT_EQ(log.Replies.size(), 4u);
    ExpectUnicodeReply(log.Replies[0], first);
    ExpectAnsiReply(log.Replies[1], second);
    ExpectUnicodeReply(log.Replies[2], dotted);
    ExpectAnsiReply(log.Replies[3], first);

    // The window shows the last requested file and its first result.
    const std::wstring shownFile = TextOf(ControlOf(mainWindow, IDC_edFile));
    EXPECT_NE(shownFile.find(L"첫째 노래.mp3"), std::wstring::npos) << shownFile;
    EXPECT_EQ(DisplayLines(), FoundDisplay(first));
    EXPECT_EQ(TextOf(ControlOf(mainWindow, IDC_edNumLyrics)), L"1");
    EXPECT_EQ(ListLines(ControlOf(mainWindow, IDC_cbLyricsList), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT),
              Lines{L"Peer Test > 첫째 노래 (by tester)"});
}

TEST_F(PeerProtocolTest, MissingUnsupportedInvalidAndUnknownFilesGetTheEmptyReply) {
    const std::wstring text = dir->File(L"notes.txt");
    const std::wstring broken = dir->File(L"broken.mp3");
    const std::wstring brokenWma = dir->File(L"broken.wma");
    ASSERT_TRUE(qvtest::WriteFileBytes(text, "not a song"));
    ASSERT_TRUE(qvtest::WriteFileBytes(broken, std::string(4096, 'x')));
    ASSERT_TRUE(qvtest::WriteFileBytes(brokenWma, std::string(4096, 'x')));
    const std::vector<std::wstring> files = {dir->File(L"missing.mp3"), dir->File(L"missing.wma"), text, broken,
                                             brokenWma, unknown, dir->Path()};
    std::vector<std::wstring> commands;
    for (const auto& file : files) {
        commands.insert(commands.end(), {L"unicode", file, L"ansi", file});
    }
    const PeerLog log = RunPeer(commands);
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    ASSERT_EQ(log.Replies.size(), files.size() * 2);
    for (size_t i = 0; i < log.Replies.size(); ++i) {
        SCOPED_TRACE(i);
        const bool unicode = i % 2 == 0;
        EXPECT_EQ(log.Results[i], "1");
        EXPECT_EQ(log.Replies[i].DwData, unicode ? 13u : 3u);
        EXPECT_EQ(log.Replies[i].Bytes, std::string(unicode ? 4 : 2, '\0'));
        EXPECT_EQ(log.Replies[i].CbData, unicode ? 4u : 2u);
    }
}

// A path whose name Wine shows with U+FFFD (CP949 bytes) may reach another
// song of its folder: it gets the empty reply, even when the song it reaches
// has a lyric in the service.
TEST_F(PeerProtocolTest, ASongNamedInBytesThatAreNotUtf8GetsTheEmptyReply) {
    const std::wstring folder = dir->File(L"cp949");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const qvtest::EmptiedByHostAtEnd emptied{folder};
    const std::wstring made = dir->File(L"made.mp3");
    ASSERT_TRUE(::CopyFileW(first.File.c_str(), made.c_str(), FALSE));  // audio the service knows
    ASSERT_TRUE(qvtest::PlaceUnderByteName(made, folder, "\xB0\xA1.mp3"));
    const std::wstring shown = folder + L"\\" + std::wstring(2, L'\xFFFD') + L".mp3";
    const std::wstring fileBefore = TextOf(ControlOf(mainWindow, IDC_edFile));

    const PeerLog log = RunPeer({L"unicode", shown});
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    ASSERT_EQ(log.Replies.size(), 1u);
    EXPECT_EQ(log.Replies[0].DwData, 13u);
    EXPECT_EQ(log.Replies[0].Bytes, std::string(4, '\0'));
    EXPECT_EQ(TextOf(ControlOf(mainWindow, IDC_edFile)), fileBefore);
}

// A folder whose name Windows forbids is reached by its short name, as a
// folder run reaches it; a song so named gets the empty reply.
TEST_F(PeerProtocolTest, ASongInAFolderNamedWithACharacterWindowsForbidsIsServed) {
    const std::wstring folder = dir->File(L"forbidden");
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const qvtest::EmptiedByHostAtEnd emptied{folder};
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(folder, "What?"));
    for (const char* name : {"What?/inner.mp3", "Why?.mp3"}) {
        const std::wstring made = dir->File(L"made.mp3");
        ASSERT_TRUE(::CopyFileW(first.File.c_str(), made.c_str(), FALSE));  // audio the service knows
        ASSERT_TRUE(qvtest::PlaceUnderByteName(made, folder, name));
    }

    const PeerLog log = RunPeer({L"unicode", folder + L"\\What?\\inner.mp3", L"unicode", folder + L"\\Why?.mp3"});
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    ASSERT_EQ(log.Replies.size(), 2u);
    TestLyric inner = first;
    inner.File = folder + L"\\What?\\inner.mp3";  // the display names the song by its real name
    ExpectUnicodeReply(log.Replies[0], inner);
    EXPECT_EQ(log.Replies[1].Bytes, std::string(4, '\0'));
}

TEST_F(PeerProtocolTest, MalformedRequestsGetTheEmptyReplyAndTheNextIsServed) {
    const PeerLog log = RunPeer({L"nonul", L"13", L"odd", L"3", L"null", L"13", L"nonul", L"5", L"unicode", first.File});
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    // An unknown kind is refused (result 0) and gets no reply.
    EXPECT_EQ(log.Results, (std::vector<std::string>{"1", "1", "1", "0", "1"}));
    ASSERT_EQ(log.Replies.size(), 4u);
    EXPECT_EQ(log.Replies[0].DwData, 13u);
    EXPECT_EQ(log.Replies[0].Bytes, std::string(4, '\0'));
    EXPECT_EQ(log.Replies[1].DwData, 3u);
    EXPECT_EQ(log.Replies[1].Bytes, std::string(2, '\0'));
    EXPECT_EQ(log.Replies[2].DwData, 13u);
    EXPECT_EQ(log.Replies[2].Bytes, std::string(4, '\0'));
    ExpectUnicodeReply(log.Replies[3], first);
}

TEST_F(PeerProtocolTest, APeerThatDoesNotTakeItsReplyHoldsTheNextOneUpOnlyForAWhile) {
    std::wstring hangingLog;
    Child hanging = StartPeer({L"send-unicode", first.File, L"hang", L"60000"}, hangingLog);
    ASSERT_TRUE(LogHas(hangingLog, "hanging")) << qvtest::ReadFileBytes(hangingLog);
    const PeerLog log = RunPeer({L"unicode", second.File});
    EXPECT_FALSE(Ended(hanging, 0)) << "the first peer was meant to hang still";
    ::TerminateProcess(hanging.Process.get(), 1);
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    ASSERT_EQ(log.Replies.size(), 1u);
    ExpectUnicodeReply(log.Replies[0], second);
}

TEST_F(PeerProtocolSlowServiceTest, TwoPeersBackToBackEachGetTheirOwnFilesLyric) {
    // The second peer asks as soon as the program has opened the first's
    // file, while its search waits for the service.
    const std::wstring go = dir->File(L"go");
    std::wstring firstLog, secondLog;
    Child secondPeer = StartPeer({L"await", go, L"ansi", second.File}, secondLog);
    Child firstPeer = StartPeer({L"unicode", first.File}, firstLog);
    const bool opened = WaitUntilOpened(L"첫째 노래.mp3");
    ASSERT_TRUE(qvtest::WriteFileBytes(go, ""));
    ASSERT_TRUE(opened) << "the first request was not served";
    ASSERT_TRUE(Ended(firstPeer, PeerMs));
    ASSERT_TRUE(Ended(secondPeer, PeerMs));

    const PeerLog firstPeerLog(qvtest::ReadFileBytes(firstLog));
    ASSERT_TRUE(firstPeerLog.Done()) << testing::PrintToString(firstPeerLog.Lines);
    ASSERT_EQ(firstPeerLog.Replies.size(), 1u);
    ExpectUnicodeReply(firstPeerLog.Replies[0], first);
    const PeerLog secondPeerLog(qvtest::ReadFileBytes(secondLog));
    ASSERT_TRUE(secondPeerLog.Done()) << testing::PrintToString(secondPeerLog.Lines);
    ASSERT_EQ(secondPeerLog.Replies.size(), 1u);
    ExpectAnsiReply(secondPeerLog.Replies[0], second);
    EXPECT_EQ(DisplayLines(), FoundDisplay(second));
}

TEST_F(PeerProtocolSlowServiceTest, RequestsBeyondTheWaitingLimitGetTheEmptyReplyAtOnce) {
    // While the program searches a file (the service answers late), a peer
    // sends one request more than may wait.
    const std::wstring go = dir->File(L"go burst");
    std::wstring log;
    Child peer = StartPeer({L"send-ansi", unknown, L"await", go, L"burst",
                            std::to_wstring(MaxWaitingRequests + 1), dir->File(L"missing.mp3"), L"wait"},
                           log);
    const bool opened = WaitUntilOpened(L"unknown.ogg");
    ASSERT_TRUE(qvtest::WriteFileBytes(go, ""));
    ASSERT_TRUE(opened) << "the first request was not served";
    ASSERT_TRUE(Ended(peer, PeerMs));

    const PeerLog result(qvtest::ReadFileBytes(log));
    ASSERT_TRUE(result.Done()) << testing::PrintToString(result.Lines);
    EXPECT_EQ(result.Results, std::vector<std::string>(MaxWaitingRequests + 2, "1"));
    ASSERT_EQ(result.Replies.size(), MaxWaitingRequests + 2);
    for (const Reply& reply : result.Replies) EXPECT_EQ(reply.Bytes, std::string(reply.DwData == 3 ? 2 : 4, '\0'));
    // The refused request's reply (UTF-16) came while the first request's
    // search still waited, before that request's own reply (8-bit); the
    // waiting ones follow.
    EXPECT_EQ(result.Replies[0].DwData, 13u);
    EXPECT_EQ(result.Replies[1].DwData, 3u);
    for (size_t i = 2; i < result.Replies.size(); ++i) EXPECT_EQ(result.Replies[i].DwData, 13u) << i;
}

// Requests of every size: each gets its answer (the path limit refuses the
// big ones with the empty reply), or, where the platform cannot deliver it,
// the sender's own failure; the program lives on and answers the next one.
TEST_F(PeerProtocolTest, RequestsOfAnySizeAreAnsweredAndTheProgramKeepsAnswering) {
    struct Case {
        const char* Name;
        unsigned long Bytes;
        bool WithPath;  // the path and its NUL lead the data
        bool Found;
    } cases[] = {
        {"0 bytes", 0, false, false},
        {"odd size", 7, false, false},
        {"no terminator", 8, false, false},
        {"64 KiB", 64 << 10, false, false},
        {"2 MiB", 2 << 20, false, false},
        {"16 MiB", 16 << 20, false, false},
        {"96 MiB", 96u << 20, false, false},
        {"2 MiB after a path", 2 << 20, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const PeerLog log = RunPeer({L"big", L"13", std::to_wstring(c.Bytes), c.WithPath ? first.File : L"-",
                                     L"unicode", second.File});
        ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
        ASSERT_FALSE(Ended(*program, 0)) << "the program ended";
        const bool delivered = log.Lines.size() > 1 && log.Lines[1].rfind("result", 0) == 0;
        ASSERT_EQ(log.Replies.size(), delivered ? 2u : 1u) << testing::PrintToString(log.Lines);
        if (delivered) {
            EXPECT_EQ(log.Results.front(), "1");
            if (c.Found)
                ExpectUnicodeReply(log.Replies.front(), first);
            else
                EXPECT_EQ(log.Replies.front().Bytes, std::string(4, '\0'));
        } else {
            EXPECT_EQ(log.Lines[1].rfind("failed", 0), 0u) << log.Lines[1];
        }
        ExpectUnicodeReply(log.Replies.back(), second);
    }
}

// A sender that takes no message while its send waits, flooding the program
// from many windows beyond the queue's bound: every accepted request gets
// exactly one reply (none of them goes out while the sender is still in its
// send, which would hold both sides until the reply's time-out).
TEST_F(PeerProtocolTest, AFloodFromABlockingSenderGetsOneReplyPerAcceptedRequest) {
    const unsigned long count = MaxWaitingRequests + 6;
    const PeerLog log = RunPeer({L"flood", std::to_wstring(count), dir->File(L"missing.mp3"), L"unicode", second.File});
    ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
    EXPECT_EQ(log.Results, std::vector<std::string>(count + 1, "1"));
    std::string perWindow, slowest;
    for (const auto& line : log.Lines) {
        if (line.rfind("flood ", 0) == 0) perWindow = line;
        if (line.rfind("slowest ", 0) == 0) slowest = line.substr(8);
    }
    std::string expected = "flood";
    for (unsigned long i = 0; i < count; ++i) expected += " 1";
    EXPECT_EQ(perWindow, expected);
    // A reply sent into the sender's wait stalls it for the reply's time-out.
    EXPECT_LT(std::stoul(slowest.empty() ? "0" : slowest), ReplyTimeoutMs - 1000) << "a send was held up";
    ASSERT_EQ(log.Replies.size(), count + 1);
    ExpectUnicodeReply(log.Replies.back(), second);
}

// The longest paths a request may name: a song's folder (of 500 songs)
// followed by steps that lead back where they start ("\." or "\~\.."
// thousands of times; "~" is looked up in its folder's listing as a short
// name would be), and a folder that is not there followed by thousands of
// such names. Each costs the work of an ordinary request, counted in the
// window serving it, not the time it takes: no folder listed twice, none
// below where the steps start, and the path cut to the file box by a few
// measurements, not one per folder (work in the square of the length held
// the window 10 to 38 s). The song's request gets its lyric; the window
// shows the path as the request named it, cut to the box.
TEST_F(PeerProtocolHereTest, TheLongestPathsCostTheWorkOfAnOrdinaryRequest) {
    constexpr size_t Length = 32000;
    const std::wstring folder = dir->File(L"many");
    ASSERT_TRUE(qvtest::MakeFolder(folder));
    for (int i = 1; i < 500; ++i)
        ASSERT_TRUE(qvtest::WriteFileBytes(folder + L"\\song " + std::to_wstring(i) + L".mp3", ""));
    const std::wstring name = L"\\" + first.File.substr(first.File.rfind(L'\\') + 1);
    ASSERT_TRUE(::CopyFileW(first.File.c_str(), (folder + name).c_str(), FALSE));
    const struct {
        std::wstring Folder, Step;
        bool Found;
    } cases[] = {
        {folder, L"\\.", true},
        {folder, L"\\~\\..", true},
        {folder + L"\\gone", L"\\~", false},
    };
    for (const auto& c : cases) {
        std::wstring path = c.Folder;
        while (path.size() + c.Step.size() + name.size() <= Length) path += c.Step;
        path += name;
        SCOPED_TRACE(WideToUtf8(c.Folder + c.Step + L"..." + name));
        const std::wstring pathFile = dir->File(L"long path.txt");
        ASSERT_TRUE(qvtest::WriteFileBytes(pathFile, WideToUtf8(path)));
        const FolderListings listings;
        const TextMeasurements measurements;
        ASSERT_TRUE(listings.Counting());
        ASSERT_TRUE(measurements.Counting());
        const PeerLog log = RunPeer({L"unicode-from", pathFile});
        ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
        ASSERT_EQ(log.Replies.size(), 1u);
        // Only the folder the steps start from and those above it are
        // listed, each once at most.
        const std::wstring start = ExtendedPath(c.Folder);
        const std::vector<std::wstring> listed = listings.Folders();
        const size_t folders = std::set<std::wstring>(listed.begin(), listed.end()).size();
        EXPECT_EQ(listed.size(), folders) << listed.size() << " listings of " << folders << " folders";
        const auto below = std::find_if(listed.begin(), listed.end(), [&](const std::wstring& f) {
            return f != start && start.rfind(f + L'\\', 0) != 0;
        });
        EXPECT_TRUE(below == listed.end()) << "listed below where the steps start: " << WideToUtf8(*below) << " and "
                                       << listed.end() - below - 1 << " more";
        // One cut to the box: the whole path, the path without its folders,
        // one text per halving of them.
        const auto named = static_cast<unsigned>(std::count(path.begin(), path.end(), L'\\'));
        EXPECT_LE(measurements.Count(), std::bit_width(named) + 3u);
        if (c.Found) {
            TestLyric asked = first;
            asked.File = path;  // the search key names the song as the request did
            ExpectUnicodeReply(log.Replies[0], asked);
            const std::wstring shown = TextOf(ControlOf(mainWindow, IDC_edFile));
            const std::wstring cut = folder.substr(0, 2) + L"\\...";
            ASSERT_EQ(shown.rfind(cut, 0), 0u) << WideToUtf8(shown);
            EXPECT_EQ(path.compare(path.size() - (shown.size() - cut.size()), std::wstring::npos, shown, cut.size()), 0)
                << WideToUtf8(shown);
        } else {
            EXPECT_EQ(log.Replies[0].Bytes, std::string(4, '\0'));
        }
    }
}

// A request by a deep path in another case, or through a link as its last
// folder, costs work linear in the path's length in the window serving it:
// a path twice as long has the system resolve about twice the characters
// (opening the song, looking for its lyric file, reaching its folder), and
// the song gets its lyric.
TEST_F(PeerProtocolHereTest, ADeepPathInAnotherCaseOrThroughALinkCostsWorkLinearInItsLength) {
    // The chains go through the host at the end: a link back to the song's
    // folder makes a cycle of the tree.
    const std::wstring deep = dir->File(L"deep");
    ASSERT_TRUE(MakeFolder(deep));
    const EmptiedByHostAtEnd emptied{deep};
    const std::string host = HostPath(deep);
    const std::wstring song = first.File.substr(first.File.rfind(L'\\') + 1);
    const std::string songFolder = HostPath(first.File.substr(0, first.File.rfind(L'\\')));
    const auto chain = [](const wchar_t* name, size_t count) {
        std::wstring joined;
        for (size_t i = 0; i < count; ++i) joined += std::wstring(i ? L"\\" : L"") + name;
        return joined;
    };
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "the last folder a link" : "another case");
        std::vector<size_t> work;
        for (const size_t count : {100, 200, 400}) {
            const std::wstring folder = std::to_wstring(link) + L"-" + std::to_wstring(count);
            std::string made = host + "/" + WideToUtf8(folder);
            for (size_t i = 0; i < (link ? count - 1 : count); ++i) made += "/a";
            ASSERT_EQ(RunHostCommand("mkdir -p '" + made + "' && " +
                                     (link ? "ln -s '" + songFolder + "' '" + made + "/l'"
                                           : "cp '" + HostPath(first.File) + "' '" + made + "/'")),
                      0);
            const std::wstring path = deep + L"\\" + folder + L"\\" +
                                      (link ? chain(L"a", count - 1) + L"\\l" : chain(L"A", count)) + L"\\" + song;
            const ResolvedPaths resolved;
            ASSERT_TRUE(resolved.Counting());
            const PeerLog log = RunPeer({L"unicode", path});
            work.push_back(resolved.Characters());
            ASSERT_TRUE(log.Done()) << testing::PrintToString(log.Lines);
            ASSERT_EQ(log.Replies.size(), 1u);
            TestLyric asked = first;
            asked.File = path;  // the search key names the song as the request did
            ExpectUnicodeReply(log.Replies[0], asked);
        }
        for (size_t i = 1; i < work.size(); ++i)
            EXPECT_LE(work[i] * 2, work[i - 1] * 5) << "characters resolved: " << work[i - 1] << " then " << work[i];
    }
}
