// A scripted HTTP server on 127.0.0.1 for the network tests. It accepts
// connections one after another and plays one script per connection: read a
// request, send bytes (whole or split into pieces with pauses), stall, close
// or reset. Every wait is bounded, and the peer stops with the object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

class HttpTestPeer {
public:
    struct Step {
        enum Kind { ReadRequest, Send, Flood, Sleep, WaitClose, Close, Reset } What;
        std::string Bytes;       // Send, Flood: what to send
        size_t Piece = 0;        // Send: piece size (0: all at once)
        unsigned DelayMs = 0;    // Send: pause between pieces; Flood, Sleep, WaitClose: how long at most
    };
    using Script = std::vector<Step>;

    static Step Read() { return {Step::ReadRequest, {}, 0, 0}; }
    static Step Reply(std::string bytes, size_t piece = 0, unsigned delayMs = 0) {
        return {Step::Send, std::move(bytes), piece, delayMs};
    }
    // Sends bytes over and over, as fast as the client takes them, until
    // the client closes (or ms passes).
    static Step Endless(std::string bytes, unsigned ms = 20000) { return {Step::Flood, std::move(bytes), 0, ms}; }
    static Step Pause(unsigned ms) { return {Step::Sleep, {}, 0, ms}; }
    // Waits until the client closes (or ms passes).
    static Step AwaitClose(unsigned ms = 5000) { return {Step::WaitClose, {}, 0, ms}; }
    static Step Hangup() { return {Step::Close, {}, 0, 0}; }
    static Step Rst() { return {Step::Reset, {}, 0, 0}; }

    HttpTestPeer();
    ~HttpTestPeer();
    HttpTestPeer(const HttpTestPeer&) = delete;
    HttpTestPeer& operator=(const HttpTestPeer&) = delete;

    unsigned short Port() const { return FPort; }
    std::string Url(const std::string& path = "/") const;
    // Adds the script for the next connection. A connection whose script
    // ends without Close or Reset waits for the client to close (bounded).
    void AddConnection(Script script);

    // What the clients sent: one entry per ReadRequest, header and body.
    std::vector<std::string> Requests() const;
    int Connections() const { return FConnections.load(); }
    // True once every script has run to its end.
    bool WaitFinished(unsigned ms) const;
    // Whether the client had closed its side when a WaitClose step ended.
    bool ClientClosed() const { return FClientClosed.load(); }
    // Whether the client had closed its side when a Flood step ended.
    bool FloodStopped() const { return FFloodStopped.load(); }

private:
    void Run();
    void Play(uintptr_t s, const Script& script);
    bool ReadOneRequest(uintptr_t s, std::string& pending, std::string& request);

    uintptr_t FListen;
    unsigned short FPort = 0;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::atomic<bool> FClientClosed{false};
    std::atomic<bool> FFloodStopped{false};
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<Script> FScripts;
    size_t FPlayed = 0;
    std::vector<std::string> FRequests;
};

} // namespace qvtest
