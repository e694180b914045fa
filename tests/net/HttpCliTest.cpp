// THttpCli against the scripted test peer on 127.0.0.1. Every client is
// created on a worker thread that pumps its own messages, as the lyrics
// worker does; OnRequestDone must arrive there, exactly once per request.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Streams.h"
#include "net/TarnwickZylHttpProt.h"
#include "tests/support/HttpTestPeer.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::HttpTestPeer;

namespace {

// Widens byte by byte: each char becomes one wchar_t with no decoding, which suits the ASCII URLs
// these tests build.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Everything one run of a client reported, written on the worker thread and read by the test only
// after the join in RunClient. The defaults are values no test expects from a finished request,
// such as ErrCode 0xFFFF, StatusCode -1 and counts of -1, so a field the client never set cannot
// pass as a real zero.
struct Outcome {
    int Done = 0;
    WORD ErrCode = 0xFFFF;
    THttpRequest RqType = THttpRequest::httpABORT;
    int StatusCode = -1;
    std::wstring Reason;
    THttpState FinalState = THttpState::httpAborting;
    std::string Body;
    // Sizes handed to OnSendData, in order; a 20000-byte body from position 0 must give {8192,
    // 8192, 3616}.
    std::vector<int> SendPieces;
    // Names of the header, document and location events in arrival order; OnDocData adds one entry
    // per call, so the byte-by-byte runs are not compared against this list.
    std::vector<std::string> Events;
    // Copy of RcvdHeader taken after the run; in the interim-reply case Header[0] must be the
    // final status line, not the 100 Continue line.
    std::vector<std::wstring> Header;
    int64_t RcvdCount = -1, SentCount = -1;
    // Thread ids that let ExpectEndedOnce check that OnRequestDone ran on the thread that created
    // and pumps the client.
    DWORD WorkerThread = 0, DoneThread = 0;
    std::wstring Location;
    // Count passed to OnLocationChangeExceeded; 0 means the event did not fire.
    int LocationExceededAt = 0;
};

using ClientStep = std::function<void(THttpCli&, Outcome&)>;

// Creates a client on a new thread, lets `configure` set it up, starts it
// with `start`, pumps until OnRequestDone (at most `ms`), then pumps a
// little longer so that a second OnRequestDone would show.
Outcome RunClient(const ClientStep& configure, const ClientStep& start, unsigned ms = 15000,
                  const ClientStep& after = nullptr) {
    // The worker captures out by reference; this is valid only because join completes before out
    // is returned.
    Outcome out;
    std::thread worker([&] {
        out.WorkerThread = ::GetCurrentThreadId();
        // The stream and the client are locals of the worker, so the client is built, pumped and
        // destroyed on one thread. Because cli is declared after rcvd, it is destroyed first and
        // does not outlive the stream its RcvdStream points at.
        TMemoryStream rcvd;
        THttpCli cli;
        cli.RcvdStream = &rcvd;
        // Counts every call and takes status, reason and thread at that moment, because follow-up
        // requests in an after step overwrite them; the last call's values win.
        cli.OnRequestDone = [&](TObject*, THttpRequest rq, WORD err) {
            ++out.Done;
            out.ErrCode = err;
            out.RqType = rq;
            out.StatusCode = cli.StatusCode();
            out.Reason = cli.ReasonPhrase();
            out.DoneThread = ::GetCurrentThreadId();
        };
        // Builds one handler per event name; name is a string literal, so copying the pointer into
        // the lambda keeps it valid for the whole run.
        const auto note = [&](const char* name) { return [&out, name](TObject*) { out.Events.push_back(name); }; };
        cli.OnHeaderBegin = note("HeaderBegin");
        cli.OnHeaderEnd = note("HeaderEnd");
        cli.OnDocBegin = note("DocBegin");
        cli.OnDocEnd = note("DocEnd");
        cli.OnLocationChange = note("LocationChange");
        // Only that data arrived is noted; the bytes themselves reach rcvd through RcvdStream.
        cli.OnDocData = [&](TObject*, const void*, int n) { out.Events.push_back("DocData"); };
        cli.OnSendData = [&](TObject*, const void*, int n) { out.SendPieces.push_back(n); };
        cli.OnLocationChangeExceeded = [&](TObject*, int count, bool&) { out.LocationExceededAt = count; };
        // An exception from configure or start becomes a test failure instead of ending the
        // thread, and the worker still pumps and gathers results.
        try {
            if (configure) configure(cli, out);
            start(cli, out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "start: " << e.what();
        }
        // Waits for the first OnRequestDone, up to ms. The extra 300 ms of pumping gives a
        // duplicate call time to raise Done above 1, which ExpectEndedOnce would catch.
        qvtest::PumpUntil([&] { return out.Done > 0; }, ms);
        qvtest::PumpMessages(300);
        // Runs on the same worker with the same client, for follow-up requests. Results are
        // gathered after it, so Body holds the bytes of every request, for example "hellosecond".
        if (after) after(cli, out);
        // Read after all pumping, so a test can check that the client returned to httpReady once
        // everything settled.
        out.FinalState = cli.State();
        out.Body = rcvd.Data();
        out.Header = cli.RcvdHeader();
        out.RcvdCount = cli.RcvdCount();
        out.SentCount = cli.SentCount();
        out.Location = cli.Location();
    });
    // Blocks until the worker finishes, which makes every write to out visible to the caller.
    worker.join();
    return out;
}

// Copies url and version into the returned step because the step runs later on the worker, after
// the arguments are gone. With the default version 1.0 the peer sees "HTTP/1.0" in the request
// line.
ClientStep Get(const std::string& url, const std::wstring& version = L"1.0") {
    return [url, version](THttpCli& c, Outcome&) {
        c.URL = W(url);
        c.SetRequestVer(version);
        c.GetAsync();
    };
}

// A POST of `body` from a stream that lives as long as the call.
struct PostBody {
    // The client only holds a pointer to this stream through SendStream, so the PostBody must
    // outlive the RunClient call that uses it.
    TMemoryStream Stream;
    // Position sets where sending starts: a 1000-byte body at position 100 sends 900 bytes and
    // announces Content-Length: 900.
    explicit PostBody(const std::string& body, int64_t position = 0) : Stream(body) { Stream.SetPosition(position); }
};

// Checks that the request ended exactly once, that the client is ready again, and that the
// callback arrived on the worker; what labels the failure.
void ExpectEndedOnce(const Outcome& o, const std::string& what) {
    EXPECT_EQ(o.Done, 1) << what;
    EXPECT_EQ(o.FinalState, THttpState::httpReady) << what;
    EXPECT_EQ(o.DoneThread, o.WorkerThread) << what;
}

// A complete HTTP/1.1 reply with a 5-byte body, "hello", and no Connection field.
const char Ok5[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

} // namespace

TEST(HttpCli, LyricsPostGoesOutByteForByteAndTheReplyArrivesOnTheWorker) {
    HttpTestPeer peer;
    // AwaitClose keeps the peer's connection open until the client closes it, which ClientClosed
    // checks below.
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5), HttpTestPeer::AwaitClose()});
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope/>";
    PostBody post(body);
    // The configure step sets the agent, the content type and the stream, and points the URL at
    // the peer; the start step posts.
    const Outcome o = RunClient(
        [&](THttpCli& c, Outcome&) {
            c.Agent = L"gSOAP/2.7";
            c.ContentTypePost = L"application/soap+xml; charset=utf-8";
            c.SendStream = &post.Stream;
            c.URL = W(peer.Url("/lyricswebservice/service1.asmx"));
        },
        [](THttpCli& c, Outcome&) { c.PostAsync(); });
    ExpectEndedOnce(o, "post");
    // Also differs from the test's own thread: the reply is handled entirely on the worker.
    EXPECT_NE(o.DoneThread, ::GetCurrentThreadId());
    EXPECT_EQ(o.ErrCode, 0);
    EXPECT_EQ(o.RqType, THttpRequest::httpPOST);
    EXPECT_EQ(o.StatusCode, 200);
    EXPECT_EQ(o.Reason, L"OK");
    EXPECT_EQ(o.Body, "hello");
    // One of each event in this order: the header brackets come before the document brackets, and
    // a 5-byte body sent whole gives a single DocData.
    EXPECT_EQ(o.Events, (std::vector<std::string>{"HeaderBegin", "HeaderEnd", "DocBegin", "DocData", "DocEnd"}));
    ASSERT_TRUE(peer.WaitFinished(5000));
    EXPECT_TRUE(peer.ClientClosed());  // an HTTP/1.0 request: the client closes after the body
    ASSERT_EQ(peer.Requests().size(), 1u);
    // The whole request is compared byte for byte: field order Accept, Content-Type, User-Agent,
    // Host, Content-Length, then a blank line and the body. Host carries the peer's port and
    // Content-Length is body.size().
    EXPECT_EQ(peer.Requests()[0], "POST /lyricswebservice/service1.asmx HTTP/1.0\r\n"
                                  "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                                  "Content-Type: application/soap+xml; charset=utf-8\r\n"
                                  "User-Agent: gSOAP/2.7\r\n"
                                  "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n"
                                  "Content-Length: " + std::to_string(body.size()) + "\r\n"
                                  "\r\n" + body);
}

