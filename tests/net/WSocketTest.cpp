/*
 * Exercises the Winsock wrapper from start to finish: library loading and the resolver routines,
 * asynchronous name lookups, client sessions against a TestPeer thread on loopback, and server and
 * datagram sockets. Socket events arrive through the thread's message queue, so each test drives
 * progress with PumpUntil or PumpMessages. It then checks the order of events that EventLog
 * recorded as short texts. Several tests check that messages left queued for a closed or freed
 * socket reach neither that socket nor the one that next takes its handle value or message
 * numbers. Failures are checked by the start of the ESocketException text or through OnError.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "net/TarnwickZylWSocket.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::PeerConnection;
using qvtest::PumpUntil;
using qvtest::TestPeer;

namespace {

// The text of the ESocketException the call raises; "" when it raises none.
std::string SocketExceptionText(const std::function<void()>& call) {
    // Only ESocketException is caught; any other exception leaves this helper and fails the
    // calling test.
    try {
        call();
    } catch (const ESocketException& e) {
        return e.what();
    }
    return {};
}

const char* StateName(TSocketState s) {
    // Indexed by the enum's underlying value, so this order must match the declaration order of
    // TSocketState, and only the nine listed states may be passed.
    static const char* names[] = {"invalid", "opened", "bound", "connecting", "socksconnected",
                                  "connected", "accepting", "listening", "closed"};
    return names[static_cast<int>(s)];
}

// Records a socket's events, in order, as short texts.
struct EventLog {
    // Each handler appends here in the order the socket raises it, so tests compare whole
    // sequences, such as the state changes followed by "connected 0".
    std::vector<std::string> Events;
    // All bytes read so far, appended across OnDataAvailable calls; tests compare it with the
    // payload to check an echo.
    std::string Received;
    bool Closed = false;
    bool Connected = false;

    // Installs every handler and so replaces any set before; a handler a test sets afterwards
    // replaces the log's one. With read false no OnDataAvailable is installed, so tests can watch
    // how the socket behaves without a reader.
    void Attach(TWSocket& s, bool read = true) {
        s.OnChangeState = [this](TObject*, TSocketState o, TSocketState n) {
            Events.push_back(std::string("state ") + StateName(o) + "->" + StateName(n));
        };
        s.OnSessionConnected = [this](TObject*, WORD e) {
            Events.push_back("connected " + std::to_string(e));
            Connected = true;
        };
        s.OnSessionClosed = [this](TObject*, WORD e) {
            Events.push_back("closed " + std::to_string(e));
            Closed = true;
        };
        s.OnDataSent = [this](TObject*, WORD e) { Events.push_back("sent " + std::to_string(e)); };
        if (read) {
            s.OnDataAvailable = [this, &s](TObject*, WORD e) {
                // Each event reads at most 4096 bytes with one Receive; larger transfers such as
                // the 100 KB echo arrive through further data events.
                char buffer[4096];
                const int n = s.Receive(buffer, sizeof buffer);
                if (n > 0) {
                    // "data" is logged only at the first non-empty read, so IndexOf("data") marks
                    // when data first arrived.
                    if (Received.empty()) Events.push_back("data");
                    Received.append(buffer, static_cast<size_t>(n));
                }
            };
        }
    }
    int Count(const std::string& e) const { return static_cast<int>(std::count(Events.begin(), Events.end(), e)); }
    // Returns Events.size() when e is absent, which compares greater than any real index.
    size_t IndexOf(const std::string& e) const {
        return static_cast<size_t>(std::find(Events.begin(), Events.end(), e) - Events.begin());
    }
};

// Byte i is (i*7 + i/251) mod 256: i=1 gives 7, i=251 gives 1758 mod 256 = 222, i=256 gives 1
// instead of 0. The i/251 term shifts the sequence every 251 bytes, so the stream does not repeat
// every 256 bytes, and a lost, duplicated or reordered block shows as a mismatch.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// For TCP, Connect returns while the connection is still in progress; the tests see it complete
// only as events while they pump messages.
void ConnectTo(TWSocket& s, uint16_t port) {
    s.SetAddr(L"127.0.0.1");
    s.SetPort(std::to_wstring(port));
    s.SetProto(L"tcp");
    s.Connect();
}

// Listens on a TCP port of 127.0.0.1 the system picks. Wine binds every
// socket with SO_REUSEADDR, so a program binding with it may take the port
// between bind and listen: the listen then fails, and another port is tried.
void ListenOnAnyPort(TWSocket& server) {
    // Each pass sets the address again and port 0, so the system picks a fresh port; after the
    // tenth failed listen the exception goes to the test.
    for (int attempt = 1;; ++attempt) {
        server.SetAddr(L"127.0.0.1");
        server.SetPort(L"0");
        try {
            server.Listen();
            return;
        } catch (const ESocketException&) {
            if (attempt == 10) throw;
            // Close returns the socket to the closed state, which the setters require before the
            // next attempt (see SettingsChangeOnlyWhileClosed).
            server.Close();
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The library and the unit routines

TEST(WSocketLibrary, EntryPointsComeFromWsock32LoadedByName) {
    TWSocket socket;  // keeps the library counted
    // The routine is looked up by name in wsock32.dll and must be the very address GetProcAddress
    // gives for that module.
    void* p = WSocketGetProc("connect");
    ASSERT_NE(p, nullptr);
    HMODULE wsock32 = ::GetModuleHandleW(L"wsock32.dll");
    ASSERT_NE(wsock32, nullptr);
    EXPECT_EQ(p, reinterpret_cast<void*>(::GetProcAddress(wsock32, "connect")));
    EXPECT_TRUE(WSocketIsLoaded());
    // An empty name yields null rather than raising, unlike the unknown name below.
    EXPECT_EQ(WSocketGetProc(""), nullptr);
    EXPECT_NE(WSocket2GetProc("WSAIoctl"), nullptr);
    const std::string missing = SocketExceptionText([] { WSocketGetProc("NoSuchRoutine"); });
    // rfind(prefix, 0) == 0 tests that the text starts with the prefix; the system's error text
    // follows the dash.
    EXPECT_EQ(missing.rfind("Procedure NoSuchRoutine not found in wsock32.dll - ", 0), 0u) << missing;
}

TEST(WSocketLibrary, SocketCountFollowsSocketsAndTheLibraryStays) {
    // Counts are compared with the value at the start, so sockets alive elsewhere do not affect
    // the result.
    const int before = WSocketCount();
    {
        TWSocket a, b;
        EXPECT_EQ(WSocketCount(), before + 2);
    }
    // Destroying both sockets brings the count back, yet the library stays loaded, as checked
    // below.
    EXPECT_EQ(WSocketCount(), before);
    // Loaded once, the library stays: no thread can lose an entry under it.
    WSocketGetProc("");
    EXPECT_TRUE(WSocketIsLoaded());
}

TEST(WSocketLibrary, DottedAddressRecognition) {
    struct Case {
        const char* Text;
        bool Dotted;
    } cases[] = {
        {"127.0.0.1", true}, {"  10.1.2.3  ", true}, {"255.255.255.255", true}, {"1.2.3", false},
        {"1.2.3.4.5", false}, {".1.2.3", false}, {"1..2.3", false}, {"1.2.3.256", false},
        {"1.2.3.4x", false}, {"localhost", false}, {"", false}, {"1.2.3.", false},
    };
    // Surrounding spaces are allowed, but exactly four dot-separated numbers, each at most 255,
    // are required, with nothing before the first or after the last.
    for (const auto& c : cases) EXPECT_EQ(WSocketIsDottedIP(c.Text), c.Dotted) << c.Text;
}

TEST(WSocketLibrary, ResolveHostPortAndProtocol) {
    // The all-ones address resolves to 0xFFFFFFFF itself and is not reported as a failure.
    EXPECT_EQ(WSocketResolveHost("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(WSocketIPToStr(WSocketResolveHost("127.0.0.1")), "127.0.0.1");
    EXPECT_EQ(WSocketIPToStr(WSocketResolveHost("localhost")), "127.0.0.1");
    // Only the leading digits count: "80abc" resolves to 80.
    EXPECT_EQ(WSocketResolvePort("80abc", "tcp"), 80);
    EXPECT_EQ(WSocketResolvePort("65535", "tcp"), 65535);
    // Protocol names are trimmed and matched without regard to case, and a number is passed
    // through as it is.
    EXPECT_EQ(WSocketResolveProto(" TCP "), 6);
    EXPECT_EQ(WSocketResolveProto("udp"), 17);
    EXPECT_EQ(WSocketResolveProto("17"), 17);

    struct Failure {
        std::function<void()> Call;
        std::string Message;
    } failures[] = {
        {[] { WSocketResolveHost(""); }, "Winsock Resolve Host: '' Invalid Hostname."},
        {[] { WSocketResolvePort("", "tcp"); }, "Winsock Resolve Port: Invalid Port."},
        {[] { WSocketResolvePort("80", ""); }, "Winsock Resolve Port: Invalid Proto."},
        // A port that does not fit 16 bits is refused, not wrapped.
        {[] { WSocketResolvePort("70000", "tcp"); }, "Winsock Resolve Port: Invalid Port '70000'."},
        {[] { WSocketResolveProto(""); }, "Winsock Resolve Proto: Invalid Protocol."},
        {[] { WSocketResolvePort("no-such-service", "tcp"); }, "Winsock Resolve Port: Cannot convert port 'no-such-service' - "},
    };
    // Each failing call must raise an ESocketException whose text starts with the expected
    // message; a call that returns normally yields "" and fails the check.
    for (const auto& f : failures) {
        const std::string text = SocketExceptionText(f.Call);
        EXPECT_EQ(text.rfind(f.Message, 0), 0u) << "expected: " << f.Message << "; raised: " << text;
    }
}

TEST(WSocketLibrary, ErrorTexts) {
    EXPECT_EQ(WSocketErrorDesc(10061), L"Connection refused");
    // The full message is the description followed by " (#code)"; codes outside Winsock's set get
    // a fixed text rather than raising.
    EXPECT_EQ(WSocketGetErrorMsgFromErrorCode(10061), L"Connection refused (#10061)");
    EXPECT_EQ(WSocketErrorDesc(11001), L"Host not found");
    EXPECT_EQ(WSocketErrorDesc(0), L"No Error");
    EXPECT_EQ(WSocketErrorDesc(12345), L"Not a WinSock error");
    EXPECT_FALSE(LocalHostName().empty());
}

// ---------------------------------------------------------------------------
// Name lookups

// A socket whose lookup results are recorded: each error code with the
// DnsResult seen at that moment.
class WSocketDns : public testing::Test {
protected:
    void SetUp() override {
        // DnsResult is read inside the callback, so results keeps what each report saw even if a
        // later lookup changes it.
        s.OnDnsLookupDone = [this](TObject*, WORD e) {
            done.push_back(e);
            results.push_back(s.DnsResult());
        };
    }
    // Lookups complete through the message loop, so waiting means pumping until the first report
    // or the timeout.
    bool WaitAnswer(unsigned ms = 10000) {
        return PumpUntil([&] { return !done.empty(); }, ms);
    }

    TWSocket s;
    std::vector<WORD> done;
    std::vector<std::wstring> results;
};

TEST_F(WSocketDns, AsynchronousLookupOfLocalhost) {
    s.DnsLookup(L"localhost");
    // Checked straight after the call: a host name must not report before the message loop runs.
    EXPECT_TRUE(done.empty()) << "a name is looked up from the message loop";
    ASSERT_TRUE(WaitAnswer());
    EXPECT_EQ(done, std::vector<WORD>{0});
    EXPECT_EQ(s.DnsResult(), L"127.0.0.1");
    ASSERT_FALSE(s.DnsResultList().empty());
    EXPECT_EQ(s.DnsResultList().front(), L"127.0.0.1");
    // Further pumping must not bring a second report for the same lookup.
    qvtest::PumpMessages(100);
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(WSocketDns, UnknownNameGives11001) {
    // Up to 30 s is allowed because the system resolver can take long to give up on an unknown
    // name.
    s.DnsLookup(qvtest::UnresolvableName);
    ASSERT_TRUE(WaitAnswer(30000));
    EXPECT_EQ(done, std::vector<WORD>{11001});
    EXPECT_TRUE(s.DnsResult().empty());
}

TEST_F(WSocketDns, ReverseLookupOfLoopback) {
    s.ReverseDnsLookup(L"127.0.0.1");
    ASSERT_TRUE(WaitAnswer());
    EXPECT_EQ(done, std::vector<WORD>{0});
    EXPECT_FALSE(s.DnsResult().empty());
    ASSERT_FALSE(s.DnsResultList().empty());
    // The first entry of the list is the same name that DnsResult gives.
    EXPECT_EQ(s.DnsResultList().front(), s.DnsResult());
}

TEST_F(WSocketDns, DottedAddressAnswersAtOnceAndEmptyNameReports) {
    // A dotted address needs no resolver, so it reports 0 before DnsLookup returns, with no
    // pumping.
    s.DnsLookup(L"10.20.30.40");
    ASSERT_EQ(done, std::vector<WORD>{0});
    EXPECT_EQ(s.DnsResult(), L"10.20.30.40");

    // Without OnError the empty name raises; with it, OnError then 10022.
    EXPECT_THROW(s.DnsLookup(L""), ESocketException);
    int errors = 0;
    s.OnError = [&](TObject*) { ++errors; };
    s.DnsLookup(L"");
    EXPECT_EQ(errors, 1);
    // The failed empty lookup is also recorded in done after the earlier 0, so code that waits on
    // OnDnsLookupDone still gets an answer.
    EXPECT_EQ(done, (std::vector<WORD>{0, 10022}));
}

TEST_F(WSocketDns, SupersededAndCancelledLookupsStaySilent) {
    // The first lookup is superseded by the second: only the second answers,
    // though the library still replies to the first.
    s.DnsLookup(L"localhost");
    s.DnsLookup(L"127.0.0.2");
    // The 0 comes from the dotted second lookup answering at once; the localhost reply arrives
    // only while pumping and must be dropped.
    EXPECT_EQ(done, std::vector<WORD>{0});
    qvtest::PumpMessages(1500);
    EXPECT_EQ(done, std::vector<WORD>{0});
    // results shows that the only report carried the second lookup's address.
    EXPECT_EQ(results, std::vector<std::wstring>{L"127.0.0.2"});

    // A cancelled lookup reports 10004 once, and its late reply is ignored.
    done.clear();
    s.DnsLookup(L"localhost");
    s.CancelDnsLookup();
    // CancelDnsLookup reports before any pumping.
    EXPECT_EQ(done, std::vector<WORD>{10004});
    qvtest::PumpMessages(1500);
    EXPECT_EQ(done, std::vector<WORD>{10004});
}

TEST(WSocketDnsFreed, SocketFreedWithALookupPendingLeavesNoTrouble) {
    // Five rounds leave replies for several freed sockets in flight when the fresh socket is made.
    for (int i = 0; i < 5; ++i) {
        auto s = std::make_unique<TWSocket>();
        s->OnDnsLookupDone = [](TObject*, WORD) { ADD_FAILURE() << "a freed socket must not report"; };
        s->DnsLookup(L"localhost");
        s.reset();
    }
    // A new socket on the same window numbers must not see the old replies.
    TWSocket fresh;
    int done = 0;
    fresh.OnDnsLookupDone = [&](TObject*, WORD) { ++done; };
    // 1.5 s gives the pending localhost replies time to arrive.
    qvtest::PumpMessages(1500);
    EXPECT_EQ(done, 0);
}

// ---------------------------------------------------------------------------
// Client sessions

TEST(WSocketSession, EchoOf100KBThroughTheSendChainInTheDocumentedOrder) {
    // 100 KB of Pattern bytes, so a reordered or lost chunk in the echo shows as a difference.
    const std::string payload = Pattern(100 * 1024);
    // The peer thread reads the whole payload before echoing it, then holds the connection until
    // the client closes it.
    TestPeer peer([&](PeerConnection& c) {
        const std::string got = c.Receive(payload.size(), 20000);
        c.Send(got);
        c.ReceiveUntilClosed(20000);
    });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    int sendDataTotal = 0;
    // OnSendData reports how many bytes went to the system; summed over all calls it must equal
    // the payload.
    s.OnSendData = [&](TObject*, int n) { sendDataTotal += n; };
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Connected && log.Count("sent 0") > 0; }, 10000));
    // OnDataSent comes once after connecting, before any data was sent.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"state closed->opened", "state opened->connecting",
                                                      "state connecting->connected", "connected 0", "sent 0"}));
    EXPECT_EQ(s.Send(payload.data(), static_cast<int>(payload.size())), static_cast<int>(payload.size()));
    ASSERT_TRUE(PumpUntil([&] { return log.Received.size() >= payload.size(); }, 20000));
    EXPECT_TRUE(log.Received == payload) << "echo differs";
    // One "sent 0" came after connecting, and one more when the send chain emptied after the
    // payload.
    EXPECT_EQ(log.Count("sent 0"), 2);
    EXPECT_EQ(sendDataTotal, static_cast<int>(payload.size()));
    EXPECT_EQ(s.WriteCount(), static_cast<int64_t>(payload.size()));
    // ReadCount equals the payload size because the peer echoes exactly what it received.
    EXPECT_EQ(s.ReadCount(), static_cast<int64_t>(payload.size()));
    EXPECT_TRUE(s.AllSent());
    EXPECT_EQ(s.BufferedByteCount(), 0);

    // A local close: the state changes, then OnSessionClosed(0).
    log.Events.clear();
    s.Close();
    EXPECT_EQ(log.Events, (std::vector<std::string>{"state connected->closed", "closed 0"}));
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
    // After Close the socket handle is given up, which lets the same object connect again, as
    // other tests do.
    EXPECT_EQ(s.HSocket(), InvalidSocket);
}

TEST(WSocketSession, LargeSendToASlowReaderArrivesWhole) {
    // More than the system's buffers take at once: the chain is written out
    // over many network events, through short sends and refused ones.
    const std::string payload = Pattern(16u << 20);
    // Written only by the peer thread and read here only after WaitDone returns.
    std::string got;
    TestPeer peer([&](PeerConnection& c) {
        ::Sleep(300);  // the first sends fill the buffers
        while (got.size() < payload.size()) {  // then it reads a little at a time
            const std::string piece = c.Receive(65536, 5000);
            if (piece.empty()) break;
            got += piece;
            ::Sleep(1);
        }
    });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    ConnectTo(s, peer.Port());
    // Waiting for the first "sent 0" makes sure the connection is up before Send.
    ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") == 1; }, 10000));
    // Send takes the whole 16 MiB at once and returns its full length; what the system does not
    // take yet stays in the send chain.
    EXPECT_EQ(s.Send(payload.data(), static_cast<int>(payload.size())), static_cast<int>(payload.size()));
    // The second "sent 0" means the chain has emptied, which can take many FD_WRITE rounds while
    // the reader lags.
    ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") == 2; }, 30000))
        << s.BufferedByteCount() << " bytes never left the send chain";
    EXPECT_EQ(s.BufferedByteCount(), 0);
    EXPECT_EQ(s.WriteCount(), static_cast<int64_t>(payload.size()));
    ASSERT_TRUE(peer.WaitDone(30000));
    EXPECT_TRUE(got == payload) << "received " << got.size() << " bytes";
}

TEST(WSocketSession, DataQueuedFromOnSendDataGoesOutOnceAndInOrder) {
    std::string got;
    TestPeer peer([&](PeerConnection& c) { got = c.ReceiveUntilClosed(10000); });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    std::vector<int> counts;
    // Queues "second" from inside the first OnSendData call only; counts then shows each piece was
    // reported exactly once.
    s.OnSendData = [&](TObject*, int n) {
        counts.push_back(n);
        if (counts.size() == 1) s.SendStr(std::string("second"));
    };
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") == 1; }, 10000));
    EXPECT_NO_THROW(s.SendStr(std::string("first-")));
    ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") >= 2; }, 5000));
    // 6 bytes of "first-" plus 6 of "second"; a duplicate send would raise the count.
    EXPECT_EQ(s.WriteCount(), 12);
    s.Close();
    ASSERT_TRUE(peer.WaitDone(10000));
    // The order on the wire shows that the data queued from the handler went out after the first
    // piece.
    EXPECT_EQ(got, "first-second");
    EXPECT_EQ(counts, (std::vector<int>{6, 6}));
}

TEST(WSocketSession, SendOfNothingStillReportsDataSent) {
    TestPeer peer([](PeerConnection& c) { c.ReceiveUntilClosed(10000); });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") == 1; }, 10000));
    // A zero-length send with a null buffer returns 0 without raising and still leads to
    // OnDataSent.
    EXPECT_EQ(s.Send(nullptr, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return log.Count("sent 0") == 2; }, 5000));
    EXPECT_EQ(s.BufferedByteCount(), 0);
}

TEST(WSocketSession, RefusedPortReportsOnSessionConnectedThenClosed) {
    // A connect to this port fails with 10061, which ErrorTexts maps to "Connection refused".
    const qvtest::RefusedPort refused;
    TWSocket s;
    EventLog log;
    log.Attach(s);
    ConnectTo(s, refused.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 15000));
    // A failed connect still passes through the connected state and reports its error in
    // OnSessionConnected; OnSessionClosed then reports 0.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"state closed->opened", "state opened->connecting",
                                                      "state connecting->connected", "connected 10061",
                                                      "state connected->closed", "closed 0"}));
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
    // Addr and Port must be given again before the next Connect.
    int errors = 0;
    s.OnError = [&](TObject*) { ++errors; };
    s.Connect();
    // With OnError set, Connect reports through it instead of raising, and the socket stays
    // closed.
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
}

// The refused port of these tests stays refused whatever another program
// does meanwhile: it cannot bind the port, not even with SO_REUSEADDR as
// servers bind. A port let go would be taken, and so would one a Winsock
// socket holds bound: Wine binds every socket with SO_REUSEADDR.
TEST(WSocketSession, NoOtherProgramTakesTheRefusedPort) {
    const qvtest::RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    // Binds first without and then with SO_REUSEADDR, printing one line per attempt; a failing
    // bind or listen prints "refused".
    const std::string other =
        "/usr/bin/python3 -c '\n"
        "import socket, sys\n"
        "for reuse in (0, 1):\n"
        "    s = socket.socket()\n"
        "    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, reuse)\n"
        "    try:\n"
        "        s.bind((\"127.0.0.1\", int(sys.argv[1])))\n"
        "        s.listen()\n"
        "        print(\"taken\")\n"
        "    except OSError:\n"
        "        print(\"refused\")\n"
        "' ";
    std::string out;
    ASSERT_EQ(qvtest::RunHostCommand(other + std::to_string(refused.Port()), &out), 0) << out;
    // Both attempts must be refused; "taken" would mean another program could open a listener on
    // the port the refused-port tests rely on.
    EXPECT_EQ(out, "refused\nrefused\n");
}

TEST(WSocketSession, PeerThatSendsAndClosesDeliversEverythingFirst) {
    const std::string payload = Pattern(50000);
    TestPeer peer([&](PeerConnection& c) {
        c.Send(payload);
        c.Close();
    });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    size_t receivedAtClose = 0;
    // Replaces the log's OnSessionClosed to record how much had been read when the close was
    // reported.
    s.OnSessionClosed = [&](TObject*, WORD e) {
        log.Events.push_back("closed " + std::to_string(e));
        receivedAtClose = log.Received.size();
        log.Closed = true;
    };
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 15000));
    // All 50000 bytes must be delivered through OnDataAvailable before OnSessionClosed fires.
    EXPECT_EQ(receivedAtClose, payload.size());
    EXPECT_TRUE(log.Received == payload);
    EXPECT_LT(log.IndexOf("data"), log.IndexOf("closed 0"));
    // Here the state change follows OnSessionClosed, the reverse of a local Close, where it comes
    // first.
    EXPECT_EQ(log.Events.back(), "state connected->closed");
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
}

TEST(WSocketSession, HandlerThatReadsNothingDoesNotSpin) {
    TestPeer peer([&](PeerConnection& c) {
        c.Send("unread bytes");
        c.Close();
    });
    TWSocket s;
    EventLog log;
    // No reading handler from the log; the counting handler below never calls Receive.
    log.Attach(s, false);
    int calls = 0;
    s.OnDataAvailable = [&](TObject*, WORD) { ++calls; };
    ConnectTo(s, peer.Port());
    // Were the receive loop to go round while bytes wait, this pump would
    // never get control back.
    ASSERT_TRUE(PumpUntil([&] { return calls >= 1; }, 10000));
    qvtest::PumpMessages(300);
    // A handler that leaves bytes unread must not be called again and again; a few calls in 300 ms
    // are allowed.
    EXPECT_LT(calls, 5);
    // The bytes are still there for a later read, and the close follows it.
    char buffer[64];
    const int n = s.Receive(buffer, sizeof buffer);
    // 12 is the length of "unread bytes": nothing was consumed or dropped while the bytes went
    // unread.
    ASSERT_EQ(n, 12);
    EXPECT_EQ(std::string(buffer, 12), "unread bytes");
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 10000));
}

TEST(WSocketSession, WithoutAHandlerIncomingDataIsDiscarded) {
    TestPeer peer([&](PeerConnection& c) {
        c.Send(Pattern(5000));
        // The peer closes only after "bye" arrives, so seeing the close shows the socket kept
        // working after 5000 bytes came in with no handler.
        c.ReceiveUntil("bye", 10000);
        c.Close();
    });
    TWSocket s;
    EventLog log;
    log.Attach(s, false);
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Connected; }, 10000));
    qvtest::PumpMessages(300);
    s.SendStr(std::string("bye"));
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 10000));
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
}

TEST(WSocketSession, SettingsChangeOnlyWhileClosed) {
    TestPeer peer([](PeerConnection& c) { c.ReceiveUntilClosed(10000); });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Connected; }, 10000));
    // Each setter raises while connected, and the value stays as it was.
    for (auto change : std::vector<std::function<void()>>{[&] { s.SetAddr(L"10.0.0.1"); },
                                                          [&] { s.SetPort(L"81"); },
                                                          [&] { s.SetProto(L"udp"); }}) {
        EXPECT_THROW(change(), ESocketException);
    }
    EXPECT_EQ(s.Addr(), L"127.0.0.1");
    s.Close();
    // SetAddr trims the surrounding spaces.
    s.SetAddr(L" 10.0.0.1 ");
    EXPECT_EQ(s.Addr(), L"10.0.0.1");
    s.SetPort(L"81");
    s.SetProto(L"udp");
    EXPECT_EQ(s.Proto(), L"udp");
}

TEST(WSocketSession, BadPortIsReportedByConnect) {
    TWSocket s;
    std::vector<int> errors;
    // LastError is read inside OnError, where it holds the failing code.
    s.OnError = [&](TObject*) { errors.push_back(s.LastError()); };
    s.SetAddr(L"127.0.0.1");
    s.SetPort(L"70000");
    // 70000 does not fit 16 bits; with OnError set, Connect reports the failure instead of
    // raising.
    s.Connect();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
    EXPECT_EQ(s.HSocket(), InvalidSocket);
    s.OnError = nullptr;
    // Without OnError the same failure raises, its text prefixed with "connect: ".
    EXPECT_EQ(SocketExceptionText([&] { s.Connect(); }), "connect: Winsock Resolve Port: Invalid Port '70000'.");
}

TEST(WSocketSession, SendWhileNotConnectedFails) {
    TWSocket s;
    // The text names the code for a socket that is not connected and the operation that failed.
    EXPECT_EQ(SocketExceptionText([&] { s.SendStr(std::string("x")); }), "Socket is not connected (#10057 in Send)");
}

TEST(WSocketSession, ReleaseFromInsideAnEventFreesTheSocketLater) {
    TestPeer peer([](PeerConnection& c) { c.Close(); });
    // Counted before the socket exists, so the window the socket alone uses shows in the
    // difference.
    const int windowsBefore = qv::ZylLiveWindowCount();
    auto* s = new TWSocket;
    bool closed = false;
    s->OnSessionClosed = [&](TObject* sender, WORD) {
        closed = true;
        // Release from inside the handler must not free the socket while its own event is still
        // running; the release message frees it later.
        static_cast<TWSocket*>(sender)->Release();
    };
    ConnectTo(*s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return closed; }, 10000));
    // The release message frees it (and the window it alone used).
    ASSERT_TRUE(PumpUntil([&] { return qv::ZylLiveWindowCount() == windowsBefore; }, 5000));
}

// Waits, without dispatching anything, until a message of number msg is
// queued for wnd.
bool WaitQueued(HWND wnd, UINT msg, unsigned ms) {
    // Polls every 5 ms until the deadline; PM_NOREMOVE leaves the message queued, so the test can
    // later check that Close removed it.
    const ULONGLONG end = ::GetTickCount64() + ms;
    MSG m;
    while (::GetTickCount64() < end) {
        if (::PeekMessageW(&m, wnd, msg, msg, PM_NOREMOVE)) return true;
        ::Sleep(5);
    }
    return false;
}

TEST(WSocketSession, EventsQueuedForAClosedConnectionDoNotReachTheNext) {
    // The peer's bytes arrive while the program is busy: their FD_READ is
    // still queued when the socket is closed and a new connection starts,
    // which usually gets the same handle value back.
    const qvtest::RefusedPort refused;
    std::atomic<bool> go{false};
    TestPeer peer([&](PeerConnection& c) {
        // The peer waits up to 5 s (1000 rounds of 5 ms) for go before sending.
        for (int i = 0; i < 1000 && !go; ++i) ::Sleep(5);
        c.Send("late bytes");
        c.ReceiveUntilClosed(10000);
    });
    TWSocket s;
    EventLog log;
    log.Attach(s);
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Connected && log.Count("sent 0") == 1; }, 10000));
    go = true;
    // The FD_READ for the late bytes is queued but not dispatched, since nothing pumps messages
    // between here and Close.
    ASSERT_TRUE(WaitQueued(s.Handle(), s.MsgAsyncSelect(), 5000));
    s.Close();
    MSG m;
    // Close must have taken the queued network event out of the window's queue.
    EXPECT_FALSE(::PeekMessageW(&m, s.Handle(), s.MsgAsyncSelect(), s.MsgAsyncSelect(), PM_NOREMOVE))
        << "a network event of the closed connection is still queued";

    // The refused connection reports its own error, not the old bytes.
    log.Events.clear();
    log.Closed = false;
    ConnectTo(s, refused.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 15000));
    // Exactly the refused sequence, with no "data" from the old connection's bytes.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"state closed->opened", "state opened->connecting",
                                                      "state connecting->connected", "connected 10061",
                                                      "state connected->closed", "closed 0"}));
}

TEST(WSocketSession, MessagesLeftForAFreedSocketDoNotReachTheNextOnItsNumbers) {
    // With keeper alive the shared window stays after first is freed, so next gets first's numbers
    // back.
    TZylWndControl keeper;  // keeps the thread's window alive
    keeper.GetHandle();
    TestPeer peer([](PeerConnection& c) { c.ReceiveUntilClosed(10000); });
    auto first = std::make_unique<TWSocket>();
    const UINT closeNumber = first->MsgCloseDelayed();
    // Leaves a delayed-close message queued under first's number before first is freed.
    first->CloseDelayed();
    first.reset();

    TWSocket next;  // takes the numbers the first one gave back
    // The numbers are reused, so a leftover close message would now reach next.
    ASSERT_EQ(next.MsgCloseDelayed(), closeNumber);
    EventLog log;
    log.Attach(next);
    ConnectTo(next, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Connected || log.Closed; }, 10000));
    qvtest::PumpMessages(100);
    // No close and still connected: the old message was dropped.
    EXPECT_FALSE(log.Closed);
    EXPECT_EQ(next.State(), TSocketState::wsConnected);
}

// A socket whose sends fail, once asked, as they do after the peer reset
// the connection.
class FailingSendSocket : public TWSocket {
public:
    // While FailSends is set, every send fails with WSAECONNRESET (10054) and returns -1, as a
    // send does after the peer reset the connection.
    int RealSend(const void* Data, int Len) override {
        if (!FailSends) return TWSocket::RealSend(Data, Len);
        ::WSASetLastError(WSAECONNRESET);
        return -1;
    }
    // Set by the test only after connecting, so the connect path sends normally.
    bool FailSends = false;
};

TEST(WSocketSession, FatalSendErrorClosesAndReportsOnceWithNothingAfter) {
    TestPeer peer([](PeerConnection& c) { c.ReceiveUntilClosed(10000); });
    FailingSendSocket s;
    EventLog log;
    log.Attach(s);
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return log.Connected && log.Count("sent 0") == 1; }, 10000));
    log.Events.clear();
    s.FailSends = true;
    // Queued data goes out when the network says it can take more.
    s.PutDataInSendBuffer("abc", 3);
    ::PostMessageW(s.Handle(), s.MsgAsyncSelect(), static_cast<WPARAM>(s.HSocket()), MAKELONG(FD_WRITE, 0));
    // Pumping dispatches the hand-posted FD_WRITE, built from the live socket handle with error 0
    // in the high word, so sending the queued "abc" is tried and fails.
    ASSERT_TRUE(PumpUntil([&] { return log.Closed; }, 5000));
    qvtest::PumpMessages(100);
    // The fatal error closes the socket and reports 10054 once; the extra pump shows that no event
    // follows.
    EXPECT_EQ(log.Events, (std::vector<std::string>{"state connected->closed", "closed 10054"}));
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
}

TEST(WSocketSession, ExceptionInAHandlerAbortsTheSocket) {
    TestPeer peer([](PeerConnection& c) {
        c.Send("x");
        c.ReceiveUntilClosed(10000);
    });
    TWSocket s;
    EventLog log;
    log.Attach(s, false);
    std::string seen;
    // Setting canClose lets the socket close after the exception has been reported here.
    s.OnBgException = [&](TObject*, const std::exception& e, bool& canClose) {
        seen = e.what();
        canClose = true;
    };
    // Replaces the log's handler so the exception rises from inside the socket's event dispatch.
    s.OnSessionConnected = [&](TObject*, WORD) { throw std::runtime_error("boom in handler"); };
    ConnectTo(s, peer.Port());
    ASSERT_TRUE(PumpUntil([&] { return s.State() == TSocketState::wsClosed; }, 10000));
    EXPECT_EQ(seen, "boom in handler");
}

// ---------------------------------------------------------------------------
// Server side

TEST(WSocketServer, ListenAcceptAndExchange) {
    TWSocket server;
    // Port 0 lets the system choose; GetXPort then gives the port actually bound.
    ListenOnAnyPort(server);
    ASSERT_EQ(server.State(), TSocketState::wsListening);
    const std::wstring port = server.GetXPort();
    // GetXPort yields "error" when it cannot read the bound port.
    ASSERT_NE(port, L"error");

    std::unique_ptr<TWSocket> accepted;
    EventLog serverLog;
    // The accepted socket gets its log before Dup, so none of its events after taking the handle
    // are missed.
    server.OnSessionAvailable = [&](TObject*, WORD e) {
        ASSERT_EQ(e, 0);
        accepted = std::make_unique<TWSocket>();
        serverLog.Attach(*accepted);
        // Accept returns the new connection's handle, and Dup puts the fresh socket on it, already
        // connected.
        accepted->Dup(server.Accept());
    };

    TWSocket client;
    EventLog clientLog;
    clientLog.Attach(client);
    client.SetAddr(L"127.0.0.1");
    client.SetPort(port);
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return accepted && clientLog.Connected; }, 10000));
    EXPECT_EQ(accepted->State(), TSocketState::wsConnected);
    EXPECT_EQ(accepted->GetPeerAddr(), L"127.0.0.1");

    client.SendStr(std::string("ping"));
    ASSERT_TRUE(PumpUntil([&] { return serverLog.Received == "ping"; }, 10000));
    accepted->SendStr(std::string("pong"));
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Received == "pong"; }, 10000));

    // The client sees the accepted side's close as a close by the peer.
    accepted->Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Closed; }, 10000));
    EXPECT_EQ(client.State(), TSocketState::wsClosed);
}

TEST(WSocketServer, AcceptOnASocketThatDoesNotListen) {
    TWSocket s;
    // Accept on a socket that is not listening raises 10022, with the reason in the text.
    EXPECT_EQ(SocketExceptionText([&] { s.Accept(); }), "Invalid argument (#10022 in not a listening socket)");
}

TEST(WSocketServer, Datagrams) {
    TWSocket receiver;
    receiver.SetAddr(L"127.0.0.1");
    receiver.SetPort(L"0");
    receiver.SetProto(L"udp");
    // For udp, Listen binds the socket and enters the listening state without any connection.
    receiver.Listen();
    ASSERT_EQ(receiver.State(), TSocketState::wsListening);
    std::string got;
    receiver.OnDataAvailable = [&](TObject*, WORD) {
        char buffer[512];
        char from[16];
        // fromLen goes in as the size of from and the call may change it; 16 bytes fit an IPv4
        // sockaddr_in.
        int fromLen = sizeof from;
        const int n = receiver.ReceiveFrom(buffer, sizeof buffer, from, &fromLen);
        if (n > 0) got.assign(buffer, static_cast<size_t>(n));
    };

    TWSocket sender;
    EventLog log;
    log.Attach(sender, false);
    sender.SetAddr(L"127.0.0.1");
    sender.SetPort(receiver.GetXPort());
    sender.SetProto(L"udp");
    // A udp Connect completes at once, with no connecting state, as the expected events show.
    sender.Connect();
    EXPECT_EQ(sender.State(), TSocketState::wsConnected);
    EXPECT_EQ(log.Events, (std::vector<std::string>{"state closed->opened", "state opened->connected", "connected 0"}));
    sender.SendStr(std::string("datagram"));
    ASSERT_TRUE(PumpUntil([&] { return got == "datagram"; }, 10000));
}
