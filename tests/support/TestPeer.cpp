/*
 * Implements the loopback TCP peer with blocking Winsock calls. ListenOnLoopback opens the
 * listening socket; TestPeer's thread accepts on it and hands each accepted socket, wrapped in a
 * PeerConnection, to the script. The destructor stops that thread by setting FStop, which the
 * accept loop polls every 100 ms. Every read waits through WaitReadable against a deadline taken
 * from GetTickCount64, so no call blocks past its time-out.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/TestPeer.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace qvtest {

namespace {

struct WinsockStarter {
    WinsockStarter() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
};

// A function-local static, so WSAStartup runs once per process, on the first call from any thread.
void StartWinsock() { static WinsockStarter starter; }

} // namespace

// Waits until the socket is readable; false on time-out.
bool WaitReadable(uintptr_t socket, unsigned timeoutMs) {
    const SOCKET s = static_cast<SOCKET>(socket);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The time-out splits into seconds and microseconds: 2500 ms gives {2, 500000}.
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    // Winsock ignores the first argument; only a count above zero means readable, so a time-out
    // (0) and an error (SOCKET_ERROR) both give false.
    return ::select(0, &set, nullptr, nullptr, &tv) > 0;
}

uintptr_t ListenOnLoopback(uint16_t& port) {
    StartWinsock();
    // Port 0 lets the system pick a free port; at most ten sockets are tried, and the tenth is
    // returned whether or not it listens.
    for (int attempt = 1;; ++attempt) {
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin.sin_port = 0;
        const bool listening = ::bind(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 && ::listen(s, 5) == 0;
        if (listening || attempt == 10) {
            int len = sizeof sin;
            ::getsockname(s, reinterpret_cast<sockaddr*>(&sin), &len);
            // getsockname reports the port the system picked for port 0, in network order.
            port = ntohs(sin.sin_port);
            return s;
        }
        ::closesocket(s);
    }
}

PeerConnection::~PeerConnection() { Close(); }

bool PeerConnection::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from where it stopped; a
        // result of zero or less ends it with false.
        const int n = ::send(FSocket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string PeerConnection::Receive(size_t n, unsigned timeoutMs) {
    std::string out;
    // One deadline covers the whole read, and each wait gets only the time still left.
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    char buffer[65536];
    while (out.size() < n) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end || !WaitReadable(FSocket, static_cast<unsigned>(end - now))) break;
        // Never asks for more than is still wanted, so bytes past n stay in the socket for the
        // next call.
        const size_t want = std::min(n - out.size(), sizeof buffer);
        const int got = ::recv(FSocket, buffer, static_cast<int>(want), 0);
        // Zero is the other side's orderly close and a negative value is an error; either returns
        // what was read so far.
        if (got <= 0) break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

std::string PeerConnection::ReceiveUntilClosed(unsigned timeoutMs) {
    // A count of size_t(-1) is never reached, so only a close or the time-out ends the read.
    return Receive(static_cast<size_t>(-1), timeoutMs);
}

std::string PeerConnection::ReceiveUntil(const std::string& until, unsigned timeoutMs) {
    std::string out;
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (out.find(until) == std::string::npos) {
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) break;
        // One byte at a time, so the read stops on the byte that completes `until` and leaves
        // anything after it unread.
        const std::string more = Receive(1, static_cast<unsigned>(end - now));
        if (more.empty()) break;
        out += more;
    }
    return out;
}

void PeerConnection::ShutdownSend() { ::shutdown(FSocket, SD_SEND); }

void PeerConnection::Reset() {
    // Linger on with a zero time makes closesocket abort the connection with a reset instead of a
    // graceful close.
    linger l{1, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
    Close();
}

void PeerConnection::Close() {
    // Safe to call twice: the socket is marked invalid after its first close.
    if (FSocket != INVALID_SOCKET) ::closesocket(FSocket);
    FSocket = INVALID_SOCKET;
}

TestPeer::TestPeer(Script script, int maxConnections) {
    uint16_t port = 0;
    FListen = ListenOnLoopback(port);
    FPort = port;
    // The thread captures this, so the destructor must join it before the members go away.
    FThread = std::thread([this, script = std::move(script), maxConnections] { Run(script, maxConnections); });
}

TestPeer::~TestPeer() {
    // Stop first, then join, and only then close the listening socket, so the thread no longer
    // waits on it.
    FStop = true;
    if (FThread.joinable()) FThread.join();
    ::closesocket(FListen);
}

void TestPeer::Run(Script script, int maxConnections) {
    for (int i = 0; i < maxConnections && !FStop; ++i) {
        // Poll so that the destructor can stop a peer nobody connects to.
        bool ready = false;
        while (!FStop && !(ready = WaitReadable(FListen, 100))) {
        }
        if (!ready) break;
        SOCKET s = ::accept(FListen, nullptr, nullptr);
        if (s == INVALID_SOCKET) break;
        ++FAccepted;
        PeerConnection connection(s);
        try {
            // Any exception from a script is swallowed: one that left the thread function would
            // call std::terminate.
            script(connection);
        } catch (...) {
        }
    }
    // Set on every way out of the loop: the count reached, a stop, or an accept that failed.
    FDone = true;
}

bool TestPeer::WaitDone(unsigned timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!FDone) {
        // Polls every 5 ms until the deadline.
        if (::GetTickCount64() >= end) return false;
        ::Sleep(5);
    }
    return true;
}

// FDir is declared before FHolder, so it exists when the holder is built; its port file is also
// the ready file, and Port() reads the number ports.py writes there, 0 when it never came.
RefusedPort::RefusedPort()
    : FHolder(SupportScript("ports.py") + "refused " + HostQuoted(FDir.File(L"port")), FDir.File(L"port")) {
    if (Port() == 0) ADD_FAILURE() << "no port held to refuse connections: " << FHolder.Log();
}

} // namespace qvtest