TEST(HttpCli, BodyGoesOutInPiecesOf8192FromTheStreamPosition) {
    // Each case gives body size, start position and the expected OnSendData sizes. 20000 from 0
    // gives 8192 + 8192 + 3616; 1000 from 100 gives one piece of 900; an empty body gives no call.
    struct Case {
        size_t Size;
        int64_t Position;
        std::vector<int> Pieces;
    } cases[] = {{20000, 0, {8192, 8192, 3616}}, {1000, 100, {900}}, {0, 0, {}}};
    for (const Case& c : cases) {
        HttpTestPeer peer;
        // No AwaitClose step, so the peer is finished once its reply is out.
        peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5)});
        std::string body(c.Size, '\0');
        // A repeating a to z pattern, so a body sent from the wrong offset shows up as different
        // bytes, not just a different length.
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
        PostBody post(body, c.Position);
        const Outcome o = RunClient(
            [&](THttpCli& cli, Outcome&) {
                cli.SendStream = &post.Stream;
                cli.URL = W(peer.Url("/up"));
            },
            [](THttpCli& cli, Outcome&) { cli.PostAsync(); });
        ExpectEndedOnce(o, std::to_string(c.Size));
        EXPECT_EQ(o.SendPieces, c.Pieces);
        // Counts only the bytes after the start position: 1000 - 100 = 900.
        EXPECT_EQ(o.SentCount, static_cast<int64_t>(c.Size) - c.Position);
        ASSERT_TRUE(peer.WaitFinished(5000));
        const std::string req = peer.Requests().at(0);
        const std::string sent = body.substr(static_cast<size_t>(c.Position));
        // Content-Length announces the bytes actually sent, not the stream's full size.
        EXPECT_NE(req.find("Content-Length: " + std::to_string(sent.size()) + "\r\n"), std::string::npos);
        // Everything after the first blank line is the body, which must equal the stream's tail
        // from the position.
        EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), sent);
    }
}

