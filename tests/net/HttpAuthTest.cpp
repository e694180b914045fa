// HTTP authentication of THttpCli against real peers: apache2 asking 401
// with Basic and Digest, squid asking 407 with Basic and Digest (both run
// by tests/support/auth_peers.py with their own configuration in a temp
// folder), and a scripted NTLM server with a fixed challenge.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <sstream>
#include <string>
#include <thread>

#include "base/Streams.h"
#include "base/TextConv.h"
#include "net/TarnwickZylHttpProt.h"
#include "net/TarnwickZylMimeUtils.h"
#include "tests/support/HttpTestPeer.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using qvtest::HttpTestPeer;

namespace {

const wchar_t User[] = L"alice";
const wchar_t GoodPassword[] = L"wonder land";
const char Doc[] = "the protected document\n";

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// apache or squid on a port of its own, up while the object lives.
class AuthPeer : public qvtest::SupportServer {
public:
    explicit AuthPeer(const std::string& kind) : SupportServer("auth_peers.py", kind) {}
    std::wstring Url(const std::wstring& path) const { return L"http://127.0.0.1:" + std::to_wstring(Port()) + path; }
    // apache's access log: one "request-line status" per request.
    std::vector<std::string> Requests() const {
        std::istringstream in(qvtest::ReadFileBytes(File(L"access.log")));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

struct Outcome {
    int Done = 0;
    WORD ErrCode = 0xFFFF;
    int StatusCode = -1;
    std::string Body;
    std::vector<std::wstring> Auths;  // OnBeforeAuth calls: scheme word and whether proxy
};

// Runs the requests on a client of a worker thread, as the lyrics worker
// does; each one until OnRequestDone (then a little longer, so that a
// second OnRequestDone would show).
std::vector<Outcome> RunRequests(const std::function<void(THttpCli&)>& configure, int requests = 1,
                         THttpRequest rq = THttpRequest::httpGET, const std::string& postBody = {}) {
    std::vector<Outcome> outs(requests);
    std::thread worker([&] {
        THttpCli cli;
        configure(cli);
        for (Outcome& out : outs) {
            TMemoryStream rcvd, post(postBody);
            cli.RcvdStream = &rcvd;
            cli.SendStream = &post;
            cli.OnRequestDone = [&](TObject*, THttpRequest, WORD err) {
                ++out.Done;
                out.ErrCode = err;
                out.StatusCode = cli.StatusCode();
            };
            cli.OnBeforeAuth = [&](TObject*, THttpAuthType type, bool proxy, const std::wstring& hdr, bool&) {
                out.Auths.push_back(hdr.substr(0, hdr.find(L' ')) + (proxy ? L" proxy" : L""));
            };
            try {
                cli.DoRequestAsync(rq);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            qvtest::PumpUntil([&] { return out.Done > 0; }, 20000);
            qvtest::PumpMessages(200);
            out.Body = rcvd.Data();
        }
    });
    worker.join();
    return outs;
}

void ExpectDone(const Outcome& o, int status, const std::string& what) {
    EXPECT_EQ(o.Done, 1) << what;
    EXPECT_EQ(o.ErrCode, 0) << what;
    EXPECT_EQ(o.StatusCode, status) << what;
    if (status == 200) {
        EXPECT_EQ(o.Body, Doc) << what;
    }
}

} // namespace

TEST(HttpAuth, BasicAndDigestAgainstApache) {
    AuthPeer apache("apache");
    ASSERT_TRUE(apache.Ready()) << apache.Log();
    const struct {
        const wchar_t* path;
        const wchar_t* password;
        int status;
    } cases[] = {
        {L"/basic/doc.txt", GoodPassword, 200},
        {L"/basic/doc.txt", L"wrong", 401},
        {L"/digest/doc.txt", GoodPassword, 200},
        {L"/digest/doc.txt", L"wrong", 401},
    };
    for (const auto& c : cases) {
        const size_t before = apache.Requests().size();
        const Outcome o = RunRequests([&](THttpCli& cli) {
            cli.URL = apache.Url(c.path);
            cli.Username = User;
            cli.Password = c.password;
        })[0];
        const std::string what = WideToAnsi(c.path) + " " + WideToAnsi(c.password);
        ExpectDone(o, c.status, what);
        // The 401 round, and for wrong credentials the refusal that ends it.
        ASSERT_EQ(o.Auths.size(), c.status == 200 ? 1u : 2u) << what;
        EXPECT_EQ(o.Auths[0], c.path[1] == L'b' ? L"Basic" : L"Digest");
        // The challenge, then the answer (refused or not): two requests.
        EXPECT_EQ(apache.Requests().size() - before, 2u) << what;
    }
    // Credentials in the URL serve as well; without any, the 401 is the end.
    ExpectDone(RunRequests([&](THttpCli& cli) { cli.URL = L"http://alice:wonder land@" + apache.Url(L"/digest/doc.txt").substr(7); })[0],
               200, "user in URL");
    const Outcome none = RunRequests([&](THttpCli& cli) { cli.URL = apache.Url(L"/basic/doc.txt"); })[0];
    ExpectDone(none, 401, "no credentials");
    EXPECT_TRUE(none.Auths.empty());
}

TEST(HttpAuth, CredentialsGoFirstWhenTheSchemeIsNamed) {
    AuthPeer apache("apache");
    ASSERT_TRUE(apache.Ready()) << apache.Log();
    // Basic named: the first request carries the credentials.
    size_t before = apache.Requests().size();
    Outcome o = RunRequests([&](THttpCli& cli) {
        cli.URL = apache.Url(L"/basic/doc.txt");
        cli.Username = User;
        cli.Password = GoodPassword;
        cli.ServerAuth = THttpAuthType::httpAuthBasic;
    })[0];
    ExpectDone(o, 200, "basic first");
    EXPECT_TRUE(o.Auths.empty());
    EXPECT_EQ(apache.Requests().size() - before, 1u);
    // Digest named: the first request takes its round; the next ones answer
    // the known challenge at once.
    before = apache.Requests().size();
    const std::vector<Outcome> two = RunRequests(
        [&](THttpCli& cli) {
            cli.URL = apache.Url(L"/digest/doc.txt");
            cli.Username = User;
            cli.Password = GoodPassword;
            cli.ServerAuth = THttpAuthType::httpAuthDigest;
        },
        2);
    ExpectDone(two[0], 200, "digest round");
    ExpectDone(two[1], 200, "digest first");
    EXPECT_TRUE(two[1].Auths.empty());
    EXPECT_EQ(apache.Requests().size() - before, 3u);
}

TEST(HttpAuth, BasicAndDigestThroughSquid) {
    for (const std::string scheme : {"basic", "digest"}) {
        AuthPeer squid("squid-" + scheme);
        ASSERT_TRUE(squid.Ready()) << squid.Log();
        for (const wchar_t* password : {GoodPassword, L"wrong"}) {
            const bool good = password == GoodPassword;
            HttpTestPeer server;
            if (good)
                server.AddConnection({HttpTestPeer::Read(),
                                      HttpTestPeer::Reply(std::string("HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\n") + Doc),
                                      HttpTestPeer::AwaitClose()});
            const Outcome o = RunRequests([&](THttpCli& cli) {
                cli.URL = W(server.Url("/doc.txt"));
                cli.Proxy = L"127.0.0.1";
                cli.ProxyPort = std::to_wstring(squid.Port());
                cli.ProxyUsername = User;
                cli.ProxyPassword = password;
            })[0];
            const std::string what = scheme + (good ? " good" : " wrong");
            ExpectDone(o, good ? 200 : 407, what);
            ASSERT_EQ(o.Auths.size(), good ? 1u : 2u) << what;
            EXPECT_EQ(o.Auths[0], scheme == "basic" ? L"Basic proxy" : L"Digest proxy") << what;
            if (good) {
                ASSERT_EQ(server.Requests().size(), 1u) << what;
                EXPECT_EQ(server.Requests()[0].find("Proxy-Authorization"), std::string::npos);  // not passed on
            } else {
                EXPECT_TRUE(server.Requests().empty()) << what;
            }
        }
    }
}

namespace {

// A message 2 with the challenge 0123456789abcdef and a target name.
std::string NtlmChallengeReply(const char* connection) {
    std::string m("NTLMSSP\0\2\0\0\0", 12);
    m += std::string("\x06\x00\x06\x00\x30\x00\x00\x00", 8);   // target name at 48
    m += std::string("\x01\x02\x81\x00", 4);                   // flags: Unicode, NTLM
    m += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);   // the challenge
    m += std::string(8, '\0');
    m += std::string("\x00\x00\x00\x00\x36\x00\x00\x00", 8);   // no target information
    m += std::string("D\0O\0M\0", 6);
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " + Base64Encode(m) + "\r\n" + connection +
           "Content-Length: 0\r\n\r\n";
}

// The Base64 message of the request's "Authorization: NTLM " line.
std::string NtlmMessageOf(const std::string& request) {
    const size_t p = request.find("Authorization: NTLM ");
    if (p == std::string::npos) return {};
    const size_t start = p + 20, end = request.find("\r\n", start);
    std::string bytes;
    Base64DecodeBytes(request.substr(start, end - start), bytes);
    return bytes;
}

std::string Hex(const std::string& b) {
    static const char H[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) out += {H[c >> 4], H[c & 15]};
    return out;
}

// The NT response of a message 3 (its security buffer at offset 20).
std::string NtResponseOf(const std::string& m3) {
    if (m3.size() < 64) return {};
    const size_t len = static_cast<uint8_t>(m3[20]) | (static_cast<uint8_t>(m3[21]) << 8);
    const size_t off = static_cast<uint8_t>(m3[24]) | (static_cast<uint8_t>(m3[25]) << 8);
    return off + len <= m3.size() ? m3.substr(off, len) : std::string();
}

const char Ntlm401[] = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nWWW-Authenticate: NTLM\r\n"
                       "Content-Length: 0\r\n\r\n";

} // namespace

TEST(HttpAuth, NtlmThreeMessagesOnOneConnection) {
    // The same exchange with a server (401) and with a proxy (407).
    for (const bool proxy : {false, true}) {
        const std::string what = proxy ? "proxy" : "server";
        std::string first = Ntlm401, second = NtlmChallengeReply("");
        if (proxy) {
            for (std::string* r : {&first, &second}) {
                r->replace(r->find("401 Unauthorized"), 16, "407 Proxy Authentication Required");
                for (size_t p; (p = r->find("WWW-Authenticate")) != std::string::npos;) r->replace(p, 16, "Proxy-Authenticate");
            }
        }
        HttpTestPeer peer;
        const std::string ok = std::string("HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\n") + Doc;
        peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(first), HttpTestPeer::Read(),
                            HttpTestPeer::Reply(second), HttpTestPeer::Read(), HttpTestPeer::Reply(ok),
                            HttpTestPeer::AwaitClose()});
        const Outcome o = RunRequests([&](THttpCli& cli) {
            cli.SetRequestVer(L"1.1");
            if (proxy) {
                cli.URL = L"http://lyrics.example/doc.txt";
                cli.Proxy = L"127.0.0.1";
                cli.ProxyPort = std::to_wstring(peer.Port());
                cli.ProxyUsername = L"user";
                cli.ProxyPassword = L"Password";
            } else {
                cli.URL = W(peer.Url("/doc.txt"));
                cli.Username = L"user";
                cli.Password = L"Password";
            }
        })[0];
        ExpectDone(o, 200, what);
        EXPECT_EQ(peer.Connections(), 1) << what;  // the session is kept
        const std::vector<std::string> rq = peer.Requests();
        ASSERT_EQ(rq.size(), 3u) << what;
        EXPECT_EQ(rq[0].find("Authorization"), std::string::npos);
        // NTLM is chosen over Basic: the challenges are walked from the last.
        ASSERT_EQ(o.Auths.size(), 2u) << what;
        EXPECT_EQ(o.Auths[0], proxy ? L"NTLM proxy" : L"NTLM");
        const char* line = proxy ? "\r\nProxy-Authorization: NTLM " : "\r\nAuthorization: NTLM ";
        EXPECT_NE(rq[1].find(line), std::string::npos) << what;
        EXPECT_EQ(Hex(NtlmMessageOf(rq[1])), "4e544c4d53535000" "01000000" "07820000" "0000000000000000" "0000000000000000");
        const std::string m3 = NtlmMessageOf(rq[2]);
        ASSERT_GE(m3.size(), 64u) << what;
        EXPECT_EQ(m3[8], 3);
        EXPECT_EQ(Hex(NtResponseOf(m3)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94") << what;
        EXPECT_NE(m3.find(std::string("u\0s\0e\0r\0", 8)), std::string::npos);
    }
}

TEST(HttpAuth, NtlmNamedFirstPostsTheBodyOnlyWithMessage3) {
    HttpTestPeer peer;
    const std::string ok = std::string("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 23\r\n\r\n") + Doc;
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(NtlmChallengeReply("Connection: keep-alive\r\n")),
                        HttpTestPeer::Read(), HttpTestPeer::Reply(ok), HttpTestPeer::AwaitClose()});
    const Outcome o = RunRequests(
        [&](THttpCli& cli) {
            cli.URL = W(peer.Url("/post"));
            cli.Username = L"user";
            cli.Password = L"Password";
            cli.ServerAuth = THttpAuthType::httpAuthNtlm;
        },
        1, THttpRequest::httpPOST, "a=1&b=2")[0];
    ExpectDone(o, 200, "ntlm first");
    EXPECT_EQ(peer.Connections(), 1);
    const std::vector<std::string> rq = peer.Requests();
    ASSERT_EQ(rq.size(), 2u);
    EXPECT_NE(rq[0].find("Connection: Keep-alive\r\n"), std::string::npos);  // HTTP/1.0 asks to keep it
    EXPECT_NE(rq[0].find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(rq[0].substr(rq[0].size() - 4), "\r\n\r\n");
    EXPECT_EQ(NtlmMessageOf(rq[0]).substr(8, 1), "\x01");
    EXPECT_NE(rq[1].find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_EQ(rq[1].substr(rq[1].size() - 7), "a=1&b=2");
    EXPECT_EQ(Hex(NtResponseOf(NtlmMessageOf(rq[1]))), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

TEST(HttpAuth, NtlmRefusalsEndTheRequestOnce) {
    // Message 3 refused, and a message 2 whose target name lies beyond its end.
    std::string bad = NtlmChallengeReply("");
    const size_t p = bad.find("NTLM ") + 5;
    std::string m;
    Base64DecodeBytes(bad.substr(p, bad.find("\r\n", p) - p), m);
    m[12] = '\x7f';
    bad = bad.substr(0, p) + Base64Encode(m) + bad.substr(bad.find("\r\n", p));
    for (const std::string& second : {NtlmChallengeReply(""), bad}) {
        const bool refused = second != bad;
        HttpTestPeer peer;
        HttpTestPeer::Script script = {HttpTestPeer::Read(), HttpTestPeer::Reply(Ntlm401), HttpTestPeer::Read(),
                                       HttpTestPeer::Reply(second)};
        if (refused) script.insert(script.end(), {HttpTestPeer::Read(), HttpTestPeer::Reply(Ntlm401)});
        script.push_back(HttpTestPeer::AwaitClose());
        peer.AddConnection(script);
        const Outcome o = RunRequests([&](THttpCli& cli) {
            cli.URL = W(peer.Url("/doc.txt"));
            cli.SetRequestVer(L"1.1");
            cli.Username = L"user";
            cli.Password = L"bad";
        })[0];
        ExpectDone(o, 401, refused ? "refused" : "bad message 2");
        EXPECT_EQ(peer.Requests().size(), refused ? 3u : 2u);
    }
}

namespace {

std::string ProxyDigest407(const std::string& nonce, bool stale) {
    return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"" + nonce +
           "\", qop=\"auth\"" + (stale ? ", stale=\"true\"" : "") + "\r\nContent-Length: 0\r\n\r\n";
}

// The value of a Digest field in a request's Proxy-Authorization line.
std::string DigestField(const std::string& request, const std::string& name) {
    const size_t line = request.find("\r\nProxy-Authorization: Digest ");
    if (line == std::string::npos) return {};
    const size_t end = request.find("\r\n", line + 2);
    const std::string field = " " + name + "=";
    size_t p = request.find(field, line);
    if (p == std::string::npos || p > end) p = request.find("," + name + "=", line);
    if (p == std::string::npos || p > end) return {};
    p += field.size();
    if (request[p] == '"') ++p;
    return request.substr(p, request.find_first_of("\",\r", p) - p);
}

} // namespace

TEST(HttpAuth, ProxyDigestCountStartsOverForANewNonce) {
    // The proxy's first nonce, then on the kept connection a stale one with a
    // new nonce: the count starts over for the new nonce.
    HttpTestPeer proxy;
    const std::string ok = std::string("HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\n") + Doc;
    proxy.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply(ProxyDigest407("first", false)),
                         HttpTestPeer::Read(), HttpTestPeer::Reply(ok),
                         HttpTestPeer::Read(), HttpTestPeer::Reply(ProxyDigest407("second", true)),
                         HttpTestPeer::Read(), HttpTestPeer::Reply(ok), HttpTestPeer::AwaitClose()});
    const std::vector<Outcome> outs = RunRequests(
        [&](THttpCli& cli) {
            cli.SetRequestVer(L"1.1");
            cli.URL = L"http://lyrics.example/doc.txt";
            cli.Proxy = L"127.0.0.1";
            cli.ProxyPort = std::to_wstring(proxy.Port());
            cli.ProxyUsername = User;
            cli.ProxyPassword = GoodPassword;
        },
        2);
    ExpectDone(outs[0], 200, "first request");
    ExpectDone(outs[1], 200, "second request");
    const std::vector<std::string> rq = proxy.Requests();
    ASSERT_EQ(rq.size(), 4u);
    // Each request's nonce and count; the second request goes out without
    // credentials on the connection the proxy already accepted.
    const std::pair<const char*, const char*> expected[] = {
        {"", ""}, {"first", "00000001"}, {"", ""}, {"second", "00000001"}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(DigestField(rq[i], "nonce"), expected[i].first) << "request " << i;
        EXPECT_EQ(DigestField(rq[i], "nc"), expected[i].second) << "request " << i;
    }
}

TEST(HttpAuth, SyncRequestWaitsThroughTheRoundsAndA401WithoutChallengeEnds) {
    AuthPeer apache("apache");
    ASSERT_TRUE(apache.Ready()) << apache.Log();
    int status = 0;
    std::string body;
    std::thread worker([&] {
        TMemoryStream rcvd;
        THttpCli cli;
        cli.RcvdStream = &rcvd;
        cli.URL = apache.Url(L"/digest/doc.txt");
        cli.Username = User;
        cli.Password = GoodPassword;
        try {
            cli.DoRequestSync(THttpRequest::httpGET);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        status = cli.StatusCode();
        body = rcvd.Data();
    });
    worker.join();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, Doc);

    HttpTestPeer peer;
    peer.AddConnection({HttpTestPeer::Read(), HttpTestPeer::Reply("HTTP/1.1 401 No\r\nContent-Length: 2\r\n\r\nno"),
                        HttpTestPeer::AwaitClose()});
    const Outcome o = RunRequests([&](THttpCli& cli) {
        cli.URL = W(peer.Url("/x"));
        cli.Username = User;
        cli.Password = GoodPassword;
    })[0];
    EXPECT_EQ(o.Done, 1);
    EXPECT_EQ(o.StatusCode, 401);
    EXPECT_EQ(o.Body, "no");
}
