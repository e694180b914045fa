// The socket's SOCKS, line and synchronous layers against scripted peers on
// 127.0.0.1: what goes out on the wire, every reply kind the proxy can send,
// lines cut from a real byte stream, and the blocking wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "net/TarnwickZylWSocket.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::PeerConnection;
using qvtest::PumpUntil;
using qvtest::TestPeer;

namespace {

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

std::string Port16(uint16_t p) { return std::string{static_cast<char>(p >> 8), static_cast<char>(p & 0xFF)}; }

// The events of a socket going through a proxy, in order.
struct SocksLog {
    std::vector<std::string> Events;
    std::string Received;
    bool Closed = false;

    void Attach(TWSocket& s) {
        s.OnSocksConnected = [this](TObject*, WORD e) { Events.push_back("proxy " + std::to_string(e)); };
        s.OnSocksError = [this](TObject*, int e, const std::wstring& m) {
            Events.push_back("socks error " + std::to_string(e) + " " + Narrow(m));
        };
        s.OnSocksAuthState = [this](TObject*, TSocksAuthState a) {
            Events.push_back("auth " + std::to_string(static_cast<int>(a)));
        };
        s.OnSessionConnected = [this, &s](TObject*, WORD e) {
            Events.push_back("connected " + std::to_string(e));
            if (e == 0) Events.push_back("waiting " + std::to_string(s.GetRcvdCount()));
        };
        s.OnSessionClosed = [this](TObject*, WORD e) {
            Events.push_back("closed " + std::to_string(e));
            Closed = true;
        };
        s.OnDataAvailable = [this, &s](TObject*, WORD) {
            char buffer[1024];
            const int n = s.Receive(buffer, sizeof buffer);
            if (n > 0) Received.append(buffer, static_cast<size_t>(n));
        };
    }
};

void ConnectThroughProxy(TWSocket& s, uint16_t proxyPort, const std::wstring& level, const std::wstring& dest,
                         uint16_t destPort) {
    s.SetSocksServer(L"127.0.0.1");
    s.SetSocksPort(std::to_wstring(proxyPort));
    s.SetSocksLevel(level);
    s.SetAddr(dest);
    s.SetPort(std::to_wstring(destPort));
    s.SetProto(L"tcp");
    s.Connect();
}

const std::string Granted4 = std::string("\0\x5A\x1F\x90\x7F\0\0\1", 8);
const std::string Socks5NoAuth = std::string("\5\0", 2);
const std::string Socks5Ok = std::string("\5\0\0\1\x7F\0\0\1\x1F\x90", 10);

} // namespace

TEST(SocksWSocket, Socks4And4ARequestsThenTheDataBehindTheReply) {
    struct Case {
        const wchar_t* level;
        const wchar_t* dest;
        std::string request;  // behind the version, command and port
    };
    const Case cases[] = {
        // SOCKS 4 resolves the name itself; 4A sends 0.0.0.1 and the name.
        {L"4", L"localhost", std::string("\x7F\0\0\1", 4) + "alice" + '\0'},
        {L"4A", L"lyrics.invalid", std::string("\0\0\0\1", 4) + "alice" + '\0' + "lyrics.invalid" + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.level));
        std::string request;
        TestPeer peer([&](PeerConnection& conn) {
            request = conn.Receive(4 + c.request.size());
            // The reply and the first application bytes in one piece.
            conn.Send(Granted4 + "hello");
            conn.ReceiveUntilClosed(5000);
        });
        TWSocket s;
        SocksLog log;
        log.Attach(s);
        s.SetSocksUsercode(L"alice");
        ConnectThroughProxy(s, peer.Port(), c.level, c.dest, 8080);
        ASSERT_TRUE(PumpUntil([&] { return log.Received == "hello"; }, 10000)) << log.Received;
        EXPECT_EQ(request, std::string("\4\1", 2) + Port16(8080) + c.request);
        const std::vector<std::string> expected = {"proxy 0", "connected 0", "waiting 5"};
        EXPECT_EQ(log.Events, expected);
        EXPECT_EQ(Narrow(s.BoundAddr()), "127.0.0.1");
        EXPECT_EQ(Narrow(s.BoundPort()), "8080");
        s.Close();
        EXPECT_TRUE(peer.WaitDone());
        // Closing resets the proxy settings.
        EXPECT_EQ(s.SocksServer(), L"");
        EXPECT_EQ(s.SocksPort(), L"");
        EXPECT_EQ(s.SocksLevel(), L"5");
    }
}

