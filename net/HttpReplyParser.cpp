/*
 * Parses HTTP replies at the byte level, holding no input beyond a call. Small helpers cut lines,
 * check the status line and split header values. THttpBodyReader keeps its state across Feed
 * calls, so a body may arrive split at any byte. The caller calls Start once per body, then Feed
 * with each arriving piece, advancing by consumed, and Close when the connection ends.
 */
#include "net/HttpReplyParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/TextConv.h"
#include "net/TarnwickZylLibrary.h"
#include "net/TarnwickZylUtils.h"

namespace qv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    // Both sides are lower-cased, so "<html>" matches "<HTML>".
    return s.size() >= n && AnsiLowerCase(s.substr(0, n)) == AnsiLowerCase(prefix);
}

} // namespace

THttpParse HttpCutLine(const char* data, size_t len, std::string& line, size_t& consumed, size_t maxLength) {
    consumed = 0;
    // Look no further than the longest line allowed, its CR and its LF.
    const size_t window = std::min(len, maxLength + 2);
    const void* lf = window ? std::memchr(data, '\n', window) : nullptr;
    // With no LF in the window, more than maxLength+1 bytes can no longer form a valid line, while
    // fewer may still get their CR and LF; with maxLength 10, 12 bytes without an LF give hpError
    // and 11 give hpNeedMore.
    if (!lf) return len > maxLength + 1 ? THttpParse::hpError : THttpParse::hpNeedMore;
    size_t end = static_cast<size_t>(static_cast<const char*>(lf) - data);
    consumed = end + 1;
    if (end > 0 && data[end - 1] == '\r') --end;
    // consumed is reset so the caller discards nothing on error; with maxLength 10, eleven bytes
    // and then an LF fail here.
    if (end > maxLength) {
        consumed = 0;
        return THttpParse::hpError;
    }
    line.assign(data, end);
    return THttpParse::hpDone;
}

bool IsHttpStatusLine(const std::string& line) {
    return line.compare(0, 8, "HTTP/1.0") == 0 || line.compare(0, 8, "HTTP/1.1") == 0;
}

bool IsHeaderlessReplyLine(const std::string& line) {
    return !line.empty() && line[0] == '<' && (StartsWithNoCase(line, "<HTML>") || StartsWithNoCase(line, "<!DOCTYPE"));
}

bool ParseHttpStatusLine(const std::string& line, THttpStatusLine& status) {
    if (!IsHttpStatusLine(line)) return false;
    size_t i = 8;
    // Position 8 must be a blank, so "HTTP/1.10 200" is refused.
    if (i >= line.size() || !IsBlank(line[i])) return false;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i + 3 > line.size() || !IsDigit(line[i]) || !IsDigit(line[i + 1]) || !IsDigit(line[i + 2])) return false;
    if (i + 3 < line.size() && !IsBlank(line[i + 3])) return false;
    // "HTTP/1.1 200 OK" gives i 9, code 200 and reason "OK"; "HTTP/1.1 200" gives an empty reason.
    const int code = (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
    if (code < 100) return false;
    status.Version = line.substr(5, 3);
    status.StatusCode = code;
    status.ReasonPhrase = i + 4 <= line.size() ? line.substr(i + 4) : std::string();
    return true;
}

bool SplitHttpHeaderField(const std::string& line, std::string& name, std::string& value) {
    const size_t p = line.find(':');
    if (p == std::string::npos || p == 0) return false;
    name = AnsiLowerCase(line.substr(0, p));
    size_t v = p + 1;
    while (v < line.size() && IsBlank(line[v])) ++v;
    // Only blanks right after the colon are dropped; trailing blanks stay in the value.
    value = line.substr(v);
    return true;
}