// Each reply is sent whole and then one byte at a time, to check that the parser is correct across
// every possible split.
TEST(HttpCli, ReplyKindsWholeAndOneByteAtATime) {
    struct Case {
        const char* Name;
        std::string Reply;
        bool ServerCloses;
        int Status;
        std::string Body;
    } cases[] = {
        {"content-length", Ok5, false, 200, "hello"},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n"
         "0\r\nX-Trailer: yes\r\n\r\n",
         false, 200, "helloabcdefghijklmnopqrstuvwxyz"},
        {"close-delimited", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", true, 200,
         "until the end"},
        {"100 continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         false, 201, "ok"},
        {"headerless", "<HTML><body>no header</body></HTML>\r\n", true, 0, "<HTML><body>no header</body></HTML>\r\n"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
        {"zero length", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, 404, ""},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5, 5\r\n\r\nhello", false,
         200, "hello"},
        {"identity coding", "HTTP/1.1 200 OK\r\nContent-Encoding: Identity\r\nContent-Length: 5\r\n\r\nhello", false,
         200, "hello"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(0), size_t(1)}) {
            const std::string what = std::string(c.Name) + (piece ? " byte by byte" : " whole");
            HttpTestPeer peer;
            // With piece 1 and a 1 ms delay the reply goes out one byte at a time; with 0 and 0 it
            // goes out whole.
            HttpTestPeer::Script script{HttpTestPeer::Read(), HttpTestPeer::Reply(c.Reply, piece, piece ? 1 : 0)};
            // Close-delimited and headerless bodies have no length, so they end only when the
            // server hangs up.
            if (c.ServerCloses) script.push_back(HttpTestPeer::Hangup());
            peer.AddConnection(script);
            // No configure step: a plain HTTP/1.0 GET of /doc.
            const Outcome o = RunClient(nullptr, Get(peer.Url("/doc")));
            ExpectEndedOnce(o, what);
            EXPECT_EQ(o.ErrCode, 0) << what;
            EXPECT_EQ(o.StatusCode, c.Status) << what;
            EXPECT_EQ(o.Body, c.Body) << what;
            // RcvdCount counts body bytes only; the header is not included, so for the 204 and 404
            // cases it is 0.
            EXPECT_EQ(o.RcvdCount, static_cast<int64_t>(c.Body.size())) << what;
            // Status 201 occurs only in the 100 Continue case.
            if (c.Status == 201) {
                // The interim reply leaves no trace: one header, the real one.
                EXPECT_EQ(std::count(o.Events.begin(), o.Events.end(), "HeaderBegin"), 1) << what;
                ASSERT_FALSE(o.Header.empty());
                EXPECT_EQ(o.Header[0], L"HTTP/1.1 201 Created");
            }
        }
    }
}

TEST(HttpCli, BrokenRepliesEndAsErrors) {
    // One header line of more than 70 KiB, which must end as httperrBadHeader.
    const std::string longLine = "X-Long: " + std::string(70 * 1024, 'x') + "\r\n";
    struct Case {
        const char* Name;
        HttpTestPeer::Script Script;
        // An Err of 0 means only that some nonzero code is expected, as for the reset case.
        WORD Err;
    } cases[] = {
        {"fewer bytes than content-length",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
          HttpTestPeer::Hangup()},
         httperrConnectionClosed},
        {"close right after the header",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"),
          HttpTestPeer::Hangup()},
         httperrConnectionClosed},
        {"chunk not finished",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"), HttpTestPeer::Hangup()},
         httperrConnectionClosed},
        {"no last chunk",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"),
          HttpTestPeer::Hangup()},
         httperrConnectionClosed},
        {"close inside the header",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-"), HttpTestPeer::Hangup()},
         httperrConnectionClosed},
        {"close without a reply", {HttpTestPeer::Read(), HttpTestPeer::Hangup()}, httperrConnectionClosed},
        {"malformed status code",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n")},
         httperrBadStatusLine},
        {"not an HTTP reply", {HttpTestPeer::Read(), HttpTestPeer::Reply("SSH-2.0-OpenSSH\r\n\r\n")},
         httperrBadStatusLine},
        {"header line too long", {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\n" + longLine)},
         httperrBadHeader},
        {"chunk size without digits",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")},
         httperrBadChunk},
        {"chunk size beyond the digit cap",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000000005\r\n")},
         httperrBadChunk},
        {"content-length values that differ",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 5\r\n\r\nhello")},
         httperrBadContentLength},
        {"content-length list that differs",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 5, 10\r\n\r\nhelloworld")},
         httperrBadContentLength},
        {"a coding nobody asked for",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\n\x1f\x8b\x08\x00\x00")},
         httperrBadContentCoding},
        {"reset in the body",
         {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel"),
          HttpTestPeer::Pause(100), HttpTestPeer::Rst()},
         0},  // the socket's own error code
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(0), size_t(1)}) {
            const std::string what = std::string(c.Name) + (piece ? " byte by byte" : " whole");
            // Sending this line byte by byte with a 1 ms delay per byte would take over a minute,
            // so only the whole form runs.
            if (piece && std::string(c.Name) == "header line too long") continue;  // 70 KiB one by one is slow
            HttpTestPeer peer;
            HttpTestPeer::Script script = c.Script;
            // Splits each of the peer's Send steps into 1-byte pieces with a 1 ms delay; Read,
            // Hangup, Pause and Rst steps are left unchanged.
            for (auto& step : script)
                if (step.What == HttpTestPeer::Step::Send && piece) {
                    step.Piece = 1;
                    step.DelayMs = 1;
                }
            peer.AddConnection(script);
            // A bare HTTP/1.0 GET; each broken reply must still produce exactly one OnRequestDone
            // and a client ready again.
            const Outcome o = RunClient(nullptr, Get(peer.Url("/x")));
            ExpectEndedOnce(o, what);
            if (c.Err) {
                EXPECT_EQ(o.ErrCode, c.Err) << what;
            } else {
                EXPECT_NE(o.ErrCode, 0) << what;
            }
        }
    }
}