TEST(SocksWSocket, Socks5UserPasswordAndRepliesOfEveryAddressType) {
    const std::string longName(255, 'n');
    std::string ipv6("\5\0\0\4", 4);
    for (int i = 0; i < 16; ++i) ipv6 += static_cast<char>(i == 0 ? 0x20 : i == 15 ? 1 : 0);
    ipv6 += Port16(443);
    struct Case {
        const char* what;
        std::string reply;
        const char* boundAddr;
        const char* boundPort;
    };
    const Case cases[] = {
        {"ipv4", Socks5Ok, "127.0.0.1", "8080"},
        // A name of 255 bytes: a reply of 262 bytes, read whole.
        {"long name", std::string("\5\0\0\3", 4) + static_cast<char>(255) + longName + Port16(1080),
         longName.c_str(), "1080"},
        {"ipv6", ipv6, "2000:0:0:0:0:0:0:1", "443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string greeting, auth, request;
        TestPeer peer([&](PeerConnection& conn) {
            greeting = conn.Receive(3);
            conn.Send("\5\2");
            auth = conn.Receive(2 + 5 + 1 + 6);
            conn.Send(std::string("\1\0", 2));
            request = conn.Receive(4 + 1 + 12 + 2);
            conn.Send(c.reply + "after");
            conn.ReceiveUntilClosed(5000);
        });
        TWSocket s;
        SocksLog log;
        log.Attach(s);
        s.SetSocksAuthentication(TSocksAuthentication::socksAuthenticateUsercode);
        s.SetSocksUsercode(L"alice");
        s.SetSocksPassword(L"secret");
        ConnectThroughProxy(s, peer.Port(), L"5", L"lyrics.local", 8080);
        ASSERT_TRUE(PumpUntil([&] { return log.Received == "after"; }, 10000)) << log.Received;
        EXPECT_EQ(greeting, "\5\1\2");
        EXPECT_EQ(auth, std::string("\1\5alice\6secret"));
        EXPECT_EQ(request, std::string("\5\1\0\3\x0Clyrics.local", 17) + Port16(8080));
        const std::vector<std::string> expected = {"proxy 0", "auth 0", "auth 1", "connected 0", "waiting 5"};
        EXPECT_EQ(log.Events, expected);
        EXPECT_EQ(Narrow(s.BoundAddr()), c.boundAddr);
        EXPECT_EQ(Narrow(s.BoundPort()), c.boundPort);
        s.Close();
        EXPECT_TRUE(peer.WaitDone());
    }
}

TEST(SocksWSocket, ProxyFailuresEndOnceWithErrorConnectedAndClosed) {
    struct Case {
        const char* what;
        const wchar_t* level;
        bool user;
        std::vector<std::string> replies;  // one per request the client sends
        int code;
        const char* text;
    };
    const std::string ok5 = Socks5NoAuth;
    const Case cases[] = {
        {"no method", L"5", false, {std::string("\5\xFF", 2)}, 20003, "authentification method not acceptable"},
        {"version", L"5", false, {std::string("\4\0", 2)}, 20002, "socks version error"},
        {"wrong password", L"5", true, {std::string("\5\2", 2), std::string("\1\1", 2)}, 20015, "socks authentication failed"},
        {"refused", L"5", false, {ok5, std::string("\5\5\0\1\0\0\0\0\0\0", 10)}, 20008, "connection refused"},
        {"ruleset", L"5", false, {ok5, std::string("\5\2\0\1\0\0\0\0\0\0", 10)}, 20005,
         "connection not allowed by ruleset"},
        {"unassigned", L"5", false, {ok5, std::string("\5\x09\0\1\0\0\0\0\0\0", 10)}, 20012, "unassigned error #9"},
        {"address type", L"5", false, {ok5, std::string("\5\0\0\7\0\0\0\0\0\0", 10)}, 20011,
         "address type not supported"},
        {"rejected 4", L"4", false, {std::string("\0\x5B\0\0\0\0\0\0", 8)}, 20016, "request rejected or failed"},
        {"identd 4A", L"4A", false, {std::string("\0\x5C\0\0\0\0\0\0", 8)}, 20008, "connection refused"},
        {"other 4", L"4", false, {std::string("\0\x42\0\0\0\0\0\0", 8)}, 20012, "unassigned error #66"},
        // No reply: the proxy hangs up after the greeting.
        {"hangs up", L"5", false, {}, 10054, "connection closed by the socks server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPeer peer([&](PeerConnection& conn) {
            if (c.replies.empty()) {
                conn.Receive(3);
                return;
            }
            for (const std::string& reply : c.replies) {
                // Each request of the client is in before the answer goes.
                char first = 0;
                const std::string got = conn.Receive(1);
                if (!got.empty()) first = got[0];
                conn.Receive(first == 4 ? 8 : first == 1 ? 4 : 2, 300);
                conn.Send(reply);
            }
            conn.ReceiveUntilClosed(5000);
        });
        TWSocket s;
        SocksLog log;
        log.Attach(s);
        if (c.user) {
            s.SetSocksAuthentication(TSocksAuthentication::socksAuthenticateUsercode);
            s.SetSocksUsercode(L"u");
            s.SetSocksPassword(L"p");
        }
        ConnectThroughProxy(s, peer.Port(), c.level, L"127.0.0.1", 80);
        ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 10000));
        qvtest::PumpMessages(100);
        const std::string code = std::to_string(c.code);
        std::vector<std::string> events = log.Events;
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e.rfind("auth ", 0) == 0 || e == "proxy 0"; }),
                     events.end());
        const std::vector<std::string> expected = {"socks error " + code + " " + c.text, "connected " + code,
                                                   "closed " + code};
        EXPECT_EQ(events, expected);
        EXPECT_TRUE(peer.WaitDone());
    }
}

