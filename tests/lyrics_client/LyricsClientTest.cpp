// The lyrics client's entry points and worker against the scripted HTTP peer
// on 127.0.0.1: every status code, the retry on time-out, the hand-over of
// quit messages, and reading the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/support/HttpTestPeer.h"
#include "tests/support/LyricsReplies.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

using qvtest::Answer;
using qvtest::ChecksumItem;
using qvtest::HttpReply;
using qvtest::HttpTestPeer;
using qvtest::Soap;
using qvtest::TitleItem;

const std::wstring ErrorCaption = L"에러";
const std::wstring NoAnswerText = L"가사 서버로 부터 응답이 없습니다.";
const std::wstring ConnectionErrorText = L"통신회선에 문제가 있습니다.";
const std::wstring BadAnswerText = L"가사 서버로 부터 원하는 응답을 받지 못하였습니다.";
const char Checksum[] = "0123456789ABCDEF0123456789abcdef";

// Reads the request and never answers; ends when the client gives up.
HttpTestPeer::Script Silence() { return {HttpTestPeer::Read(), HttpTestPeer::AwaitClose(20000)}; }

std::string BodyOf(const std::string& request) {
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

class LyricsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LyricsStart());
        UseHost(Peer.Port());
    }
    void TearDown() override {
        LyricsStop();
        LyricsSetHost(L"");
    }
    static void UseHost(unsigned short port) { LyricsSetHost(L"127.0.0.1:" + std::to_wstring(port)); }
    // After a failure the client reads the next search's own answer.
    void ExpectTheNextSearchReadsItsOwnAnswer(const std::string& title) {
        Peer.AddConnection(Answer("200 OK", Soap(TitleItem(title, "A", "L " + title))));
        ASSERT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
        TLyricsInfo info;
        LyricsGetInfo(info, 0);
        ASSERT_NE(info.Title, nullptr);
        EXPECT_EQ(std::wstring(info.Title), Utf8ToWide(title));
        ASSERT_NE(LyricsGetLyric(0), nullptr);
        EXPECT_EQ(std::wstring(LyricsGetLyric(0)), Utf8ToWide("L " + title));
    }

    HttpTestPeer Peer;
    qvtest::MessageBoxRecorder Boxes;
};

TEST(LyricsClientLifecycle, NothingWorksBeforeStart) {
    TLyricsInfo info;
    info.Title = L"x";
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsNotStarted);
    EXPECT_EQ(LyricsSearchByChecksum(Checksum), LyricsNotStarted);
    EXPECT_EQ(LyricsGetResult(), LyricsNotStarted);
    LyricsGetInfo(info, 0);
    EXPECT_EQ(info.Title, nullptr);
    EXPECT_EQ(LyricsGetLyric(0), nullptr);
    TLyricsMp3Info mp3;
    mp3.Valid = 1;
    LyricsGetMp3Info(mp3, qvtest::DataFile(L"mp3-cbr-id3v23.mp3").c_str());
    EXPECT_EQ(mp3.Valid, 0);
    // Settings before start are not kept.
    LyricsSetTimeout(3000);
    LyricsSetRetries(4);
    ASSERT_TRUE(LyricsStart());
    EXPECT_EQ(LyricsSearchClient()->Timeout.load(), LyricsDefaultTimeout);
    EXPECT_EQ(LyricsSearchClient()->Retries.load(), LyricsDefaultRetries);
    LyricsStop();
}

TEST(LyricsClientLifecycle, StartTwiceStopTwice) {
    ASSERT_TRUE(LyricsStart());
    TLyricsSearch* first = LyricsSearchClient();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(LyricsStart());
    EXPECT_EQ(LyricsSearchClient(), first);
    EXPECT_EQ(first->MacAddress.size(), 12u);
    LyricsStop();
    EXPECT_EQ(LyricsSearchClient(), nullptr);
    LyricsStop();
    EXPECT_EQ(LyricsGetResult(), LyricsNotStarted);
    // And again from the start.
    ASSERT_TRUE(LyricsStart());
    LyricsStop();
}