TEST(HttpCli, KeepAliveReusesTheConnection) {
    HttpTestPeer peer;
    // One connection serves both replies; AwaitClose holds it open until the client closes it.
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5), HttpTestPeer::Read(),
                        HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"),
                        HttpTestPeer::AwaitClose()});
    // An HTTP/1.1 request keeps the connection, and the after step issues the second GET on it.
    const Outcome o = RunClient(nullptr, Get(peer.Url("/one"), L"1.1"), 15000, [&](THttpCli& c, Outcome& out) {
        ASSERT_EQ(out.Done, 1);
        // After the first reply the control socket is still connected, which is what allows reuse.
        EXPECT_EQ(c.CtrlSocket().State(), TSocketState::wsConnected);
        c.URL = W(peer.Url("/two"));
        c.GetAsync();
        qvtest::PumpUntil([&] { return out.Done > 1; }, 10000);
        qvtest::PumpMessages(200);
        EXPECT_EQ(out.Done, 2);
        EXPECT_EQ(out.ErrCode, 0);
        // Closing the kept connection reports one more OnRequestDone, so the run ends with Done at
        // 3.
        c.CloseAsync();
        qvtest::PumpUntil([&] { return out.Done > 2; }, 10000);
    });
    EXPECT_EQ(o.Done, 3);
    // Both bodies land in the one receive stream, one after the other.
    EXPECT_EQ(o.Body, "hellosecond");
    ASSERT_TRUE(peer.WaitFinished(5000));
    EXPECT_EQ(peer.Connections(), 1);
    ASSERT_EQ(peer.Requests().size(), 2u);
    // Checks the request line of the second request on the same connection, plus the first letter
    // of the field that follows it.
    EXPECT_EQ(peer.Requests()[1].substr(0, 20), "GET /two HTTP/1.1\r\nA");
}

// An HTTP/1.0 request that did not offer keep-alive: a reply that says
// keep-alive anyway does not keep the connection; the client closes it, and
// the next request goes out on a new one.
TEST(HttpCli, KeepAliveTheRequestDidNotOfferClosesAfterTheReply) {
    HttpTestPeer peer;
    peer.AddConnection({HttpTestPeer::Read(),
                        HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nhello"),
                        HttpTestPeer::AwaitClose()});
    // The second request must arrive on this new connection.
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh")});
    // The default version is 1.0, so the keep-alive field in the first reply is not honoured.
    const Outcome o = RunClient(nullptr, Get(peer.Url("/one")), 15000, [&](THttpCli& c, Outcome& out) {
        ASSERT_EQ(out.Done, 1);
        c.URL = W(peer.Url("/two"));
        c.GetAsync();
        qvtest::PumpUntil([&] { return out.Done > 1; }, 10000);
        EXPECT_EQ(out.ErrCode, 0);
    });
    EXPECT_EQ(o.Done, 2);
    // "hello" from the first connection and "fresh" from the second.
    EXPECT_EQ(o.Body, "hellofresh");
    ASSERT_TRUE(peer.WaitFinished(5000));
    EXPECT_TRUE(peer.ClientClosed());
    EXPECT_EQ(peer.Connections(), 2);
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[1].substr(0, 19), "GET /two HTTP/1.0\r\n");
}

// A kept connection that brought bytes after its reply is not used again:
// the next request goes out on a new one and reads its own reply.
TEST(HttpCli, KeptConnectionWithStrayBytesIsNotReused) {
    HttpTestPeer peer;
    // After the full first reply the peer sends the start of a second status line, and after a
    // pause the rest of it, "stale", on the same connection.
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(std::string(Ok5) + "HTTP/1.1 200 OK\r\n"),
                        HttpTestPeer::Pause(100), HttpTestPeer::Reply("Content-Length: 5\r\n\r\nstale"),
                        HttpTestPeer::AwaitClose()});
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfresh"),
                        HttpTestPeer::AwaitClose()});
    const Outcome o = RunClient(nullptr, Get(peer.Url("/one"), L"1.1"), 15000, [&](THttpCli& c, Outcome& out) {
        ASSERT_EQ(out.Done, 1);
        qvtest::PumpMessages(300);  // the rest of the stray reply arrives
        c.URL = W(peer.Url("/two"));
        c.GetAsync();
        qvtest::PumpUntil([&] { return out.Done > 1; }, 10000);
        EXPECT_EQ(out.ErrCode, 0);
        c.CloseAsync();
        qvtest::PumpUntil([&] { return out.Done > 2; }, 10000);
    });
    // "stale" must not appear: the second reply is read from the new connection.
    EXPECT_EQ(o.Body, "hellofresh");
    ASSERT_TRUE(peer.WaitFinished(5000));
    // Two connections, the second opened for /two.
    EXPECT_EQ(peer.Connections(), 2);
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[1].substr(0, 19), "GET /two HTTP/1.1\r\n");
}

