/*
 * Serves scripted HTTP connections from a background thread started in the constructor. Run
 * accepts one connection at a time on the loopback listener, copies the next script under FLock,
 * and Play walks its steps. Tests add scripts and read requests, counts and flags from their own
 * thread. FLock guards the scripts, the played count and the recorded requests, and FChanged wakes
 * WaitFinished after each connection. The destructor sets FStop, which the loops check between
 * bounded waits, and then joins the thread.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/HttpTestPeer.h"
#include "tests/support/TestPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/TextConv.h"

namespace qvtest {

namespace {

constexpr unsigned ReadTimeoutMs = 10000;  // the longest a ReadRequest step waits

size_t ContentLengthOf(const std::string& header) {
    // The name is searched for after a line break, so the header passed in must keep the CRLF that
    // ends its last line. 17 is the length of "\r\nCONTENT-LENGTH:", which leaves strtoull at the
    // value. A missing header means no body.
    const size_t p = qv::AsciiUpperCase(header).find("\r\nCONTENT-LENGTH:");
    if (p == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoull(header.c_str() + p + 17, nullptr, 10));
}

// Reads (keeping what arrives in pending) until the client closes, the time
// passes or the peer stops; true when the client closed.
bool DrainUntilClosed(SOCKET s, unsigned ms, const std::atomic<bool>& stop, std::string& pending) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
        // Polling in 50 ms slices lets the stop flag and the deadline be rechecked.
        if (!WaitReadable(s, 50)) continue;
        char buf[4096];
        const int n = ::recv(s, buf, sizeof buf, 0);
        // recv returns 0 on an orderly close and a negative value on error; both are taken as the
        // client having closed.
        if (n <= 0) return true;
        pending.append(buf, static_cast<size_t>(n));
    }
    return false;
}

bool WaitWritable(SOCKET s, unsigned timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    // Winsock ignores the first argument of select.
    return ::select(0, nullptr, &set, nullptr, &tv) > 0;
}

// Sends bytes round and round without pause until a send fails (the client
// closed), the time passes or the peer stops; true when the client closed.
bool Flood(SOCKET s, const std::string& bytes, unsigned ms, const std::atomic<bool>& stop) {
    if (bytes.empty()) return false;
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    size_t at = 0;
    bool closed = false;
    while (!stop && std::chrono::steady_clock::now() < deadline) {
        const int n = ::send(s, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
        if (n > 0) {
            // The offset wraps so the bytes repeat. Example: with 10 bytes, at 6 and all 4
            // remaining bytes sent, at becomes 0 and the next send starts again from the first
            // byte.
            at = (at + static_cast<size_t>(n)) % bytes.size();
            continue;
        }
        // WSAEWOULDBLOCK only means the send buffer is full; any other error is taken as the
        // client having gone.
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            closed = true;
            break;
        }
        WaitWritable(s, 50);
    }
    nonBlocking = 0;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return closed;
}

} // namespace

HttpTestPeer::HttpTestPeer() {
    uint16_t port = 0;
    FListen = ListenOnLoopback(port);
    FPort = port;
    // The thread starts only after FListen and FPort are set, since Run uses the listener.
    FThread = std::thread([this] { Run(); });
}

HttpTestPeer::~HttpTestPeer() {
    // The stop flag is set before the join so that Run and any step in progress leave their loops.
    // The listener is closed only after the thread is done with it.
    FStop = true;
    FThread.join();
    ::closesocket(static_cast<SOCKET>(FListen));
}

std::string HttpTestPeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

void HttpTestPeer::AddConnection(Script script) {
    std::lock_guard<std::mutex> guard(FLock);
    FScripts.push_back(std::move(script));
    FChanged.notify_all();
}

std::vector<std::string> HttpTestPeer::Requests() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
}

bool HttpTestPeer::WaitFinished(unsigned ms) const {
    std::unique_lock<std::mutex> guard(FLock);
    // FPlayed also counts connections that ran the default script, so extra connections can
    // satisfy this too. With no script added, it is true at once.
    return FChanged.wait_for(guard, std::chrono::milliseconds(ms), [this] { return FPlayed >= FScripts.size(); });
}

void HttpTestPeer::Run() {
    const SOCKET listener = static_cast<SOCKET>(FListen);
    while (!FStop) {
        if (!WaitReadable(listener, 50)) continue;
        SOCKET s = ::accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) continue;
        // Counts every accepted connection, including those beyond the added scripts.
        ++FConnections;
        Script script;
        {
            std::lock_guard<std::mutex> guard(FLock);
            // The script is copied under the lock, so AddConnection may grow FScripts while it
            // plays.
            if (FPlayed < FScripts.size()) script = FScripts[FPlayed];
        }
        // A connection with no script left, or with an empty one, reads one request and hangs up.
        if (script.empty()) script = {Read(), Hangup()};
        Play(s, script);
        std::lock_guard<std::mutex> guard(FLock);
        // FPlayed rises only after Play returns, so WaitFinished waits for the script's last step.
        ++FPlayed;
        FChanged.notify_all();
    }
}

bool HttpTestPeer::ReadOneRequest(uintptr_t sock, std::string& pending, std::string& request) {
    const SOCKET s = static_cast<SOCKET>(sock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs);
    size_t need = std::string::npos;
    for (;;) {
        if (need == std::string::npos) {
            const size_t end = pending.find("\r\n\r\n");
            // need is the header length through the blank line plus Content-Length. Example: a
            // blank line found at 100 with Content-Length 20 gives 124. The substring keeps the
            // last header's CRLF so ContentLengthOf can find it.
            if (end != std::string::npos) need = end + 4 + ContentLengthOf(pending.substr(0, end + 2));
        }
        if (need != std::string::npos && pending.size() >= need) {
            request = pending.substr(0, need);
            // Bytes past this request stay in pending for the next ReadRequest step.
            pending.erase(0, need);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || FStop) return false;
        // Waits at most 100 ms at a time so FStop is rechecked.
        if (!WaitReadable(s, static_cast<unsigned>(std::min<long long>(left.count(), 100)))) continue;
        char buf[16384];
        const int n = ::recv(s, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending.append(buf, static_cast<size_t>(n));
    }
}

void HttpTestPeer::Play(uintptr_t sock, const Script& script) {
    const SOCKET s = static_cast<SOCKET>(sock);
    std::string pending;
    bool closed = false;
    for (const Step& step : script) {
        if (FStop) break;
        switch (step.What) {
        case Step::ReadRequest: {
            std::string request;
            const bool ok = ReadOneRequest(sock, pending, request);
            std::lock_guard<std::mutex> guard(FLock);
            // A request that did not complete is still recorded, marked, with whatever had
            // arrived.
            FRequests.push_back(ok ? request : "(incomplete) " + pending);
            break;
        }
        case Step::Send: {
            // Piece 0 sends everything in one call, and the max with 1 keeps the step non-zero.
            // Example: 10 bytes with Piece 4 are sent as 4, 4 and 2, pausing DelayMs after the
            // first two pieces only.
            const size_t piece = step.Piece ? step.Piece : std::max<size_t>(step.Bytes.size(), 1);
            for (size_t off = 0; off < step.Bytes.size(); off += piece) {
                const int n = static_cast<int>(std::min(piece, step.Bytes.size() - off));
                ::send(s, step.Bytes.data() + off, n, 0);
                if (step.DelayMs && off + piece < step.Bytes.size()) ::Sleep(step.DelayMs);
            }
            break;
        }
        case Step::Flood:
            FFloodStopped = Flood(s, step.Bytes, step.DelayMs, FStop);
            break;
        case Step::Sleep:
            ::Sleep(step.DelayMs);
            break;
        case Step::WaitClose:
            FClientClosed = DrainUntilClosed(s, step.DelayMs, FStop, pending);
            break;
        case Step::Close:
            ::shutdown(s, SD_SEND);
            ::closesocket(s);
            closed = true;
            break;
        case Step::Reset: {
            // Linger on with a zero timeout makes closesocket abort the connection with a reset
            // instead of a graceful close.
            linger l{1, 0};
            ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
            ::closesocket(s);
            closed = true;
            break;
        }
        }
        if (closed) break;
    }
    if (!closed) {
        // Wait (bounded) for the client to close, then close our side.
        DrainUntilClosed(s, 5000, FStop, pending);
        ::closesocket(s);
    }
}

} // namespace qvtest