TEST_F(LyricsClientTest, TimeoutAndRetriesAreClamped) {
    TLyricsSearch* client = LyricsSearchClient();
    const struct {
        unsigned set, expected;
    } timeouts[] = {{500, 1000}, {20000, 15000}, {3000, 3000}, {1000, 1000}, {15000, 15000}, {0, 1000}};
    for (const auto& t : timeouts) {
        LyricsSetTimeout(t.set);
        EXPECT_EQ(client->Timeout.load(), t.expected) << t.set;
    }
    const struct {
        int set, expected;
    } retries[] = {{-1, 0}, {11, 10}, {3, 3}, {0, 0}, {10, 10}};
    for (const auto& r : retries) {
        LyricsSetRetries(r.set);
        EXPECT_EQ(client->Retries.load(), r.expected) << r.set;
    }
}

TEST_F(LyricsClientTest, RefusedRequestsSendNothing) {
    EXPECT_EQ(LyricsSearchByTitle(L"artist", L""), LyricsRefused);
    EXPECT_EQ(LyricsSearchByTitle(L"artist", nullptr), LyricsRefused);
    EXPECT_EQ(LyricsSearchByChecksum("0123456789ABCDEF0123456789ABCDE"), LyricsRefused);    // 31
    EXPECT_EQ(LyricsSearchByChecksum("0123456789ABCDEF0123456789ABCDEF0"), LyricsRefused);  // 33
    EXPECT_EQ(LyricsSearchByChecksum("0123456789ABCDEF0123456789ABCDE<"), LyricsRefused);   // not hex
    EXPECT_EQ(LyricsSearchByChecksum(nullptr), LyricsRefused);
    EXPECT_EQ(LyricsGetResult(), LyricsRefused);
    EXPECT_EQ(Peer.Connections(), 0);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(LyricsClientTest, TitleSearchSendsTheBodyAndReadsTheItems) {
    const std::string reply =
        Soap(TitleItem("Spring Day", "BTS", "[00:01.00]\xEB\xB4\x84 &amp; x") + TitleItem("Two", "", "lyric 2"));
    Peer.AddConnection(Answer("200 OK", reply));
    EXPECT_EQ(LyricsSearchByTitle(L"BTS", L"Spring Day & Night"), 2);
    EXPECT_EQ(LyricsGetResult(), 2);

    ASSERT_EQ(Peer.Requests().size(), 1u);
    const std::string request = Peer.Requests()[0];
    EXPECT_EQ(request.rfind("POST /lyricswebservice/service1.asmx HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nUser-Agent: gSOAP/2.7\r\n"), std::string::npos);
    const std::string body = BuildResembleLyricRequest(L"Spring Day & Night", L"BTS");
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(request), body);
    EXPECT_NE(body.find("Spring Day &amp; Night"), std::string::npos);

    TLyricsInfo info;
    LyricsGetInfo(info, 0);
    ASSERT_NE(info.Title, nullptr);
    EXPECT_STREQ(info.Title, L"Spring Day");
    EXPECT_STREQ(info.Artist, L"BTS");
    EXPECT_STREQ(info.Album, L"Album");
    EXPECT_STREQ(info.RegisterName, L"Reg");
    LyricsGetInfo(info, 1);
    ASSERT_NE(info.Artist, nullptr);
    EXPECT_STREQ(info.Artist, L"");  // empty, not nil
    ASSERT_NE(LyricsGetLyric(0), nullptr);
    EXPECT_STREQ(LyricsGetLyric(0), L"[00:01.00]\uBD04 &amp; x");  // entities left as they come
    EXPECT_STREQ(LyricsGetLyric(1), L"lyric 2");
    EXPECT_EQ(LyricsGetLyric(2), nullptr);
    EXPECT_EQ(LyricsGetLyric(-1), nullptr);
    LyricsGetInfo(info, 2);
    EXPECT_EQ(info.Title, nullptr);
    EXPECT_EQ(info.Album, nullptr);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(LyricsClientTest, ChecksumSearchAndThenNoResults) {
    Peer.AddConnection(Answer("200 OK", Soap(ChecksumItem("One", "l1") + ChecksumItem("Two", "l2"))));
    Peer.AddConnection(Answer("200 OK", Soap("")));
    EXPECT_EQ(LyricsSearchByChecksum(Checksum), 2);
    ASSERT_EQ(Peer.Requests().size(), 1u);
    EXPECT_EQ(BodyOf(Peer.Requests()[0]), BuildLyricRequest(Checksum, LyricsSearchClient()->MacAddress));
    EXPECT_STREQ(LyricsGetLyric(1), L"l2");

    // A later answer without items: the earlier ones are no longer readable.
    EXPECT_EQ(LyricsSearchByChecksum(Checksum), 0);
    EXPECT_EQ(LyricsGetLyric(0), nullptr);
    TLyricsInfo info;
    LyricsGetInfo(info, 0);
    EXPECT_EQ(info.Title, nullptr);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(LyricsClientTest, InvalidUtf8DecodesWithReplacementCharacters) {
    Peer.AddConnection(Answer("200 OK", Soap(TitleItem("A\xFF" "B", "C", "x"))));
    EXPECT_EQ(LyricsSearchByTitle(L"", L"t"), 1);
    TLyricsInfo info;
    LyricsGetInfo(info, 0);
    ASSERT_NE(info.Title, nullptr);
    EXPECT_STREQ(info.Title, L"A\uFFFDB");
}

// A title reply with one item ("Z"), gzip-compressed.
const char GzippedReply[] =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xb1\xaf\xc8\xcd\x51\x28\x4b\x2d\x2a\xce\xcc\xcf\xb3\x55\x32"
    "\xd4\x33\x50\x52\x48\xcd\x4b\xce\x4f\xc9\xcc\x4b\xb7\x55\x2a\x2d\x49\xd3\xb5\x50\xb2\xb7\xb3\x29\xce\x4f"
    "\x2c\xb0\x72\xcd\x2b\x4b\xcd\xc9\x2f\x48\x85\x72\x9d\xf2\x53\x2a\xed\x6c\x82\x52\x8b\x0b\xf2\xf3\x8a\x81"
    "\x82\xc1\x21\xf1\xee\xae\x21\xf1\x41\xae\xc1\xae\xbe\x4e\x3e\xae\x3e\x91\x41\x9e\xce\x46\x40\x6e\x48\x68"
    "\x90\x1f\x50\x4b\x49\x91\x4f\x65\x51\x66\xb2\x9d\x8f\x8d\x3e\x9c\x0d\x12\x0d\xc9\x2c\xc9\x49\xb5\x8b\x02"
    "\x8b\x42\xd8\x36\xfa\xf8\x8d\xd2\x47\xd8\xa9\x8f\xe4\x12\x7d\x54\x47\x02\x00\xf9\xa5\x92\xf0\xda\x00\x00"
    "\x00";

TEST_F(LyricsClientTest, FailuresGiveTheirStatusAndOneMessage) {
    const std::string twoItems = Soap(TitleItem("One", "A", "L1") + TitleItem("Two", "A", "L2"));
    const std::string gzipped(GzippedReply, sizeof GzippedReply - 1);
    const struct {
        const char* name;
        HttpTestPeer::Script script;
        LyricsResult expected;
        std::wstring text;
    } cases[] = {
        {"server error", Answer("500 Internal Server Error", "oops"), LyricsBadStatus, BadAnswerText},
        {"not found", Answer("404 Not Found", ""), LyricsBadStatus, BadAnswerText},
        {"dropped", {HttpTestPeer::Read(), HttpTestPeer::Rst()}, LyricsConnectError, ConnectionErrorText},
        // The body's end is unknown when the lengths disagree: the first
        // length would cut the items short, the second would wait for more.
        {"content lengths that differ",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(twoItems.size() - 40) +
                              "\r\nContent-Length: " + std::to_string(twoItems.size()) + "\r\n\r\n" + twoItems),
          HttpTestPeer::Hangup()},
         LyricsConnectError, ConnectionErrorText},
        // Compressed although nothing asked for it: not readable, so not "no lyrics".
        {"unasked gzip",
         {HttpTestPeer::Read(),
          HttpTestPeer::Reply("HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              std::to_string(gzipped.size()) + "\r\n\r\n" + gzipped),
          HttpTestPeer::Hangup()},
         LyricsConnectError, ConnectionErrorText},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer.AddConnection(c.script);
        const size_t before = Boxes.Count();
        EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), c.expected);
        ASSERT_EQ(Boxes.Count(), before + 1);
        const MessageBoxRequest box = Boxes.Calls().back();
        EXPECT_EQ(box.Text, c.text);
        EXPECT_EQ(box.Caption, ErrorCaption);
        EXPECT_EQ(box.Owner, nullptr);
        EXPECT_EQ(box.Type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));

        ExpectTheNextSearchReadsItsOwnAnswer("own " + std::to_string(++round));
        EXPECT_EQ(Boxes.Count(), before + 1);
    }
}