TEST(SocksWSocket, DestinationsTheRequestCannotCarryAreRefusedBeforeConnecting) {
    TestPeer peer([](PeerConnection& conn) { conn.ReceiveUntilClosed(500); });
    struct Case {
        const wchar_t* level;
        std::wstring dest;
    };
    const Case cases[] = {
        {L"5", std::wstring(256, L'a')},
        {L"4A", std::wstring(256, L'a')},
        // SOCKS 4 sends an address: a name that does not resolve goes nowhere.
        {L"4", qvtest::UnresolvableName},
    };
    for (const Case& c : cases) {
        TWSocket s;
        s.SetSocksServer(L"127.0.0.1");
        s.SetSocksPort(peer.PortText());
        s.SetSocksLevel(c.level);
        s.SetAddr(c.dest);
        s.SetPort(L"80");
        EXPECT_THROW(s.Connect(), ESocketException);
        EXPECT_EQ(s.State(), TSocketState::wsClosed);
    }
    qvtest::PumpMessages(100);
    EXPECT_EQ(peer.Accepted(), 0);
}

// ---------------------------------------------------------------------------
// Line mode

namespace {

struct LineLog {
    std::vector<std::string> Lines;
    std::vector<int> LimitCounts;
    bool Closed = false;
    void Attach(TWSocket& s) {
        s.OnDataAvailable = [this, &s](TObject*, WORD) {
            // Reads in small pieces: a line may be taken over several calls.
            char buffer[4];
            const int n = s.Receive(buffer, sizeof buffer);
            if (n <= 0) return;
            if (Lines.empty() || Complete) Lines.emplace_back();
            Lines.back().append(buffer, static_cast<size_t>(n));
            Complete = s.GetRcvdCount() == 0;
        };
        s.OnSessionClosed = [this](TObject*, WORD) { Closed = true; };
    }
    bool Complete = true;
};

void ConnectLines(TWSocket& s, uint16_t port) {
    s.SetLineMode(true);
    s.SetAddr(L"127.0.0.1");
    s.SetPort(std::to_wstring(port));
    s.Connect();
}

} // namespace