TEST(HttpCli, RedirectOnTheSameConnectionTurnsPostIntoGet) {
    HttpTestPeer peer;
    // A 302 with its own 4-byte body, followed on the same connection by the real reply.
    peer.AddConnection({HttpTestPeer::Read(),
                        HttpTestPeer::Reply("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 4\r\n\r\nmove"),
                        HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5), HttpTestPeer::AwaitClose()});
    PostBody post("data=1");
    const Outcome o = RunClient(
        [&](THttpCli& c, Outcome&) {
            c.SendStream = &post.Stream;
            c.URL = W(peer.Url("/a"));
            c.SetRequestVer(L"1.1");
        },
        [](THttpCli& c, Outcome&) { c.PostAsync(); });
    ExpectEndedOnce(o, "302");
    EXPECT_EQ(o.StatusCode, 200);
    // Of the two bodies only the final one is kept.
    EXPECT_EQ(o.Body, "hello");  // the redirect's own body is not kept
    // The request type reported at the end is GET, because the redirect turned the POST into one.
    EXPECT_EQ(o.RqType, THttpRequest::httpGET);
    EXPECT_EQ(std::count(o.Events.begin(), o.Events.end(), "LocationChange"), 1);
    ASSERT_TRUE(peer.WaitFinished(5000));
    EXPECT_EQ(peer.Connections(), 1);
    ASSERT_EQ(peer.Requests().size(), 2u);
    const std::string second = peer.Requests()[1];
    // The redirect is relative, so it stays on the same host and port, with a GET request line.
    EXPECT_EQ(second.substr(0, 17), "GET /b HTTP/1.1\r\n");
    EXPECT_NE(second.find("Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n"), std::string::npos);
    // The GET carries no body, so it has no Content-Length field.
    EXPECT_EQ(second.find("Content-Length"), std::string::npos);
}

TEST(HttpCli, RedirectToAnotherServerUsesItsHostAndPort) {
    struct Case {
        int Status;
        bool KeepsPost;
    } cases[] = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
    for (const Case& c : cases) {
        HttpTestPeer a, b;
        // Server a redirects to an absolute URL on server b, whose port differs from a's.
        a.AddConnection({HttpTestPeer::Read(),
                         HttpTestPeer::Reply("HTTP/1.0 " + std::to_string(c.Status) + " Moved\r\nLocation: " +
                                             b.Url("/new?q=1") + "\r\nContent-Length: 0\r\n\r\n"),
                         HttpTestPeer::AwaitClose()});
        b.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5)});
        PostBody post("field=value");
        const Outcome o = RunClient(
            [&](THttpCli& cli, Outcome&) {
                cli.SendStream = &post.Stream;
                cli.URL = W(a.Url("/old"));
            },
            [](THttpCli& cli, Outcome&) { cli.PostAsync(); });
        const std::string what = std::to_string(c.Status);
        ExpectEndedOnce(o, what);
        EXPECT_EQ(o.ErrCode, 0) << what;
        EXPECT_EQ(o.StatusCode, 200) << what;
        EXPECT_EQ(o.Body, "hello") << what;
        ASSERT_TRUE(b.WaitFinished(5000)) << what;
        ASSERT_EQ(b.Requests().size(), 1u) << what;
        const std::string req = b.Requests()[0];
        // Host is taken from the new location, so it names b's port.
        EXPECT_NE(req.find("Host: 127.0.0.1:" + std::to_string(b.Port()) + "\r\n"), std::string::npos) << what;
        if (c.KeepsPost) {
            // "POST /new?q=1 HTTP/1.0\r\n" is 24 characters; the query survives the redirect.
            EXPECT_EQ(req.substr(0, 24), "POST /new?q=1 HTTP/1.0\r\n") << what;
            // The body is read again from the same stream for the repeated POST.
            EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), "field=value") << what;
        } else {
            EXPECT_EQ(req.substr(0, 23), "GET /new?q=1 HTTP/1.0\r\n") << what;
            EXPECT_EQ(req.find("Content-Length"), std::string::npos) << what;
        }
    }
}

TEST(HttpCli, RelocationLimitAndNonRedirectLocations) {
    HttpTestPeer peer;
    HttpTestPeer::Script script;
    for (int i = 1; i <= 3; ++i) {
        script.push_back(HttpTestPeer::Read());
        // Three redirects in a row, /r0 to /r1 to /r2 to /r3.
        script.push_back(HttpTestPeer::Reply("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) +
                                             "\r\nContent-Length: 0\r\n\r\n"));
    }
    script.push_back(HttpTestPeer::AwaitClose());
    peer.AddConnection(script);
    // With a limit of 2, the first two redirects are followed and the third one, count 3, fires
    // OnLocationChangeExceeded instead of being followed.
    const Outcome o = RunClient([](THttpCli& c, Outcome&) { c.LocationChangeMaxCount = 2; },
                                Get(peer.Url("/r0"), L"1.1"));
    ExpectEndedOnce(o, "limit");
    EXPECT_EQ(o.ErrCode, 0);
    EXPECT_EQ(o.StatusCode, 302);  // the request ends with the redirect's own status
    // Three requests reached the peer, /r0, /r1 and /r2; /r3 was never asked for.
    EXPECT_EQ(o.LocationExceededAt, 3);
    EXPECT_EQ(peer.Requests().size(), 3u);

    // A location field in a reply that is not a redirect is only recorded.
    HttpTestPeer other;
    other.AddConnection({HttpTestPeer::Read(),
                         HttpTestPeer::Reply("HTTP/1.1 201 Created\r\nLocation: /made\r\nContent-Length: 2\r\n\r\nok")});
    const Outcome created = RunClient(nullptr, Get(other.Url("/make")));
    ExpectEndedOnce(created, "201");
    EXPECT_EQ(created.StatusCode, 201);
    // The Location value is kept as received, not resolved to a full URL, and not followed.
    EXPECT_EQ(created.Location, L"/made");
    EXPECT_EQ(other.Requests().size(), 1u);
}