TEST_F(LyricsClientTest, OversizedReplyIsABadAnswer) {
    LyricsSetTimeout(15000);
    const std::string item = TitleItem("T", "A", std::string(1000, 'x'));
    std::string items;
    while (items.size() <= 33u * 1024 * 1024) items += item;
    Peer.AddConnection(Answer("200 OK", Soap(items)));
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsBadStatus);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].Text, BadAnswerText);
}

TEST_F(LyricsClientTest, NothingListening) {
    const qvtest::RefusedPort refused;
    UseHost(refused.Port());
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsConnectError);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].Text, ConnectionErrorText);
}

TEST_F(LyricsClientTest, TimeoutRetriesThenGivesUpWithOneMessage) {
    LyricsSetTimeout(1000);
    LyricsSetRetries(1);
    Peer.AddConnection(Silence());
    Peer.AddConnection(Silence());
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsTimedOut);
    EXPECT_EQ(Peer.Connections(), 2);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].Text, NoAnswerText);
    EXPECT_EQ(Boxes.Calls()[0].Caption, ErrorCaption);

    // The client is usable at once: a stale notice of the cancelled
    // request must not end the next one.
    Peer.AddConnection(Answer("200 OK", Soap(TitleItem("T", "A", "L"))));
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    EXPECT_EQ(Boxes.Count(), 1u);
}

