// The request header lines and their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/HttpRequestHead.h"

using namespace qv;

TEST(HttpRequestHead, LyricsPostLines) {
    THttpRequestHeadValues v;
    v.Method = L"POST";
    v.Version = L"1.0";
    v.Path = L"/lyricswebservice/service1.asmx";
    v.TargetHost = L"lyrics.example";
    v.TargetPort = L"80";
    v.Accept = L"image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    v.HasBody = true;
    v.ContentTypePost = L"application/soap+xml; charset=utf-8";
    v.Agent = L"gSOAP/2.7";
    v.ContentLength = 512;
    EXPECT_EQ(BuildHttpRequestLines(v), (std::vector<std::wstring>{
                                            L"POST /lyricswebservice/service1.asmx HTTP/1.0",
                                            L"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                            L"Content-Type: application/soap+xml; charset=utf-8",
                                            L"User-Agent: gSOAP/2.7",
                                            L"Host: lyrics.example",
                                            L"Content-Length: 512",
                                        }));
}

TEST(HttpRequestHead, EveryLineInItsPlace) {
    THttpRequestHeadValues v;
    v.Method = L"GET";
    v.Version = L"1.1";
    v.Path = L"/a?b";
    v.TargetHost = L"h";
    v.TargetPort = L"8080";
    v.Sender = L"me@h";
    v.Accept = L"*/*";
    v.Reference = L"http://r/";
    v.Connection = L"keep-alive";
    v.AcceptLanguage = L"ko";
    v.AcceptEncoding = L"identity";
    v.ContentTypePost = L"text/plain";  // GET: not sent
    v.Agent = L"A";
    v.NoCache = true;
    v.ProxyConnection = L"Keep-Alive";
    v.ModifiedSince = 38719.5;  // 2006-01-02 12:00
    v.Cookie = L"k=v";
    v.ContentRangeBegin = L"100";
    EXPECT_EQ(BuildHttpRequestLines(v), (std::vector<std::wstring>{
                                            L"GET /a?b HTTP/1.1",
                                            L"From: me@h",
                                            L"Accept: */*",
                                            L"Referer: http://r/",
                                            L"Connection: keep-alive",
                                            L"Accept-Language: ko",
                                            L"Accept-Encoding: identity",
                                            L"User-Agent: A",
                                            L"Host: h:8080",
                                            L"Pragma: no-cache",
                                            L"Proxy-Connection: Keep-Alive",
                                            L"If-Modified-Since: Mon, 02 Jan 2006 12:00:00 GMT",
                                            L"Cookie: k=v",
                                            L"Range: bytes=100-",
                                        }));
    v.Method = L"HEAD";
    v.IsHead = true;
    const auto head = BuildHttpRequestLines(v);
    EXPECT_EQ(std::count(head.begin(), head.end(), L"Accept-Encoding: identity"), 0);

    v.Method = L"CONNECT";
    EXPECT_EQ(BuildHttpRequestLines(v), (std::vector<std::wstring>{
                                            L"CONNECT h:8080 HTTP/1.1",
                                            L"User-Agent: A",
                                            L"Host: h:8080",
                                            L"Pragma: no-cache",
                                            L"Proxy-Connection: Keep-Alive",
                                            L"Content-Length: 0",
                                            L"If-Modified-Since: Mon, 02 Jan 2006 12:00:00 GMT",
                                            L"Cookie: k=v",
                                            L"Range: bytes=100-",
                                        }));
}

TEST(HttpRequestHead, DateText) {
    EXPECT_EQ(HttpDateText(2), L"Mon, 01 Jan 1900 00:00:00");
    EXPECT_EQ(HttpDateText(36526.75), L"Sat, 01 Jan 2000 18:00:00");
    EXPECT_EQ(HttpDateText(45351 + 13.0 / 24 + 5.0 / 1440 + 9.0 / 86400), L"Thu, 29 Feb 2024 13:05:09");
}
