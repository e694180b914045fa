// A title search posted to the local lyrics service through real SOCKS
// proxies started on 127.0.0.1 (dante for SOCKS 4 and 5, microsocks for
// SOCKS 5 with and without user and password) and through a scripted SOCKS 4A
// relay: each returns the same items as the search without a proxy.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Streams.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "net/TarnwickZylHttpProt.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

struct SearchOutcome {
    int Done = 0;
    WORD ErrCode = 0xFFFF;
    int StatusCode = 0;
    std::vector<std::string> Items;  // "artist|title" per item
    std::vector<int> SocksErrors;
};

using ProxySetting = std::function<void(THttpCli&)>;

// A SOCKS 4A proxy of our own: takes the request, checks that it carries
// 0.0.0.1 and the destination's name, connects there and relays both ways.
void Socks4ARelay(qvtest::PeerConnection& conn) {
    std::string request = conn.Receive(8);
    int nulls = 0;
    while (nulls < 2) {
        const std::string b = conn.Receive(1);
        if (b.empty()) return;
        request += b;
        if (b[0] == '\0') ++nulls;
    }
    if (request.size() < 10 || request.compare(0, 2, "\4\1") != 0 || request.compare(4, 4, std::string("\0\0\0\1", 4)) != 0)
        return;
    const size_t userEnd = request.find('\0', 8);
    const std::string host = request.substr(userEnd + 1, request.size() - userEnd - 2);
    const uint16_t port = static_cast<uint16_t>(static_cast<uint8_t>(request[2]) << 8 | static_cast<uint8_t>(request[3]));
    SOCKET out = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = ::htons(port);
    sin.sin_addr.s_addr = ::inet_addr(host.c_str());
    if (::connect(out, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        conn.Send(std::string("\0\x5B\0\0\0\0\0\0", 8));
        ::closesocket(out);
        return;
    }
    conn.Send(std::string("\0\x5A", 2) + request.substr(2, 6));
    const SOCKET in = static_cast<SOCKET>(conn.Socket());
    char buffer[8192];
    for (bool open = true; open;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(in, &readable);
        FD_SET(out, &readable);
        timeval tv{10, 0};
        if (::select(0, &readable, nullptr, nullptr, &tv) <= 0) break;
        for (SOCKET from : {in, out}) {
            if (!FD_ISSET(from, &readable)) continue;
            const int n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0 || ::send(from == in ? out : in, buffer, n, 0) != n) open = false;
        }
    }
    ::closesocket(out);
}

class SocksProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string script =
            qvtest::HostPath(qvtest::SourceDir() + L"\\tools\\lyrics_service\\lyrics_service.py");
        const std::string service = "/usr/bin/python3 '" + script + "' --db '" +
                                    qvtest::HostPath(Dir.File(L"lyrics.sqlite3")) + "' ";
        std::string out;
        ASSERT_EQ(qvtest::RunHostCommand(service + "load-demo", &out), 0) << out;
        const std::wstring ready = Dir.File(L"port");
        Server = std::make_unique<qvtest::HostProcess>(
            service + "serve --host 127.0.0.1 --port 0 --quiet --ready-file '" + qvtest::HostPath(ready) + "'",
            ready);
        ASSERT_TRUE(Server->Ready()) << Server->Log();
        ServicePort = Server->Port();
        ASSERT_GT(ServicePort, 0);
    }

    // Posts the title search as the lyrics client does, on a worker thread
    // with its own message loop.
    SearchOutcome Search(const ProxySetting& proxy, const std::wstring& servicePort = L"") const {
        SearchOutcome o;
        std::thread worker([&] {
            TMemoryStream send(BuildResembleLyricRequest(L"Morning Light", L"Quenvarel Demo"));
            TMemoryStream rcvd;
            THttpCli cli;
            cli.Agent = L"gSOAP/2.7";
            cli.ContentTypePost = L"application/soap+xml; charset=utf-8";
            cli.SendStream = &send;
            cli.RcvdStream = &rcvd;
            cli.URL = L"http://127.0.0.1:" + (servicePort.empty() ? std::to_wstring(ServicePort) : servicePort) +
                      L"/lyricswebservice/service1.asmx";
            cli.OnRequestDone = [&](TObject*, THttpRequest, WORD err) {
                ++o.Done;
                o.ErrCode = err;
                o.StatusCode = cli.StatusCode();
            };
            cli.OnSocksError = [&](TObject*, int e, const std::wstring&) { o.SocksErrors.push_back(e); };
            if (proxy) proxy(cli);
            try {
                cli.PostAsync();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                return;
            }
            qvtest::PumpUntil([&] { return o.Done > 0; }, 20000);
            qvtest::PumpMessages(300);
            std::vector<TGasaBlock> items;
            ParseLyricsReply(Utf8ToWide(rcvd.Data()), false, items);
            for (const TGasaBlock& item : items) o.Items.push_back(WideToUtf8(item.Artist) + "|" + WideToUtf8(item.Title));
        });
        worker.join();
        return o;
    }

    qvtest::TempDir Dir;
    std::unique_ptr<qvtest::HostProcess> Server;
    int ServicePort = 0;
};