// Bodies that never end, sent as fast as the client reads them. The chunks
// carry one body byte each behind a long extension, so the reply cap is never
// reached and only the deadline can end the wait: each attempt times out, the
// next one goes out once, and the search gives up with the time-out.
TEST_F(LyricsClientTest, EndlessFastBodyEndsAtTheDeadline) {
    LyricsSetTimeout(1000);
    LyricsSetRetries(1);
    const std::string chunk = "1;x=" + std::string(8000, 'e') + "\r\nx\r\n";
    for (int attempt = 0; attempt < 2; ++attempt)
        Peer.AddConnection({HttpTestPeer::Read(),
                            HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
                            HttpTestPeer::Endless(chunk)});
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsTimedOut);
    // Two attempts of a second each; the peer would go on for 20 s a connection.
    EXPECT_LT(::GetTickCount64() - start, 5000u);
    ASSERT_TRUE(Peer.WaitFinished(10000));
    EXPECT_TRUE(Peer.FloodStopped());  // the client closed the connection
    EXPECT_EQ(Peer.Connections(), 2);
    EXPECT_EQ(Peer.Requests().size(), 2u);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].Text, NoAnswerText);
    ExpectTheNextSearchReadsItsOwnAnswer("after");
}

// An HTTP/1.0 body that never ends: the reply cap ends the wait long before
// the time-out, as a bad answer, without another attempt.
TEST_F(LyricsClientTest, EndlessFastBodyEndsAtTheReplyCap) {
    LyricsSetTimeout(15000);
    LyricsSetRetries(1);
    Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.0 200 OK\r\n\r\n"),
                        HttpTestPeer::Endless(std::string(64 * 1024, 'x'))});
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsBadStatus);
    EXPECT_LT(::GetTickCount64() - start, 15000u);
    ASSERT_TRUE(Peer.WaitFinished(10000));
    EXPECT_TRUE(Peer.FloodStopped());
    EXPECT_EQ(Peer.Connections(), 1);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].Text, BadAnswerText);
    ExpectTheNextSearchReadsItsOwnAnswer("after");
}