TEST(LineWSocket, LinesSplitAcrossReadsAndTheRestAtClose) {
    TestPeer peer([](PeerConnection& conn) {
        for (const char* piece : {"ab", "c\r\nde", "f\r", "\ng\r\nlong line of text\r\n", "tail"}) {
            conn.Send(piece);
            ::Sleep(60);
        }
    });
    TWSocket s;
    LineLog log;
    log.Attach(s);
    ConnectLines(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 10000));
    const std::vector<std::string> expected = {"abc\r\n", "def\r\n", "g\r\n", "long line of text\r\n", "tail"};
    EXPECT_EQ(log.Lines, expected);
}

TEST(LineWSocket, LineOverTheLimitIsReportedThenClearedOrKept) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "cleared" : "kept");
        std::atomic<bool> reported{false};
        TestPeer peer([&](PeerConnection& conn) {
            conn.Send(std::string(25, 'x'));
            for (int i = 0; i < 500 && !reported; ++i) ::Sleep(10);
            conn.Send("ok\r\n");
            conn.ReceiveUntilClosed(3000);
        });
        TWSocket s;
        LineLog log;
        log.Attach(s);
        s.SetLineLimit(10);
        s.OnLineLimitExceeded = [&](TObject*, int count, bool& clearData) {
            log.LimitCounts.push_back(count);
            clearData = clear;
            reported = true;
        };
        ConnectLines(s, peer.Port());
        ASSERT_TRUE(PumpUntil([&] { return !log.Lines.empty() && log.Complete; }, 10000));
        EXPECT_EQ(log.LimitCounts, std::vector<int>{25});
        EXPECT_EQ(log.Lines, std::vector<std::string>{clear ? "ok\r\n" : std::string(25, 'x') + "ok\r\n"});
        s.Close();
        EXPECT_TRUE(peer.WaitDone());
    }
}

TEST(LineWSocket, EditAndEchoAndSendLine) {
    std::string echoed, sent;
    TestPeer peer([&](PeerConnection& conn) {
        conn.Send("ab\bc\td\r\n");
        echoed = conn.ReceiveUntil("\n");
        sent = conn.ReceiveUntil("\r\n");
    });
    TWSocket s;
    LineLog log;
    log.Attach(s);
    s.SetLineEdit(true);
    s.SetLineEcho(true);
    ConnectLines(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return !log.Lines.empty() && log.Complete; }, 10000));
    EXPECT_EQ(log.Lines, std::vector<std::string>{"ac      d\r\n"});
    EXPECT_EQ(s.SendLine(L"reply"), 7);
    EXPECT_EQ(s.SendLine(L""), 0);
    ASSERT_TRUE(peer.WaitDone());
    EXPECT_EQ(echoed, "ab\b \bc      d\r\n");
    EXPECT_EQ(sent, "reply\r\n");
}

// ---------------------------------------------------------------------------
// The synchronous wait

TEST(SyncWSocket, WaitReturnsOnDataAndOnTimeOut) {
    std::atomic<bool> sendNow{false};
    TestPeer peer([&](PeerConnection& conn) {
        for (int i = 0; i < 1000 && !sendNow; ++i) ::Sleep(10);
        conn.Send("ready");
        conn.ReceiveUntilClosed(5000);
    });
    TWSocket s;
    bool connected = false, data = false;
    s.OnSessionConnected = [&](TObject*, WORD) { connected = true; };
    s.OnDataAvailable = [&](TObject*, WORD) {
        char b[16];
        if (s.Receive(b, sizeof b) > 0) data = true;
    };
    s.SetTimeout(20000);
    EXPECT_EQ(s.Synchronize(
                  [&] {
                      s.SetAddr(L"127.0.0.1");
                      s.SetPort(peer.PortText());
                      s.Connect();
                  },
                  connected),
              0);
    // Nothing comes: the wait ends at its time-out.
    s.SetTimeout(300);
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(s.WaitUntilReady(data), TCustomSyncWSocket::WaitTimedOut);
    EXPECT_GE(::GetTickCount64() - start, 290u);
    EXPECT_FALSE(data);
    // The peer sends: the wait ends on the data.
    sendNow = true;
    s.SetTimeout(20000);
    EXPECT_EQ(s.WaitUntilReady(data), 0);
    EXPECT_TRUE(data);
    s.Close();
    EXPECT_TRUE(peer.WaitDone());
}