ProxySetting Through(uint16_t port, const wchar_t* level, const wchar_t* user = nullptr,
                     const wchar_t* password = nullptr) {
    return [=](THttpCli& cli) {
        cli.SocksServer = L"127.0.0.1";
        cli.SocksPort = std::to_wstring(port);
        cli.SocksLevel = level;
        if (user) {
            cli.SocksAuthentication = TSocksAuthentication::socksAuthenticateUsercode;
            cli.SocksUsercode = user;
            cli.SocksPassword = password;
        }
    };
}

} // namespace

TEST_F(SocksProxyTest, TitleSearchThroughEveryProxyKindFindsTheSameItems) {
    const SearchOutcome direct = Search(nullptr);
    ASSERT_EQ(direct.Done, 1);
    ASSERT_EQ(direct.ErrCode, 0);
    ASSERT_EQ(direct.Items.size(), 2u) << Server->Log();

    const qvtest::SupportServer dante("socks_peers.py", "dante");
    ASSERT_TRUE(dante.Ready()) << dante.Log();
    const qvtest::SupportServer plain("socks_peers.py", "microsocks");
    ASSERT_TRUE(plain.Ready()) << plain.Log();
    const qvtest::SupportServer withUser("socks_peers.py", "microsocks", "quen 'pa ss'");
    ASSERT_TRUE(withUser.Ready()) << withUser.Log();
    qvtest::TestPeer relay(Socks4ARelay, 1);

    struct Case {
        const char* what;
        ProxySetting proxy;
    };
    const Case cases[] = {
        {"dante SOCKS 4", Through(dante.Port(), L"4")},
        {"dante SOCKS 5", Through(dante.Port(), L"5")},
        {"microsocks SOCKS 5", Through(plain.Port(), L"5")},
        {"microsocks SOCKS 5 with user and password", Through(withUser.Port(), L"5", L"quen", L"pa ss")},
        {"scripted SOCKS 4A", Through(relay.Port(), L"4A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchOutcome o = Search(c.proxy);
        EXPECT_EQ(o.Done, 1);
        EXPECT_EQ(o.ErrCode, 0);
        EXPECT_EQ(o.StatusCode, 200);
        EXPECT_EQ(o.Items, direct.Items);
        EXPECT_TRUE(o.SocksErrors.empty());
    }
    EXPECT_TRUE(relay.WaitDone());
}

TEST_F(SocksProxyTest, WrongPasswordAndRefusedDestinationEndTheRequestOnceWithAnError) {
    const qvtest::SupportServer dante("socks_peers.py", "dante");
    ASSERT_TRUE(dante.Ready()) << dante.Log();
    const qvtest::SupportServer withUser("socks_peers.py", "microsocks", "quen secret");
    ASSERT_TRUE(withUser.Ready()) << withUser.Log();
    const qvtest::RefusedPort refused;
    // A proxy that hangs up before it answers the greeting.
    qvtest::TestPeer hangsUp([](qvtest::PeerConnection& conn) { conn.Receive(3); }, 1);

    struct Case {
        const char* what;
        ProxySetting proxy;
        std::wstring servicePort;
        int socksError;
    };
    const Case cases[] = {
        {"wrong password", Through(withUser.Port(), L"5", L"quen", L"wrong"), L"", 20015},
        {"no password offered", Through(withUser.Port(), L"5"), L"", 20003},
        {"refused destination, SOCKS 5", Through(dante.Port(), L"5"), refused.PortText(), 20008},
        {"refused destination, SOCKS 4", Through(dante.Port(), L"4"), refused.PortText(), 20016},
        {"proxy hangs up", Through(hangsUp.Port(), L"5"), L"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SearchOutcome o = Search(c.proxy, c.servicePort);
        EXPECT_EQ(o.Done, 1);
        EXPECT_NE(o.ErrCode, 0);
        EXPECT_TRUE(o.Items.empty());
        if (c.socksError > 0) {
            EXPECT_EQ(o.SocksErrors, std::vector<int>{c.socksError});
        }
    }
}

} // namespace qv