// The request is HTTP/1.0 without keep-alive: a reply that says keep-alive,
// followed by a second reply nobody asked for, must not answer the next
// search.
TEST_F(LyricsClientTest, UnaskedReplyAfterAKeepAliveReplyNeverAnswersTheNextSearch) {
    LyricsSetRetries(0);
    const std::string first = Soap(TitleItem("first", "A", "L1"));
    const std::string keep = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size()) +
                             "\r\nConnection: keep-alive\r\n\r\n" + first;
    const std::string second = HttpReply("200 OK", Soap(TitleItem("second", "A", "L2")));
    // Were the connection kept, the next search's request would come here,
    // and the unasked reply before its answer would be read as that answer.
    Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(keep + HttpReply("200 OK", Soap(TitleItem("stale", "S", "L0")))),
                        HttpTestPeer::Read(), HttpTestPeer::Reply(second), HttpTestPeer::Hangup()});
    Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(second), HttpTestPeer::Hangup()});
    ASSERT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    EXPECT_STREQ(LyricsGetLyric(0), L"L1");
    ASSERT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    EXPECT_STREQ(LyricsGetLyric(0), L"L2");
    ASSERT_TRUE(Peer.WaitFinished(10000));
    EXPECT_EQ(Peer.Connections(), 2);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(LyricsClientTest, ALateAnswerOnTheSecondAttemptCounts) {
    LyricsSetTimeout(1000);
    LyricsSetRetries(2);
    Peer.AddConnection(Silence());
    Peer.AddConnection(Answer("200 OK", Soap(TitleItem("T", "A", "L"))));
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    EXPECT_EQ(Peer.Connections(), 2);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(LyricsClientTest, BackToBackRequestsNeverHang) {
    for (int i = 0; i < 6; ++i) {
        if (i % 3 == 2)
            Peer.AddConnection(Answer("503 Busy", ""));
        else
            Peer.AddConnection(Answer("200 OK", Soap(TitleItem("T" + std::to_string(i), "A", "L"))));
    }
    for (int i = 0; i < 6; ++i) {
        const LyricsResult r = (i % 2) ? LyricsSearchByTitle(L"a", L"b") : LyricsSearchByTitle(L"", L"c");
        EXPECT_EQ(r, i % 3 == 2 ? LyricsBadStatus : 1) << i;
    }
}

// Handlers that run while a search waits in the GUI thread.
LyricsResult NestedResult = 0;
bool StopFromTimer = false;

void CALLBACK NestedSearch(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (StopFromTimer)
        LyricsStop();
    else
        NestedResult = LyricsSearchByTitle(L"x", L"y");
}

TEST_F(LyricsClientTest, SearchWhileBusyReturnsBusy) {
    LyricsSetTimeout(2000);
    LyricsSetRetries(0);
    Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Pause(600),
                        HttpTestPeer::Reply(HttpReply("200 OK", Soap(TitleItem("T", "A", "L")))),
                        HttpTestPeer::Hangup()});
    NestedResult = 0;
    StopFromTimer = false;
    ::SetTimer(nullptr, 0, 100, NestedSearch);
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    EXPECT_EQ(NestedResult, LyricsBusy);
    EXPECT_EQ(Peer.Connections(), 1);
}

// A handler that reads the results every few milliseconds while a search
// waits, noting the reads that the client answered while its worker was
// putting the new reply in place (the request no longer counted as busy but
// not yet done).
int ReadsDuringUpdate = 0;
int ReadsAnswered = 0;
int ReadCalls = 0;

void CALLBACK ReadResults(HWND, UINT, UINT_PTR, DWORD) {
    ++ReadCalls;
    TLyricsSearch* client = LyricsSearchClient();
    if (!client) return;
    const bool updating = client->BusyCount == 0 && !client->Done;
    const wchar_t* lyric = LyricsGetLyric(0);
    if (lyric) ++ReadsAnswered;
    if (updating && lyric) ++ReadsDuringUpdate;
}

// The worker replaces the reply and the result items while the GUI thread
// waits; a handler running meanwhile must not read them.
TEST_F(LyricsClientTest, ResultsAreNotReadableWhileASearchWaits) {
    LyricsSetTimeout(15000);
    const std::string big(4 * 1024 * 1024, 'x');
    Peer.AddConnection(Answer("200 OK", Soap(TitleItem("Old", "A", big))));
    Peer.AddConnection(Answer("200 OK", Soap(TitleItem("New", "B", big + "y"))));
    ASSERT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    ReadsDuringUpdate = ReadsAnswered = ReadCalls = 0;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 1, ReadResults);
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    ::KillTimer(nullptr, timer);
    EXPECT_GT(ReadCalls, 0);  // the reads did run while the search waited
    EXPECT_EQ(ReadsDuringUpdate, 0);
    EXPECT_EQ(ReadsAnswered, 0);
    // Readable again once the search returned.
    ASSERT_NE(LyricsGetLyric(0), nullptr);
    EXPECT_EQ(std::wstring(LyricsGetLyric(0)).back(), L'y');
}

