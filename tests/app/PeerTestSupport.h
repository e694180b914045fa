// What the tests of the peer protocol share: second processes (the program,
// the test peer qv_lyrics_peer.exe), the peer's log, and the test lyrics
// with the display and reply they give.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/Handles.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"

namespace qvtest {

using Lines = std::vector<std::wstring>;

constexpr unsigned StartMs = 60000;
constexpr unsigned PeerMs = 120000;

struct Child {
    qv::UniqueKernelHandle Process;
    DWORD Id = 0;
};

// Wine has failed a start once in a run of the whole suite beside other test
// programs, and not again in hundreds of tries: each failure is written to
// the test's output with its error, and the start is tried again.
inline bool Start(std::wstring commandLine, Child& child, const std::wstring& folder = std::wstring()) {
    constexpr int Attempts = 3;
    for (int attempt = 1;; ++attempt) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
            ::CloseHandle(pi.hThread);
            child.Process.reset(pi.hProcess);
            child.Id = pi.dwProcessId;
            return true;
        }
        const DWORD error = ::GetLastError();
        std::fprintf(stderr, "start %d of %d failed with error %lu: %s\n", attempt, Attempts,
                     static_cast<unsigned long>(error), qv::WideToUtf8(commandLine).c_str());
        if (attempt == Attempts) return false;
        ::Sleep(500);
    }
}

inline bool Ended(const Child& child, unsigned ms) { return ::WaitForSingleObject(child.Process.get(), ms) == WAIT_OBJECT_0; }

// Starts the test peer: its log goes to logFile, its requests to target.
inline bool StartPeer(const std::wstring& logFile, HWND target, const std::vector<std::wstring>& commands,
                      Child& peer) {
    std::wstring cmd = L"\"" + std::wstring(QV_BINARY_DIR) + L"\\tests\\qv_lyrics_peer.exe\" \"" + logFile + L"\" " +
                       std::to_wstring(reinterpret_cast<uintptr_t>(target));
    for (const auto& c : commands) cmd += L" \"" + c + L"\"";
    return Start(cmd, peer);
}

inline std::wstring Joined(const Lines& lines) {
    std::wstring text;
    for (const auto& line : lines) text += line + L"\r\n";
    return text;
}

// What a peer logged.
struct Reply {
    unsigned long long DwData = 0;
    size_t CbData = 0;
    std::string Bytes;
};

struct PeerLog {
    std::vector<std::string> Lines;
    std::vector<std::string> Results;  // "result ..." values in order
    std::vector<Reply> Replies;
    std::vector<std::string> Answers;  // "W L" of probe answers

    explicit PeerLog(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            Lines.push_back(line);
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "result") {
                words >> word;
                Results.push_back(word);
            } else if (word == "answer") {
                std::string w, l;
                words >> w >> l;
                Answers.push_back(w + " " + l);
            } else if (word == "reply") {
                Reply reply;
                std::string hex;
                words >> reply.DwData >> reply.CbData >> hex;
                for (size_t i = 0; i + 1 < hex.size(); i += 2)
                    reply.Bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
                Replies.push_back(reply);
            }
        }
    }
    bool Done() const { return !Lines.empty() && Lines.back() == "done"; }
};

// One test lyric, imported into the service under a file's checksum.
struct TestLyric {
    std::wstring File;
    std::wstring Album;
    Lines Display;  // the lyric lines as the window shows them
};


// Waits until a running peer's log holds a line.
inline bool LogHas(const std::wstring& log, const std::string& line, unsigned ms = PeerMs) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        for (const auto& l : PeerLog(ReadFileBytes(log)).Lines)
            if (l == line) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(20);
    }
}

// The display of a found lyric for a file, and its UTF-16 reply.
inline Lines FoundDisplay(const TestLyric& lyric) {
    Lines lines = {L"검색 키 >> " + lyric.File, L"앨범명 : " + lyric.Album, L" "};
    lines.insert(lines.end(), lyric.Display.begin(), lyric.Display.end());
    return lines;
}

inline void ExpectUnicodeReply(const Reply& reply, const TestLyric& lyric) {
    const std::wstring text = Joined(FoundDisplay(lyric));
    EXPECT_EQ(reply.DwData, 13u);
    EXPECT_EQ(reply.CbData, (text.size() + 2) * 2);
    EXPECT_EQ(reply.Bytes, qv::WideToUtf16LE(text) + std::string(4, '\0'));
}

// A window of this thread that records the replies it is sent: a peer in
// the test's own process.
struct ReplyCatcher {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_COPYDATA) {
            auto* self = reinterpret_cast<ReplyCatcher*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
            self->From = reinterpret_cast<HWND>(w);
            self->DwData = data->dwData;
            self->Bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
            ++self->Count;
            return 1;
        }
        return ::DefWindowProcW(hwnd, msg, w, l);
    }
    ReplyCatcher() : Window(CreateMessageWindow(L"QvReplyCatcher", Proc, this)) {}
    ~ReplyCatcher() { ::DestroyWindow(Window); }
    ReplyCatcher(const ReplyCatcher&) = delete;
    ReplyCatcher& operator=(const ReplyCatcher&) = delete;
    HWND Window;
    HWND From = nullptr;
    ULONG_PTR DwData = 0;
    std::string Bytes;
    int Count = 0;
};

// A request for a file, sent to the window as a peer in this process sends it
// (kind 13: UTF-16 reply; 3: 8-bit).
inline LRESULT AskForFile(HWND window, HWND peer, const std::wstring& path, WORD kind = 13) {
    COPYDATASTRUCT copy{static_cast<ULONG_PTR>(kind) << 16, static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)),
                        const_cast<wchar_t*>(path.c_str())};
    return ::SendMessageW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(peer), reinterpret_cast<LPARAM>(&copy));
}

} // namespace qvtest
