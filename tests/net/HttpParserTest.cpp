// The reply parsers on their own: each table is fed whole and one byte at a
// time, and both ways must give the same result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpReplyParser.h"

using namespace qv;

namespace {

// Outcome of one body fed through FeedBody: the reader's last parse state, every byte the sink
// received, and how many input bytes the reader took in total.
struct TBodyOutcome {
    THttpParse Result;
    std::string Body;
    size_t Consumed = 0;  // bytes of the input that belonged to the body
};

// Feeds `input` in pieces of `step` bytes (0: whole), handing unconsumed
// bytes back as a socket reader would.
TBodyOutcome FeedBody(THttpBodyReader::TKind kind, int64_t length, const std::string& input, size_t step) {
    THttpBodyReader reader;
    reader.Start(kind, length);
    TBodyOutcome out;
    // A body that is finished right after Start, such as a length of 0, never enters the loop and
    // reports hpDone with nothing consumed.
    out.Result = reader.Finished() ? THttpParse::hpDone : THttpParse::hpNeedMore;
    std::string pending;
    // Counts the input bytes already moved into pending; bytes the reader has not taken stay in
    // pending and are offered again.
    size_t offered = 0;
    const auto sink = [&](const char* d, size_t n) { out.Body.append(d, n); };
    // The loop stops once the reader leaves hpNeedMore or all input has been offered, so
    // hpNeedMore at the end means the input ran out before the body did.
    while (out.Result == THttpParse::hpNeedMore && offered < input.size()) {
        // With step 0 the first pass takes the whole input, since offered is still 0, and the loop
        // ends after it.
        const size_t n = step ? std::min(step, input.size() - offered) : input.size();
        pending.append(input, offered, n);
        offered += n;
        size_t consumed = 0;
        out.Result = reader.Feed(pending.data(), pending.size(), consumed, sink);
        out.Consumed += consumed;
        // Dropping only the consumed prefix keeps an incomplete size line, such as "5" fed alone
        // at step 1, in front of the next byte until its line end arrives.
        pending.erase(0, consumed);
    }
    return out;
}

} // namespace

// Consumed counts the line end too: "HTTP/1.1 200 OK\r\n" is 15 characters plus 2, so 17. A line
// of exactly HttpMaxLineLength is accepted; one byte more is an error, with or without a line end.
TEST(HttpCutLine, CutsLinesAndBoundsThem) {
    struct Case {
        std::string Input;
        THttpParse Result;
        std::string Line;
        size_t Consumed;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nrest", THttpParse::hpDone, "HTTP/1.1 200 OK", 17},
        {"bare lf\nx", THttpParse::hpDone, "bare lf", 8},
        {"\r\n", THttpParse::hpDone, "", 2},
        {"two crs\r\r\n", THttpParse::hpDone, "two crs\r", 10},  // only one CR is dropped
        {"no end yet", THttpParse::hpNeedMore, "", 0},
        {std::string(HttpMaxLineLength, 'a') + "\r\n", THttpParse::hpDone, std::string(HttpMaxLineLength, 'a'),
         HttpMaxLineLength + 2},
        {std::string(HttpMaxLineLength + 1, 'a') + "\n", THttpParse::hpError, "", 0},
        {std::string(HttpMaxLineLength + 2, 'a'), THttpParse::hpError, "", 0},
    };
    for (const Case& c : cases) {
        std::string line;
        // Starting at 99 shows that HttpCutLine sets consumed to 0 on hpNeedMore and hpError, not
        // only on success.
        size_t consumed = 99;
        EXPECT_EQ(HttpCutLine(c.Input.data(), c.Input.size(), line, consumed), c.Result) << c.Input.substr(0, 40);
        // The line is compared only on success, because the cases give no line for the other
        // results.
        if (c.Result == THttpParse::hpDone) {
            EXPECT_EQ(line, c.Line);
        }
        EXPECT_EQ(consumed, c.Consumed);
    }
}

