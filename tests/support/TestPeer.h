// A scripted TCP peer on 127.0.0.1 for the network tests: it listens on a
// free port, accepts connections on its own thread and runs a script on
// each, with blocking Windows Sockets. Every wait is bounded, so a peer
// never hangs a test; the destructor stops the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace qvtest {

// A listening TCP socket on a free port of 127.0.0.1 (Windows Sockets
// started once per process); port receives the port it got. A program may
// take the port between bind and listen (Wine binds with SO_REUSEADDR): then
// another is tried.
uintptr_t ListenOnLoopback(uint16_t& port);
// Waits until the socket is readable; false on time-out.
bool WaitReadable(uintptr_t socket, unsigned timeoutMs);

// One accepted connection, as the script sees it.
class PeerConnection {
public:
    explicit PeerConnection(uintptr_t socket) : FSocket(socket) {}
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    bool Send(const std::string& bytes);
    // Reads exactly n bytes (less when the other side closes or timeoutMs
    // passes without data).
    std::string Receive(size_t n, unsigned timeoutMs = 10000);
    // Reads until the other side closes (or the time-out passes).
    std::string ReceiveUntilClosed(unsigned timeoutMs = 10000);
    // Reads whatever arrives until `until` is found (or the time-out passes).
    std::string ReceiveUntil(const std::string& until, unsigned timeoutMs = 10000);
    void ShutdownSend();
    // A close that resets the connection at once (linger 0).
    void Reset();
    void Close();
    // The connection's socket, for a script that relays it elsewhere.
    uintptr_t Socket() const { return FSocket; }

private:
    uintptr_t FSocket;
};

class TestPeer {
public:
    using Script = std::function<void(PeerConnection&)>;
    // Runs script for each of up to maxConnections connections, one after
    // the other.
    explicit TestPeer(Script script, int maxConnections = 1);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    uint16_t Port() const { return FPort; }
    std::wstring PortText() const { return std::to_wstring(FPort); }
    int Accepted() const { return FAccepted; }
    // Waits until every script has returned (bounded).
    bool WaitDone(unsigned timeoutMs = 10000);

private:
    void Run(Script script, int maxConnections);

    uintptr_t FListen;
    uint16_t FPort = 0;
    std::atomic<int> FAccepted{0};
    std::atomic<bool> FDone{false};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// A name that resolves to nothing without a name server: the system itself
// answers a name of digits and dots that is no address with "host not
// found" (11001). An unknown name such as "x.invalid" goes to the name
// server: out of reach (offline), the answer is "try again" (11002).
inline constexpr wchar_t UnresolvableName[] = L"1.2.3.256";

// A port of 127.0.0.1 that refuses every connection while the object lives.
// A port let go may be taken by any program before the test connects, and a
// Winsock socket under Wine cannot keep it (Wine binds with SO_REUSEADDR, so
// a program binding with SO_REUSEADDR takes it): a host process holds it
// bound without listening (tests/support/ports.py).
class RefusedPort {
public:
    RefusedPort();
    uint16_t Port() const { return static_cast<uint16_t>(FHolder.Port()); }
    std::wstring PortText() const { return std::to_wstring(Port()); }

private:
    TempDir FDir;
    HostProcess FHolder;
};

} // namespace qvtest
