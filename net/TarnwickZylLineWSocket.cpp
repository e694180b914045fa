// The line layer of the socket: with LineMode on, incoming bytes are kept
// until LineEnd arrives and each complete line is offered to the reader as
// one OnDataAvailable.
#include "net/TarnwickZylWSocket.h"

#include <algorithm>
#include <cstring>

#include "net/TarnwickZylUtils.h"

namespace qv {

namespace {
constexpr char Backspace = 8;
constexpr char Tab = 9;
constexpr int TabWidth = 8;
// SetLineMode's replay stops after this many passes that delivered no line.
constexpr int ReplayPassesWithoutLine = 3;
} // namespace

void TCustomLineWSocket::TriggerLineLimitExceeded(int Cnt, bool& ClearData) {
    if (OnLineLimitExceeded) OnLineLimitExceeded(this, Cnt, ClearData);
}

// Offers the stored bytes as plain data with no line length. It returns true only when the reader
// took some of them, so the callers' loops stop as soon as a reader takes nothing.
bool TCustomLineWSocket::OfferStored() {
    const size_t before = FRcvdBuf.size();
    if (!TCustomWSocket::TriggerDataAvailable(0)) return false;
    return FRcvdBuf.size() != before;
}

bool TCustomLineWSocket::TriggerDataAvailable(WORD Error) {
    // The base class handles the bytes unchanged while line mode is off, LineEnd is empty or
    // FSocksState is nonzero.
    if (!FLineMode || FLineEnd.empty() || FSocksState != 0) return TCustomSocksWSocket::TriggerDataAvailable(Error);

    int n = TCustomSocksWSocket::GetRcvdCount();
    if (n < 0) return true;
    // Even when the socket reports nothing pending, a read of up to 255 bytes is still tried.
    if (n == 0) n = 255;
    const size_t old = FRcvdBuf.size();
    FRcvdBuf.resize(old + static_cast<size_t>(n));
    int r = TCustomSocksWSocket::DoRecv(FRcvdBuf.data() + old, n, 0);
    if (r < 0) FLastError = 0;
    else FReadCount += r;
    // A failed or empty read adds nothing. With nothing stored either, there is nothing to offer.
    if (r < 1) r = 0;
    FRcvdBuf.resize(old + static_cast<size_t>(r));
    if (r == 0 && FRcvdBuf.empty()) return true;

    // Only the newly read bytes are edited or echoed. With editing on, EditLine does its own echo,
    // so echo alone sends the raw bytes back.
    if (r > 0 && FLineEdit) {
        std::string added = FRcvdBuf.substr(old);
        EditLine(added);
        FRcvdBuf.replace(old, std::string::npos, added);
    } else if (r > 0 && FLineEcho) {
        Send(FRcvdBuf.data() + old, r);
    }

    // The search starts LineEnd.size() bytes before the new data, so a line end split across two
    // reads is still found. For example, with LineEnd "\r\n" and 10 bytes stored before, it starts
    // at 8, which catches a "\r" at 9 and a "\n" at 10.
    size_t searchFrom = old > FLineEnd.size() ? old - FLineEnd.size() : 0;
    while (FLineMode) {
        const size_t i = FRcvdBuf.find(FLineEnd, searchFrom);
        if (i == std::string::npos) break;
        // The length includes the line end. The reader's DoRecv lowers it as bytes are taken, and
        // the inner loop keeps offering the line until it is used up.
        FLineLength = static_cast<int>(i + FLineEnd.size());
        FLineReceived = true;
        while (FLineMode && FLineLength >= 1) {
            const int before = FLineLength;
            if (!TCustomWSocket::TriggerDataAvailable(0) || FLineLength == before) {
                // No reader, or one that takes nothing: the line is dropped
                // rather than offered forever.
                FRcvdBuf.erase(0, std::min(FRcvdBuf.size(), static_cast<size_t>(FLineLength)));
                FLineLength = 0;
            }
        }
        // The next line can lie anywhere in what remains, so later searches start from the front.
        searchFrom = 0;
    }
    // A reader may have switched line mode off while reading. What remains is then offered as
    // plain data until the reader stops taking it.
    if (!FLineMode) {
        FLineLength = 0;
        while (!FRcvdBuf.empty() && OfferStored()) {}
    }

    // The handler decides whether an over-long unended buffer is cleared; clearing is the default.
    // FLineClearData keeps that choice, so TriggerSessionClosed will not deliver later leftovers
    // as a last line.
    if (FLineMode && FLineLimit > 0 && FRcvdBuf.size() > static_cast<size_t>(FLineLimit)) {
        bool clear = true;
        TriggerLineLimitExceeded(static_cast<int>(FRcvdBuf.size()), clear);
        FLineClearData = clear;
        if (clear) FRcvdBuf.clear();
    }
    return true;
}

int TCustomLineWSocket::GetRcvdCount() {
    // In line mode the reader sees only the rest of the current line, which is 0 when no line is
    // ready.
    if (FLineMode && !FLineEnd.empty() && FSocksState == 0) return FLineLength;
    if (!FRcvdBuf.empty()) return static_cast<int>(FRcvdBuf.size());
    return TCustomSocksWSocket::GetRcvdCount();
}

int TCustomLineWSocket::DoRecv(void* Buffer, int BufferSize, int Flags) {
    if (BufferSize < 0) BufferSize = 0;
    // A read never goes past the current line. For example, with the buffer "ab\r\ncd",
    // FLineLength 4 and BufferSize 100, it returns "ab\r\n" and leaves "cd" with FLineLength 0.
    if (FLineMode && FLineLength > 0) {
        const int n = std::min({BufferSize, FLineLength, static_cast<int>(FRcvdBuf.size())});
        std::memcpy(Buffer, FRcvdBuf.data(), static_cast<size_t>(n));
        FRcvdBuf.erase(0, static_cast<size_t>(n));
        FLineLength -= n;
        return n;
    }
    if (!FRcvdBuf.empty()) {
        const int n = std::min(BufferSize, static_cast<int>(FRcvdBuf.size()));
        std::memcpy(Buffer, FRcvdBuf.data(), static_cast<size_t>(n));
        FRcvdBuf.erase(0, static_cast<size_t>(n));
        return n;
    }
    // While no line is complete, 0 is returned rather than reading the socket directly, which
    // would skip the line split.
    if (FLineMode && !FLineEnd.empty() && FSocksState == 0) return 0;  // no complete line yet
    return TCustomSocksWSocket::DoRecv(Buffer, BufferSize, Flags);
}

void TCustomLineWSocket::SetLineMode(bool Value) {
    if (FLineMode == Value) return;
    FLineMode = Value;
    // Switching modes reposts the data-available message, so bytes already stored are offered
    // again under the new mode.
    if ((!FRcvdBuf.empty() || FLineLength > 0) && FHandle)
        ::PostMessageW(FHandle, FMsg_WM_TRIGGER_DATA_AVAILABLE, 0, 0);
}

// The reposted message replays the stored bytes the way TriggerDataAvailable does, but without
// reading the socket.
void TCustomLineWSocket::WndProc(TMessage& Msg) {
    if (Msg.Msg != FMsg_WM_TRIGGER_DATA_AVAILABLE || FMsg_WM_TRIGGER_DATA_AVAILABLE == 0) {
        TCustomSocksWSocket::WndProc(Msg);
        return;
    }
    // Exceptions from a reader are caught here because they would otherwise leave through the
    // message loop.
    try {
        int passesWithoutLine = 0;
        while (!FRcvdBuf.empty()) {
            if (FLineMode) {
                const size_t i = FRcvdBuf.find(FLineEnd);
                if (i == std::string::npos) {
                    if (++passesWithoutLine > ReplayPassesWithoutLine) break;
                    continue;
                }
                FLineLength = static_cast<int>(i + FLineEnd.size());
                FLineReceived = true;
                passesWithoutLine = 0;
                const int before = FLineLength;
                if (!TCustomWSocket::TriggerDataAvailable(0) || FLineLength == before) break;
            } else {
                FLineLength = 0;
                if (!OfferStored()) break;
            }
        }
    } catch (const std::exception& E) {
        HandleBackGroundException(E);
    } catch (...) {
        HandleBackGroundException(ESocketException("Unknown exception"));
    }
}

void TCustomLineWSocket::TriggerSessionClosed(WORD Error) {
    FLineReceived = true;
    if (FLineMode && !FRcvdBuf.empty() && !FLineClearData) {
        // The bytes behind the last line end come as a last, unended line.
        FLineLength = static_cast<int>(FRcvdBuf.size());
        while (FLineLength > 0) {
            const int before = FLineLength;
            if (!TCustomWSocket::TriggerDataAvailable(0) || FLineLength == before) break;
        }
    }
    // The buffer is emptied and released at close, so a later connection starts with no old bytes.
    FRcvdBuf.clear();
    FRcvdBuf.shrink_to_fit();
    FLineLength = 0;
    FLineClearData = false;
    TCustomSocksWSocket::TriggerSessionClosed(Error);
}

// A backspace drops the last kept byte, or does nothing when none is kept, and echoes "\b \b". A
// tab pads with spaces to the next multiple of 8, counted from the start of this read, not of the
// line: "abc\t" becomes "abc" plus five spaces.
void TCustomLineWSocket::EditLine(std::string& Bytes) {
    std::string out;
    out.reserve(Bytes.size());
    for (char c : Bytes) {
        if (c == Backspace) {
            if (!out.empty()) {
                out.pop_back();
                if (FLineEcho) Send("\b \b", 3);
            }
        } else if (c == Tab) {
            do {
                out += ' ';
                if (FLineEcho) Send(' ');
            } while (out.size() % TabWidth != 0);
        } else {
            out += c;
            if (FLineEcho) Send(c);
        }
    }
    Bytes = out;
}

int TCustomLineWSocket::SendLine(const std::wstring& Str) {
    // An empty string sends nothing, not even LineEnd. Otherwise the result is the converted byte
    // count plus the LineEnd length.
    if (Str.empty()) return 0;
    const std::string bytes = UnicodeToAnsi(Str);
    Send(bytes.data(), static_cast<int>(bytes.size()));
    SendStr(FLineEnd);
    return static_cast<int>(bytes.size() + FLineEnd.size());
}

} // namespace qv