// A code must be exactly three digits from 100 up; the reason phrase may be missing, extra spaces
// before the code are skipped, and only versions of the form "1.x" after "HTTP/" pass.
TEST(HttpStatusLine, ParsesGoodLinesAndRefusesMalformedOnes) {
    struct Case {
        const char* Line;
        bool Ok;
        const char* Version;
        int Code;
        const char* Reason;
    } cases[] = {
        {"HTTP/1.1 200 OK", true, "1.1", 200, "OK"},
        {"HTTP/1.0 404 Not Found", true, "1.0", 404, "Not Found"},
        {"HTTP/1.1 204", true, "1.1", 204, ""},
        {"HTTP/1.1  302 Found", true, "1.1", 302, "Found"},
        {"HTTP/1.1 100 Continue", true, "1.1", 100, "Continue"},
        {"HTTP/1.1 2x0 OK", false, "", 0, ""},
        {"HTTP/1.1 abc", false, "", 0, ""},
        {"HTTP/1.1", false, "", 0, ""},
        {"HTTP/1.1 20", false, "", 0, ""},
        {"HTTP/1.1 2000 OK", false, "", 0, ""},
        {"HTTP/1.1 099 Low", false, "", 0, ""},
        {"HTTP/2 200 OK", false, "", 0, ""},
        {"HTTP/1.1200 OK", false, "", 0, ""},
        {"ICY 200 OK", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        THttpStatusLine s;
        ASSERT_EQ(ParseHttpStatusLine(c.Line, s), c.Ok) << c.Line;
        // Fields of a refused line are not compared, so their contents after a failure are left
        // open.
        if (!c.Ok) continue;
        EXPECT_EQ(s.Version, c.Version);
        EXPECT_EQ(s.StatusCode, c.Code);
        EXPECT_EQ(s.ReasonPhrase, c.Reason);
    }
    // A reply that begins directly with HTML markup counts as headerless; a shorter fragment or a
    // leading space does not.
    EXPECT_TRUE(IsHeaderlessReplyLine("<html><body>"));
    EXPECT_TRUE(IsHeaderlessReplyLine("<!doctype html>"));
    EXPECT_FALSE(IsHeaderlessReplyLine("<HTM"));
    EXPECT_FALSE(IsHeaderlessReplyLine(" <HTML>"));
}

// The name comes back in lower case and the value without the spaces after the colon; an empty
// name or a missing colon is refused.
TEST(HttpHeaderField, SplitsAndReadsValues) {
    std::string name, value;
    ASSERT_TRUE(SplitHttpHeaderField("Content-Length:   5", name, value));
    EXPECT_EQ(name, "content-length");
    EXPECT_EQ(value, "5");
    ASSERT_TRUE(SplitHttpHeaderField("X-Empty:", name, value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(SplitHttpHeaderField(":no name", name, value));
    EXPECT_FALSE(SplitHttpHeaderField("no colon", name, value));

    struct LengthCase {
        const char* Value;
        int64_t Length;
    } lengths[] = {{"5", 5},           {" 20000 ", 20000},         {"0", 0},   {"-1", -1}, {"12a", -1},
                   {"", -1},           {"9223372036854775807", INT64_MAX}, {"9223372036854775808", -1},
                   {"99999999999999999999999", -1}};
    for (const LengthCase& c : lengths) EXPECT_EQ(ParseHttpContentLength(c.Value), c.Length) << c.Value;

    // A list repeating one number is that number; differing numbers are refused.
    struct ListCase {
        const char* Value;
        bool Agree;
        int64_t Length;
    } lists[] = {{"5", true, 5},       {"5, 5", true, 5},  {" 7 ,7,  7 ", true, 7}, {"x", true, -1},
                 {"5, 6", false, 0},   {"5,", false, 0},   {"5, x", false, 0}};
    // A single value that is not a number still agrees and yields -1, but next to a number, or as
    // an empty list entry after "5,", it makes the list refused.
    for (const ListCase& c : lists) {
        int64_t length = 0;
        EXPECT_EQ(ParseHttpContentLengthList(c.Value, length), c.Agree) << c.Value;
        // The length is compared only when the list agrees, because a refused list gives no
        // expected value.
        if (c.Agree) {
            EXPECT_EQ(length, c.Length) << c.Value;
        }
    }

    std::string first, last;
    // The range is handed back as the two numbers' text; the "*" form without a range is refused.
    ASSERT_TRUE(ParseHttpContentRange("bytes 100-199/1000", first, last));
    EXPECT_EQ(first, "100");
    EXPECT_EQ(last, "199");
    EXPECT_FALSE(ParseHttpContentRange("bytes */1000", first, last));
}

// Consumed examples: "5\r\nhello\r\n0\r\n\r\n" is 3+5+2+3+2 = 15. With trailers, 8+5+4+3+10+11+2 =
// 43, leaving "NEXT" for the next reply. "5\r\nhel" consumes 6, so chunk data is taken as it
// arrives.
TEST(HttpBodyReader, BodiesFedWholeAndByteByByte) {
    using K = THttpBodyReader::TKind;
    struct Case {
        const char* Name;
        K Kind;
        int64_t Length;
        std::string Input;
        THttpParse Result;
        std::string Body;
        size_t Consumed;
    } cases[] = {
        {"length exact", K::bkLength, 5, "hello", THttpParse::hpDone, "hello", 5},
        {"length leaves the next reply", K::bkLength, 5, "helloHTTP/1.1", THttpParse::hpDone, "hello", 5},
        {"length short", K::bkLength, 10, "hello", THttpParse::hpNeedMore, "hello", 5},
        {"length zero", K::bkLength, 0, "", THttpParse::hpDone, "", 0},
        {"one chunk", K::bkChunked, -1, "5\r\nhello\r\n0\r\n\r\n", THttpParse::hpDone, "hello", 15},
        {"hex size with extension", K::bkChunked, -1,
         "1A;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", THttpParse::hpDone,
         "abcdefghijklmnopqrstuvwxyz", 48},
        {"two chunks and trailers", K::bkChunked, -1,
         "3\r\nabc\r\n2;x\r\nde\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\nNEXT", THttpParse::hpDone, "abcde", 43},
        {"bare line feeds", K::bkChunked, -1, "2\nab\n0\n\n", THttpParse::hpDone, "ab", 8},
        {"upper and lower hex", K::bkChunked, -1, "0a\r\n0123456789\r\n0\r\n\r\n", THttpParse::hpDone,
         "0123456789", 21},
        {"chunk not finished", K::bkChunked, -1, "5\r\nhel", THttpParse::hpNeedMore, "hel", 6},
        {"no final empty line yet", K::bkChunked, -1, "1\r\na\r\n0\r\n", THttpParse::hpNeedMore, "a", 9},
        {"size line without digits", K::bkChunked, -1, "zz\r\n", THttpParse::hpError, "", 0},
        {"data longer than its size", K::bkChunked, -1, "2\r\nabc\r\n0\r\n\r\n", THttpParse::hpError, "ab", 5},
        {"seventeen size digits", K::bkChunked, -1, "00000000000000001\r\nx\r\n", THttpParse::hpError, "", 16},
        {"size beyond 63 bits", K::bkChunked, -1, "8000000000000000\r\n", THttpParse::hpError, "", 15},
        {"until close", K::bkUntilClose, -1, "anything at all", THttpParse::hpNeedMore, "anything at all", 15},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t(0), size_t(1), size_t(3)}) {
            const TBodyOutcome out = FeedBody(c.Kind, c.Length, c.Input, step);
            EXPECT_EQ(out.Result, c.Result) << c.Name << " step " << step;
            EXPECT_EQ(out.Body, c.Body) << c.Name << " step " << step;
            // For error cases the consumed count is not compared, so the Consumed column of those
            // rows is unchecked.
            if (c.Result != THttpParse::hpError) {
                EXPECT_EQ(out.Consumed, c.Consumed) << c.Name << " step " << step;
            }
        }
    }
}

// Close ends a body only if the connection end is its proper end. The same reader is restarted
// with Start for each kind.
TEST(HttpBodyReader, CloseEndsOnlyBodiesThatEndWithTheConnection) {
    using K = THttpBodyReader::TKind;
    THttpBodyReader r;
    size_t consumed;
    r.Start(K::bkUntilClose);
    r.Feed("abc", 3, consumed, nullptr);
    EXPECT_EQ(r.Close(), THttpParse::hpDone);

    r.Start(K::bkLength, 10);
    r.Feed("abc", 3, consumed, nullptr);
    EXPECT_EQ(r.Close(), THttpParse::hpError);  // fewer bytes than announced
    r.Start(K::bkLength, 3);
    r.Feed("abc", 3, consumed, nullptr);
    EXPECT_EQ(r.Close(), THttpParse::hpDone);

    r.Start(K::bkChunked);
    r.Feed("3\r\nabc\r\n", 8, consumed, nullptr);
    EXPECT_EQ(r.Close(), THttpParse::hpError);  // no last chunk
    // Received counts body bytes rather than input bytes: 3 here, although 8 were fed.
    EXPECT_EQ(r.Received(), 3);
}

TEST(HttpBodyReader, LongTrailerOrExtensionIsAnError) {
    THttpBodyReader r;
    r.Start(THttpBodyReader::TKind::bkChunked);
    // The size line already exceeds HttpMaxLineLength before any line end, so Feed reports hpError
    // without waiting for more input.
    std::string ext = "1;" + std::string(HttpMaxLineLength + 10, 'e');
    size_t consumed;
    EXPECT_EQ(r.Feed(ext.data(), ext.size(), consumed, nullptr), THttpParse::hpError);

    r.Start(THttpBodyReader::TKind::bkChunked);
    std::string trailers = "0\r\n";
    // i runs from 0 through HttpMaxHeaderLines, giving one trailer line more than the bound
    // allows.
    for (size_t i = 0; i <= HttpMaxHeaderLines; ++i) trailers += "X: y\r\n";
    EXPECT_EQ(r.Feed(trailers.data(), trailers.size(), consumed, nullptr), THttpParse::hpError);
}