// CloseAsync from inside OnStateChange, the moment the client enters each
// state: one OnRequestDone, 200 "OK", back to ready, and the client works
// for the next request.
TEST(HttpCli, CloseAsyncInEveryStateEndsTheRequestOnce) {
    // Every state from not connected to body received; for each one a fresh peer and client close
    // the request at that moment.
    const THttpState states[] = {THttpState::httpNotConnected, THttpState::httpDnsLookup,
                                 THttpState::httpDnsLookupDone, THttpState::httpConnected,
                                 THttpState::httpWaitingHeader, THttpState::httpWaitingBody,
                                 THttpState::httpBodyReceived};
    for (THttpState target : states) {
        const std::string what = "state " + std::to_string(static_cast<int>(target));
        HttpTestPeer peer;
        // "hello" and then, after 200 ms, "world", so the request spends some time waiting for the
        // body.
        peer.AddConnection({HttpTestPeer::Read(),
                            HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
                            HttpTestPeer::Pause(200), HttpTestPeer::Reply("world"), HttpTestPeer::AwaitClose()});
        // The second connection serves the follow-up request made after the close.
        peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5)});
        bool closed = false;
        const Outcome o = RunClient(
            [&](THttpCli& c, Outcome&) {
                // closed makes CloseAsync run once, even if the client enters the target state
                // again.
                c.OnStateChange = [&, target](TObject*) {
                    if (!closed && c.State() == target) {
                        closed = true;
                        c.CloseAsync();
                    }
                };
            },
            Get(peer.Url("/slow")), 15000, [&](THttpCli& c, Outcome& out) {
                EXPECT_EQ(out.Done, 1) << what;
                EXPECT_EQ(out.StatusCode, 200) << what;
                EXPECT_EQ(out.Reason, L"OK") << what;
                // The close leaves the client ready before the next request is issued.
                EXPECT_EQ(c.State(), THttpState::httpReady) << what;
                // The next request works.
                c.OnStateChange = nullptr;
                out.Done = 0;
                c.URL = W(peer.Url("/next"));
                c.GetAsync();
                qvtest::PumpUntil([&] { return out.Done > 0; }, 10000);
                qvtest::PumpMessages(200);
                EXPECT_EQ(out.Done, 1) << what;
                EXPECT_EQ(out.ErrCode, 0) << what;
                EXPECT_EQ(out.StatusCode, 200) << what;
            });
        EXPECT_TRUE(closed) << what;
        EXPECT_EQ(o.FinalState, THttpState::httpReady) << what;
    }
}

TEST(HttpCli, CloseAsyncWhileALookupIsPendingConnectsNothing) {
    HttpTestPeer peer;
    const Outcome o = RunClient(nullptr, [&](THttpCli& c, Outcome& out) {
        c.URL = L"http://localhost:" + std::to_wstring(peer.Port()) + L"/";
        c.GetAsync();
        EXPECT_EQ(c.State(), THttpState::httpDnsLookup);
        c.CloseAsync();
    });
    ExpectEndedOnce(o, "lookup");
    // The close during the lookup reports status 200, as a close does in the other states.
    EXPECT_EQ(o.StatusCode, 200);
    ::Sleep(300);
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_TRUE(peer.Requests().empty());
}

TEST(HttpCli, CloseAsyncFromTheLoopWhileTheServerStalls) {
    for (bool inBody : {false, true}) {
        HttpTestPeer peer;
        // With inBody false the peer sends nothing; with it true the peer sends 4 of 100 announced
        // bytes, then stalls in both cases.
        HttpTestPeer::Script script{HttpTestPeer::Read()};
        if (inBody) script.push_back(HttpTestPeer::Reply("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"));
        script.push_back(HttpTestPeer::AwaitClose(10000));
        peer.AddConnection(script);
        const THttpState wanted = inBody ? THttpState::httpWaitingBody : THttpState::httpWaitingHeader;
        const Outcome o = RunClient(nullptr, [&](THttpCli& c, Outcome& out) {
            c.URL = W(peer.Url("/"));
            c.GetAsync();
            // A failed ASSERT here returns from this step only; the worker still gathers results.
            ASSERT_TRUE(qvtest::PumpUntil([&] { return c.State() == wanted; }, 10000));
            qvtest::PumpMessages(100);
            c.OnRequestDone = nullptr;  // as the lyrics client does on a time-out
            // With OnRequestDone detached, readiness is seen only through State().
            c.CloseAsync();
            ASSERT_TRUE(qvtest::PumpUntil([&] { return c.State() == THttpState::httpReady; }, 10000));
            // Set by hand so that the PumpUntil in RunClient returns at once.
            out.Done = 1;
        });
        EXPECT_EQ(o.FinalState, THttpState::httpReady);
        ASSERT_TRUE(peer.WaitFinished(10000));
        // The client, not the peer, closed the connection.
        EXPECT_TRUE(peer.ClientClosed()) << inBody;
    }
}