int64_t ParseHttpContentLength(const std::string& value) {
    const std::string s = Trim(value);
    if (s.empty()) return -1;
    int64_t n = 0;
    for (char c : s) {
        if (!IsDigit(c)) return -1;
        // The test comes before the multiplication, so n*10+digit never passes the int64 maximum;
        // a longer number gives -1.
        if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool ParseHttpContentLengthList(const std::string& value, int64_t& length) {
    length = -1;
    size_t from = 0;
    bool first = true;
    for (;;) {
        const size_t comma = value.find(',', from);
        const int64_t n = ParseHttpContentLength(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        // "42, 42" gives 42 and true, and "42, 43" gives false; "42," fails because its empty last
        // piece gives -1. A value with no number in any piece gives true with length -1.
        if (!first && n != length) return false;
        length = n;
        first = false;
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

bool ParseHttpContentRange(const std::string& value, std::string& first, std::string& last) {
    // bytes, a blank, first, "-", last, "/", total
    if (value.compare(0, 6, "bytes ") != 0) return false;
    const size_t dash = value.find('-', 6);
    if (dash == std::string::npos) return false;
    const size_t slash = value.find('/', dash + 1);
    if (slash == std::string::npos) return false;
    // Only the shape is checked: first and last are not tested for digits, and the total after the
    // slash is not read.
    first = value.substr(6, dash - 6);
    last = value.substr(dash + 1, slash - dash - 1);
    return true;
}

void THttpBodyReader::Start(TKind kind, int64_t length) {
    FKind = kind;
    FLength = length;
    FReceived = 0;
    FChunkLength = FChunkReceived = 0;
    FDigits = FLineLength = FTrailerLines = 0;
    FSawCR = false;
    // A length body of zero (or of a negative length) is complete at once, so Feed returns hpDone
    // without consuming anything.
    if (kind == TKind::bkChunked)
        FState = TState::csSize;
    else if (kind == TKind::bkLength && length <= 0)
        FState = TState::csDone;
    else
        FState = TState::csData;
}

THttpParse THttpBodyReader::Feed(const char* data, size_t len, size_t& consumed, const TSink& sink) {
    consumed = 0;
    if (FState == TState::csDone) return THttpParse::hpDone;
    if (FKind == TKind::bkChunked) return FeedChunked(data, len, consumed, sink);
    size_t take = len;
    // A length body takes only what it still lacks: with 100 expected, 90 received and 30 offered,
    // take is 10 and 20 bytes stay with the caller.
    if (FKind == TKind::bkLength) take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), FLength - FReceived));
    if (take > 0 && sink) sink(data, take);
    FReceived += static_cast<int64_t>(take);
    consumed = take;
    if (FKind == TKind::bkLength && FReceived == FLength) {
        FState = TState::csDone;
        return THttpParse::hpDone;
    }
    return THttpParse::hpNeedMore;
}

THttpParse THttpBodyReader::FeedChunked(const char* data, size_t len, size_t& consumed, const TSink& sink) {
    size_t i = 0;
    // On failure, consumed stops at the offending byte, so the caller sees how far the framing was
    // valid.
    const auto fail = [&] {
        consumed = i;
        return THttpParse::hpError;
    };
    while (i < len && FState != TState::csDone) {
        const char c = data[i];
        switch (FState) {
        case TState::csSize: {
            if (!IsXDigit(c)) {
                if (FDigits == 0) return fail();  // a size line without a size
                FState = TState::csSizeRest;       // not consumed: the rest-of-line step sees it
                break;
            }
            if (++FDigits > HttpMaxChunkSizeDigits) return fail();
            // With at most 16 digits and this test before the shift, the size stays within int64
            // range; the digits "1a" give 26.
            if (FChunkLength > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) >> 4)) return fail();
            FChunkLength = FChunkLength * 16 + static_cast<unsigned>(XDigit(c));
            ++FLineLength;
            ++i;
            break;
        }
        case TState::csSizeRest:
            // Chunk extensions and the CR, up to the LF.
            ++i;
            if (c == '\n') {
                FLineLength = 0;
                FDigits = 0;
                FChunkReceived = 0;
                // A zero size marks the last chunk. For "0\r\n\r\n", this step moves to csTrailer,
                // where the following CR and LF form an empty line that ends the body.
                FState = FChunkLength == 0 ? TState::csTrailer : TState::csData;
                FSawCR = false;
            } else if (++FLineLength > HttpMaxLineLength) {
                return fail();
            }
            break;
        case TState::csData: {
            const uint64_t left = FChunkLength - FChunkReceived;
            // Takes the rest of the chunk or the rest of the offered bytes, whichever is smaller,
            // so one chunk may span many Feed calls.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, len - i));
            if (take > 0 && sink) sink(data + i, take);
            FChunkReceived += take;
            FReceived += static_cast<int64_t>(take);
            i += take;
            if (FChunkReceived == FChunkLength) {
                FState = TState::csDataEnd;
                FSawCR = false;
            }
            break;
        }
        case TState::csDataEnd:
            // Exactly CR LF (or a bare LF) closes the chunk's data.
            if (c == '\r' && !FSawCR) {
                FSawCR = true;
                ++i;
            } else if (c == '\n') {
                ++i;
                FState = TState::csSize;
                FChunkLength = 0;
                FLineLength = 0;
            } else {
                return fail();
            }
            break;
        case TState::csTrailer:
            // Trailer fields up to the empty line that ends the body.
            ++i;
            if (c == '\n') {
                // FLineLength counts a CR too, so an empty line is an LF alone or a single CR
                // followed by an LF.
                const bool empty = FLineLength == 0 || (FLineLength == 1 && FSawCR);
                FLineLength = 0;
                FSawCR = false;
                if (empty) {
                    FState = TState::csDone;
                } else if (++FTrailerLines > HttpMaxHeaderLines) {
                    return fail();
                }
            } else {
                FSawCR = c == '\r';
                if (++FLineLength > HttpMaxLineLength) return fail();
            }
            break;
        case TState::csDone:
            break;
        }
    }
    consumed = i;
    return FState == TState::csDone ? THttpParse::hpDone : THttpParse::hpNeedMore;
}

THttpParse THttpBodyReader::Close() const {
    // A length or chunked body cut short by the close gives hpError; a body that runs to the close
    // is complete, whatever its size.
    if (FState == TState::csDone || FKind == TKind::bkUntilClose) return THttpParse::hpDone;
    return THttpParse::hpError;
}

} // namespace qv