void CALLBACK PostRawRequest(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    ::PostThreadMessageW(LyricsSearchClient()->ThreadId, WM_LYRICS_REQUEST, 0, 0);
}

// A request message that reaches the worker while it runs a request is
// served after it, not dropped.
TEST_F(LyricsClientTest, RequestMetInsideARequestIsKept) {
    LyricsSetTimeout(5000);
    Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Pause(500),
                        HttpTestPeer::Reply(HttpReply("200 OK", Soap(TitleItem("T", "A", "L")))),
                        HttpTestPeer::Hangup()});
    // The kept request is answered late enough that the search in the GUI
    // thread has read its own status before this one replaces it.
    Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Pause(500),
                        HttpTestPeer::Reply(HttpReply("200 OK", Soap(""))), HttpTestPeer::Hangup()});
    ::SetTimer(nullptr, 0, 100, PostRawRequest);
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), 1);
    ASSERT_TRUE(Peer.WaitFinished(10000));
    EXPECT_EQ(Peer.Requests().size(), 2u);
    TLyricsSearch* client = LyricsSearchClient();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return client->BusyCount == 0 && client->Done; }, 10000));
    EXPECT_EQ(LyricsGetResult(), 0);
}

TEST_F(LyricsClientTest, StopWhileWaitingEndsTheSearch) {
    // Without the stop the search would end in a time-out (-2).
    LyricsSetTimeout(15000);
    LyricsSetRetries(0);
    Peer.AddConnection(Silence());
    StopFromTimer = true;
    ::SetTimer(nullptr, 0, 300, NestedSearch);
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsNotStarted);
    EXPECT_EQ(LyricsSearchClient(), nullptr);
    EXPECT_EQ(Boxes.Count(), 0u);
    StopFromTimer = false;
}

TEST_F(LyricsClientTest, QuitMessageMetWhileWaitingIsKept) {
    Peer.AddConnection(Answer("200 OK", Soap("")));
    ::PostQuitMessage(7);
    EXPECT_EQ(LyricsSearchByTitle(L"a", L"b"), 0);
    MSG msg;
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}