TEST(HttpCli, FailuresBeforeTheReplyEndTheRequestOnce) {
    const qvtest::RefusedPort refusedPort;
    struct Case {
        const char* Name;
        std::wstring Url;
        // The status each failure must leave: 404 for a refused connection, 0 for a port that
        // cannot be resolved, and 501 for a protocol other than http.
        int Status;
    } cases[] = {
        {"connection refused", L"http://127.0.0.1:" + refusedPort.PortText() + L"/", 404},
        {"port that does not resolve", L"http://127.0.0.1:notaport/", 0},
        {"protocol not http", L"ftp://127.0.0.1/", 501},
    };
    for (const Case& c : cases) {
        const Outcome o = RunClient(nullptr, [&](THttpCli& cli, Outcome&) {
            cli.URL = c.Url;
            cli.GetAsync();
        });
        ExpectEndedOnce(o, c.Name);
        // The 501 case has no socket error to report, so its ErrCode is not checked.
        if (c.Status != 501) {
            EXPECT_NE(o.ErrCode, 0) << c.Name;
        }
        EXPECT_EQ(o.StatusCode, c.Status) << c.Name;
    }
    // A separate run of the refused case, to check the exact code and reason.
    const Outcome refused = RunClient(nullptr, [&](THttpCli& cli, Outcome&) {
        cli.URL = cases[0].Url;
        cli.GetAsync();
    });
    // 10061 is the Winsock code for a refused connection.
    EXPECT_EQ(refused.ErrCode, 10061);
    // The reason ends with the code, "(Error #10061)", which is 14 characters.
    EXPECT_EQ(refused.Reason.substr(refused.Reason.size() - 14), L"(Error #10061)");
}

TEST(HttpCli, AbortBusyAndSettings) {
    HttpTestPeer peer;
    // The peer reads the request and never replies, so the client stays busy until it is aborted.
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::AwaitClose(10000)});
    const Outcome o = RunClient(nullptr, [&](THttpCli& c, Outcome&) {
        c.URL = W(peer.Url("/"));
        c.Name = L"HttpCli1";
        // The first request starts; a second GetAsync while it runs must be refused.
        c.GetAsync();
        try {
            c.GetAsync();
            ADD_FAILURE() << "no busy error";
        } catch (const EHttpException& e) {
            // The message names the component by its Name property; ErrorCode 1 is the busy error.
            EXPECT_STREQ(e.what(), "HTTP component HttpCli1 is busy");
            EXPECT_EQ(e.ErrorCode, 1);
        }
        c.SendStream = nullptr;
        // This request is refused by an exception as well; it is checked while the client is busy
        // and has no SendStream.
        EXPECT_THROW(c.DoRequestAsync(THttpRequest::httpPOST), EHttpException);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return c.State() == THttpState::httpWaitingHeader; }, 10000));
        // Abort is called while the client waits for the header; it ends the request with
        // httperrAborted, status 404 and the reason below.
        c.Abort();
    });
    ExpectEndedOnce(o, "abort");
    EXPECT_EQ(o.ErrCode, httperrAborted);
    EXPECT_EQ(o.StatusCode, 404);
    EXPECT_EQ(o.Reason, L"Connection aborted on request");

    // A fresh client on its own thread, for checks that need no server.
    std::thread([] {
        THttpCli c;
        c.SetRequestVer(L"1.1");
        // Setting the same version twice is accepted.
        c.SetRequestVer(L"1.1");
        try {
            c.SetRequestVer(L"2.0");
            ADD_FAILURE() << "accepted 2.0";
        } catch (const EHttpException& e) {
            EXPECT_STREQ(e.what(), "Insupported HTTP version");
            EXPECT_EQ(e.ErrorCode, 5);
        }
        // The refused 2.0 leaves the version unchanged.
        EXPECT_EQ(c.RequestVer(), L"1.1");
        // Idle CloseAsync: one OnRequestDone with the previous request type.
        int done = 0;
        THttpRequest type = THttpRequest::httpABORT;
        c.OnRequestDone = [&](TObject*, THttpRequest rq, WORD) {
            ++done;
            type = rq;
        };
        // CloseAsync on a client that made no request still reports one OnRequestDone.
        c.CloseAsync();
        qvtest::PumpUntil([&] { return done > 0; }, 5000);
        qvtest::PumpMessages(200);
        EXPECT_EQ(done, 1);
        // The request type reported for an idle close is GET.
        EXPECT_EQ(type, THttpRequest::httpGET);
        EXPECT_EQ(c.StatusCode(), 200);
        // Content coding switched on through the options.
        THttpCliOptions opts;
        // Switching on the option turns on the content coding handler as well.
        opts.Include(THttpCliOption::httpoEnableContentCoding);
        c.SetOptions(opts);
        EXPECT_TRUE(c.ContentCodingHandler().Enabled());
        EXPECT_TRUE(c.Options().Contains(THttpCliOption::httpoEnableContentCoding));
    }).join();
}

