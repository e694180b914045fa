// The lines of an HTTP request header, in their fixed order, from the
// client's settings. A pure function: the client passes its values in and
// writes the lines out itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct THttpRequestHeadValues {
    std::wstring Method;           // "GET", "POST", "PUT", "HEAD" or "CONNECT"
    std::wstring Version;          // "1.0" or "1.1"
    std::wstring Path;
    std::wstring TargetHost, TargetPort;
    std::wstring Sender, Accept, Reference, Connection, AcceptLanguage;
    std::wstring AcceptEncoding;   // the content-coding handler's text
    bool IsHead = false;           // the request is a HEAD (no Accept-Encoding)
    bool HasBody = false;          // POST or PUT
    std::wstring ContentTypePost;
    std::wstring Agent;
    bool NoCache = false;
    std::wstring ProxyConnection;
    int64_t ContentLength = 0;     // body bytes of a POST or PUT
    double ModifiedSince = 0;      // days since 1899-12-30; 0: no line
    std::wstring ServerAuthorization;  // complete lines, or empty
    std::wstring ProxyAuthorization;
    std::wstring Cookie;
    std::wstring ContentRangeBegin, ContentRangeEnd;
};

std::vector<std::wstring> BuildHttpRequestLines(const THttpRequestHeadValues& v);

// "Mon, 02 Jan 2006 15:04:05" for a date value (days since 1899-12-30),
// with no time-zone conversion.
std::wstring HttpDateText(double dateTime);

} // namespace qv