// Many searches back to back against a peer that behaves differently each
// time (whole, split and chunked answers, keep-alive, bad statuses, resets,
// cut replies, stalls past the time-out), with restarts in between: each
// search ends with the status its peer calls for, one message per failure,
// and nothing hangs. The sequence is fixed by the seed.
TEST_F(LyricsClientTest, ManySearchesAgainstAMixedPeer) {
    enum TBehaviour { bOk, bSplit, bChunked, bUntilClose, bKeepAlivePair, bServerError, bReset, bCutBody,
                      bCutHeader, bBadStatus, bStall, bRefused, bRestart, bCount };
    const int weights[bCount] = {6, 4, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
    unsigned seed = 20240611;
    const auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const auto pick = [&] {
        int total = 0;
        for (int w : weights) total += w;
        int r = static_cast<int>(next(static_cast<unsigned>(total)));
        for (int b = 0; b < bCount; ++b) {
            if (r < weights[b]) return static_cast<TBehaviour>(b);
            r -= weights[b];
        }
        return bOk;
    };
    const std::string korean = "\xEB\xB4\x84\xEB\x82\xA0";  // two Hangul syllables, split by small pieces
    const auto items = [&](int count, int round) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += TitleItem(korean + std::to_string(round) + "-" + std::to_string(i), "A", "L" + std::to_string(i));
        return Soap(s);
    };
    // The shortest time-out for the stalls, a roomy one for everything that
    // answers (a loaded machine must not turn an answer into a time-out).
    const auto setUp = [] {
        LyricsSetRetries(0);
        LyricsSetTimeout(10000);
    };
    setUp();
    size_t boxes = 0;
    int stalls = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TBehaviour b = pick();
        if (b == bStall && stalls >= 6) b = bOk;
        LyricsSetTimeout(b == bStall ? 1000 : 10000);
        const int count = 1 + static_cast<int>(next(3));
        const std::string body = items(count, round);
        LyricsResult expected = count;
        bool failure = false;
        switch (b) {
        case bOk: Peer.AddConnection(Answer("200 OK", body)); break;
        case bSplit: {
            // Small pieces, some with a pause between them (short enough for the time-out).
            const size_t piece = 1 + next(40);
            Peer.AddConnection({HttpTestPeer::Read(),
                                HttpTestPeer::Reply(HttpReply("200 OK", body), piece, piece >= 10 ? next(2) : 0),
                                HttpTestPeer::Hangup()});
            break;
        }
        case bChunked: {
            std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            for (size_t at = 0; at < body.size();) {
                const size_t n = std::min<size_t>(body.size() - at, 1 + next(300));
                char size[32];
                std::snprintf(size, sizeof size, "%zx;ext=1\r\n", n);
                chunked += size + body.substr(at, n) + "\r\n";
                at += n;
            }
            chunked += "0\r\nX-Trailer: t\r\n\r\n";
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(chunked, 1 + next(64)), HttpTestPeer::Hangup()});
            break;
        }
        case bUntilClose:
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.0 200 OK\r\n\r\n" + body, 1 + next(500)),
                                HttpTestPeer::Hangup()});
            break;
        case bKeepAlivePair: {
            // A keep-alive reply the request did not ask for, then a reply
            // nobody asked for: the next search still reads its own.
            const std::string keep = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: keep-alive\r\n\r\n" + body;
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(keep + HttpReply("200 OK", items(3, round + 1000))),
                                HttpTestPeer::AwaitClose()});
            Peer.AddConnection(Answer("200 OK", items(1, round)));
            ASSERT_EQ(LyricsSearchByTitle(L"a", L"b"), count);
            expected = 1;
            break;
        }
        case bServerError:
            Peer.AddConnection(Answer("500 Internal Server Error", body));
            expected = LyricsBadStatus;
            failure = true;
            break;
        case bReset:
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Rst()});
            expected = LyricsConnectError;
            failure = true;
            break;
        case bCutBody: {
            const std::string reply = HttpReply("200 OK", body);
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(reply.substr(0, reply.size() - 1 - next(100))),
                                HttpTestPeer::Hangup()});
            expected = LyricsConnectError;
            failure = true;
            break;
        }
        case bCutHeader:
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 200 OK\r\nContent-Le"),
                                HttpTestPeer::Hangup()});
            expected = LyricsConnectError;
            failure = true;
            break;
        case bBadStatus:
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTTP/9 200 OK\r\n\r\n" + body),
                                HttpTestPeer::Hangup()});
            expected = LyricsConnectError;
            failure = true;
            break;
        case bStall:
            ++stalls;
            // The answer comes after the client gave up, to a closed connection.
            Peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::AwaitClose(3000),
                                HttpTestPeer::Reply(HttpReply("200 OK", body)), HttpTestPeer::Hangup()});
            expected = LyricsTimedOut;
            failure = true;
            break;
        case bRefused: expected = LyricsRefused; break;
        case bRestart:
            LyricsStop();
            ASSERT_EQ(LyricsSearchByTitle(L"a", L"b"), LyricsNotStarted);
            ASSERT_TRUE(LyricsStart());
            setUp();
            Peer.AddConnection(Answer("200 OK", body));
            break;
        case bCount: break;
        }
        const LyricsResult result = b == bRefused ? LyricsSearchByTitle(L"a", L"") : LyricsSearchByTitle(L"a", L"b");
        ASSERT_EQ(result, expected) << "behaviour " << b;
        if (failure) ++boxes;
        ASSERT_EQ(Boxes.Count(), boxes) << "behaviour " << b;
        if (result > 0) {
            TLyricsInfo info;
            LyricsGetInfo(info, result - 1);
            ASSERT_NE(info.Title, nullptr);
            const std::string title = korean + std::to_string(round) + "-" + std::to_string(result - 1);
            EXPECT_EQ(std::wstring(info.Title), Utf8ToWide(title));
            const wchar_t* lyric = LyricsGetLyric(result - 1);
            ASSERT_NE(lyric, nullptr);
            EXPECT_EQ(std::wstring(lyric), L"L" + std::to_wstring(result - 1));
        }
    }
    EXPECT_TRUE(Peer.WaitFinished(10000));
}

} // namespace
} // namespace qv