TEST(HttpCli, ContentCodingHeadProxyAndBandwidth) {
    const std::string body1000(1000, 'b');
    const std::string reply1000 = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + body1000;
    {
        // Coding off (the default): no Accept-Encoding line, the body unchanged.
        HttpTestPeer peer;
        // A plain reply; the request must carry no Accept-Encoding line.
        peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(reply1000)});
        const Outcome o = RunClient(nullptr, Get(peer.Url("/c")));
        ExpectEndedOnce(o, "coding off");
        EXPECT_EQ(o.Body, body1000);
        ASSERT_TRUE(peer.WaitFinished(5000));
        EXPECT_EQ(peer.Requests().at(0).find("Accept-Encoding"), std::string::npos);
    }
    {
        // Coding on with qualities: the line is sent, "identity" passes the body on.
        HttpTestPeer peer;
        peer.AddConnection({HttpTestPeer::Read(),
                            HttpTestPeer::Reply("HTTP/1.0 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 1000\r\n\r\n" +
                                                body1000)});
        const Outcome o = RunClient(
            [](THttpCli& c, Outcome&) {
                // Both options are set at once: content coding on, with qualities in the request
                // line.
                c.SetOptions({THttpCliOption::httpoEnableContentCoding, THttpCliOption::httpoUseQuality});
                // Item 0 gets quality 1, which produces "identity;q=1, *;q=0" in the request.
                c.ContentCodingHandler().SetItemQuality(0, 1.0f);
            },
            Get(peer.Url("/c")));
        ExpectEndedOnce(o, "coding on");
        EXPECT_EQ(o.Body, body1000);
        ASSERT_TRUE(peer.WaitFinished(5000));
        EXPECT_NE(peer.Requests().at(0).find("\r\nAccept-Encoding: identity;q=1, *;q=0\r\n"), std::string::npos);
    }
    {
        // HEAD: the length describes a body that does not come.
        HttpTestPeer peer;
        // The peer announces 5 bytes but sends none; because the request is a HEAD, none are
        // awaited.
        peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"),
                            HttpTestPeer::AwaitClose()});
        const Outcome o = RunClient(nullptr, [&](THttpCli& c, Outcome&) {
            c.URL = W(peer.Url("/h"));
            c.HeadAsync();
        });
        ExpectEndedOnce(o, "head");
        EXPECT_EQ(o.ErrCode, 0);
        EXPECT_EQ(o.StatusCode, 200);
        // The body is empty, and the request still ends without error.
        EXPECT_EQ(o.Body, "");
        ASSERT_TRUE(peer.WaitFinished(5000));
        // The request line of a HEAD; the default version is 1.0.
        EXPECT_EQ(peer.Requests().at(0).substr(0, 18), "HEAD /h HTTP/1.0\r\n");
    }
    {
        // Through a proxy: the request line carries the whole URL, Host the target.
        HttpTestPeer proxy;
        // The proxy peer answers as if it were the target server.
        proxy.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(Ok5)});
        const Outcome o = RunClient(
            [&](THttpCli& c, Outcome&) {
                // Proxy and ProxyPort point at the peer, so the connection goes there, not to the
                // host in the URL.
                c.Proxy = L"127.0.0.1";
                c.ProxyPort = std::to_wstring(proxy.Port());
            },
            Get("http://lyrics.example:81/svc?x=1"));
        ExpectEndedOnce(o, "proxy");
        EXPECT_EQ(o.Body, "hello");
        ASSERT_TRUE(proxy.WaitFinished(5000));
        const std::string req = proxy.Requests().at(0);
        // The request line carries the full URL, scheme, host and port included; the 47 characters
        // cover it up to and including CRLF.
        EXPECT_EQ(req.substr(0, 47), "GET http://lyrics.example:81/svc?x=1 HTTP/1.0\r\n");
        // Host names the target from the URL, not the proxy.
        EXPECT_NE(req.find("\r\nHost: lyrics.example:81\r\n"), std::string::npos);
    }
    {
        // Bandwidth control pauses and resumes the socket; the body arrives whole.
        HttpTestPeer peer;
        std::string big(24000, 'z');
        peer.AddConnection(
            {HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.0 200 OK\r\nContent-Length: 24000\r\n\r\n" + big, 4000, 20)});
        const Outcome o = RunClient(
            [](THttpCli& c, Outcome&) {
                c.SetOptions({THttpCliOption::httpoBandwidthControl});
                // A limit of 40000 with a sampling period of 100: the client pauses and resumes
                // the socket to keep to the limit.
                c.BandwidthLimit = 40000;
                c.BandwidthSampling = 100;
            },
            Get(peer.Url("/big")));
        ExpectEndedOnce(o, "bandwidth");
        EXPECT_EQ(o.ErrCode, 0);
        // The whole body arrives unchanged, despite the pauses.
        EXPECT_EQ(o.Body, big);
    }
}

// The lyrics client's time-out: detach OnRequestDone, CloseAsync, pump until
// ready, attach again and post the next attempt at once. What the abandoned
// request left in the queue must not be taken for the new reply.
TEST(HttpCli, NothingOfAnAbandonedRequestReachesTheNextOne) {
    HttpTestPeer peer;
    // The first connection stalls; the second replies after 200 ms.
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::AwaitClose(10000)});
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Pause(200), HttpTestPeer::Reply(Ok5)});
    const Outcome o = RunClient(nullptr, [&](THttpCli& c, Outcome& out) {
        // The handler is kept so it can be attached again after the close.
        const THttpRequestDone handler = c.OnRequestDone;
        c.URL = W(peer.Url("/first"));
        c.GetAsync();
        ASSERT_TRUE(qvtest::PumpUntil([&] { return c.State() == THttpState::httpWaitingHeader; }, 10000));
        c.OnRequestDone = nullptr;
        c.CloseAsync();
        // One message at a time, stopping the moment the client is ready.
        const ULONGLONG end = ::GetTickCount64() + 10000;
        // Dispatches one message at a time and stops the moment the client is ready, so messages
        // the abandoned request left in the queue are still there when the second request starts.
        while (c.State() != THttpState::httpReady && ::GetTickCount64() < end) {
            MSG msg;
            if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&msg);
            else
                ::Sleep(5);
        }
        ASSERT_EQ(c.State(), THttpState::httpReady);
        // Attaching the handler again and posting at once puts the second request behind whatever
        // the first one left in the queue.
        c.OnRequestDone = handler;
        c.URL = W(peer.Url("/second"));
        c.GetAsync();
    });
    ExpectEndedOnce(o, "second attempt");
    EXPECT_EQ(o.ErrCode, 0);
    EXPECT_EQ(o.StatusCode, 200);
    // Only the second request's reply is reported, as a single, error-free completion.
    EXPECT_EQ(o.Body, "hello");
}
