// Parsers for the parts of an HTTP reply: lines, the status line, header
// fields and the three kinds of body (a known length, chunks, or up to the
// close of the connection). They take bytes and report what they consumed,
// that they need more, or an error; they never touch a socket. Everything a
// peer says is bounded by the limits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

enum class THttpParse { hpDone, hpNeedMore, hpError };

// The longest header line, chunk-size line or trailer line accepted.
constexpr size_t HttpMaxLineLength = 64 * 1024;
// The most header lines one reply header (or one chunk trailer) may have.
constexpr size_t HttpMaxHeaderLines = 1000;
// The most hexadecimal digits of a chunk size (leading zeros included).
constexpr size_t HttpMaxChunkSizeDigits = 16;

// Cuts the first line off data: the bytes before the first LF, less one CR
// right before it. hpNeedMore: no LF yet (and still within the limit);
// hpError: the line is longer than maxLength.
THttpParse HttpCutLine(const char* data, size_t len, std::string& line, size_t& consumed,
                       size_t maxLength = HttpMaxLineLength);

// "HTTP/1.0" or "HTTP/1.1" at the start of a line.
bool IsHttpStatusLine(const std::string& line);

// A line the server sent instead of a header: "<HTML>" or "<!DOCTYPE",
// whatever the letter case.
bool IsHeaderlessReplyLine(const std::string& line);

struct THttpStatusLine {
    std::string Version;       // "1.0" or "1.1"
    int StatusCode = 0;        // 100..999
    std::string ReasonPhrase;  // may be empty
};

// "HTTP/1.x", blanks, three digits, then the end or a blank and the reason.
bool ParseHttpStatusLine(const std::string& line, THttpStatusLine& status);

// Splits "name: value": the name lower-cased, blanks after the colon
// skipped. False when the line has no colon after at least one character.
bool SplitHttpHeaderField(const std::string& line, std::string& name, std::string& value);

// A "content-length" value: the trimmed decimal number, -1 when it is not a
// number (or too large to be one).
int64_t ParseHttpContentLength(const std::string& value);

// A "content-length" value that may repeat its number as a list ("42, 42"):
// length receives the number (-1 when it is not one). False when the list
// holds numbers that differ.
bool ParseHttpContentLengthList(const std::string& value, int64_t& length);

// A "content-range" value "bytes first-last/total": the first and last
// positions as text. False when the value does not have that form.
bool ParseHttpContentRange(const std::string& value, std::string& first, std::string& last);

// The body of one reply. Feed hands it the bytes that follow the header, as
// they arrive; it passes body bytes (with chunk framing removed) to the sink
// and reports how many of the offered bytes belong to the body, so what
// follows stays for the next reply.
class THttpBodyReader {
public:
    enum class TKind { bkLength, bkChunked, bkUntilClose };
    using TSink = std::function<void(const char* data, size_t len)>;

    void Start(TKind kind, int64_t length = -1);
    // hpDone once the body is complete (further bytes are not consumed);
    // hpNeedMore while it goes on; hpError for malformed chunk framing.
    THttpParse Feed(const char* data, size_t len, size_t& consumed, const TSink& sink);
    // The connection closed: hpDone for a body that ends with the connection
    // or one already complete, hpError for a body cut short.
    THttpParse Close() const;

    TKind Kind() const { return FKind; }
    bool Finished() const { return FState == TState::csDone; }
    int64_t Received() const { return FReceived; }  // body bytes delivered

private:
    enum class TState { csSize, csSizeRest, csData, csDataEnd, csTrailer, csDone };
    THttpParse FeedChunked(const char* data, size_t len, size_t& consumed, const TSink& sink);

    TKind FKind = TKind::bkUntilClose;
    TState FState = TState::csData;
    int64_t FLength = -1;       // bkLength: the whole body
    int64_t FReceived = 0;
    uint64_t FChunkLength = 0;  // bkChunked: the current chunk
    uint64_t FChunkReceived = 0;
    size_t FDigits = 0;
    size_t FLineLength = 0;     // bytes of the size, end-of-data or trailer line so far
    size_t FTrailerLines = 0;
    bool FSawCR = false;
};

} // namespace qv
