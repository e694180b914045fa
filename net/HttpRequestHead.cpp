/*
 * Turns a filled THttpRequestHeadValues into the request line and header lines, one string per
 * line with no line ends, and formats the date of an If-Modified-Since line. A CONNECT request
 * names host:port as its target and drops the lines that only concern a resource. An optional line
 * is left out when its value is empty. HttpDateText splits a day-count date into a whole day,
 * which goes through CivilFromDays, and a time of day rounded to the second.
 */
#include "net/HttpRequestHead.h"

#include <cmath>
#include <cstdio>

namespace qv {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Worked example: z = 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so d = 1, m = 1
    // and y = 1969 + 1 = 1970, which is 1970-01-01. The year runs from March (mp 0 is month 3), so
    // January and February add one to it.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

} // namespace

std::wstring HttpDateText(double dateTime) {
    static const wchar_t* const Days[] = {L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"};
    static const wchar_t* const Months[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                            L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    const int64_t days = static_cast<int64_t>(std::trunc(dateTime));
    // The time of day counts from midnight whatever the sign of the date.
    double frac = std::fabs(dateTime - static_cast<double>(days));
    int64_t secs = std::llround(frac * 86400.0);
    // Rounding a time just before midnight gives 86400, which would print 24:00:00; the clamp
    // keeps it on the same date.
    if (secs >= 86400) secs = 86399;
    int y;
    unsigned m, d;
    CivilFromDays(days - 25569, y, m, d);  // 25569: days from 1899-12-30 to 1970-01-01
    // Day 0 gives index 5, "Sat", and the double modulo keeps negative days in 0..6. Example:
    // 25569.5 prints "Thu, 01 Jan 1970 12:00:00".
    const int64_t wd = ((days - 2) % 7 + 7) % 7;
    wchar_t buf[64];
    std::swprintf(buf, 64, L"%ls, %02u %ls %04d %02d:%02d:%02d", Days[wd], d, Months[m - 1], y,
                  static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

std::vector<std::wstring> BuildHttpRequestLines(const THttpRequestHeadValues& v) {
    std::vector<std::wstring> lines;
    const bool connect = v.Method == L"CONNECT";
    if (connect)
        lines.push_back(v.Method + L" " + v.TargetHost + L":" + v.TargetPort + L" HTTP/" + v.Version);
    else
        lines.push_back(v.Method + L" " + v.Path + L" HTTP/" + v.Version);
    const auto add = [&](bool condition, const wchar_t* name, const std::wstring& value) {
        if (condition && !value.empty()) lines.push_back(name + value);
    };
    add(!connect, L"From: ", v.Sender);
    add(!connect, L"Accept: ", v.Accept);
    add(!connect, L"Referer: ", v.Reference);
    add(!connect, L"Connection: ", v.Connection);
    add(!connect, L"Accept-Language: ", v.AcceptLanguage);
    add(!connect && !v.IsHead, L"Accept-Encoding: ", v.AcceptEncoding);
    add(!connect && v.HasBody, L"Content-Type: ", v.ContentTypePost);
    add(true, L"User-Agent: ", v.Agent);
    // With port 80 or no port, the Host line carries the bare host name.
    if (v.TargetPort == L"80" || v.TargetPort.empty())
        lines.push_back(L"Host: " + v.TargetHost);
    else
        lines.push_back(L"Host: " + v.TargetHost + L":" + v.TargetPort);
    if (v.NoCache) lines.push_back(L"Pragma: no-cache");
    add(true, L"Proxy-Connection: ", v.ProxyConnection);
    if (connect)
        lines.push_back(L"Content-Length: 0");
    else if (v.HasBody)
        lines.push_back(L"Content-Length: " + std::to_wstring(v.ContentLength));
    if (v.ModifiedSince != 0) lines.push_back(L"If-Modified-Since: " + HttpDateText(v.ModifiedSince) + L" GMT");
    if (!v.ServerAuthorization.empty()) lines.push_back(v.ServerAuthorization);
    if (!v.ProxyAuthorization.empty()) lines.push_back(v.ProxyAuthorization);
    add(true, L"Cookie: ", v.Cookie);
    // Either end may be empty: a Begin of "100" alone gives "bytes=100-".
    if (!v.ContentRangeBegin.empty() || !v.ContentRangeEnd.empty())
        lines.push_back(L"Range: bytes=" + v.ContentRangeBegin + L"-" + v.ContentRangeEnd);
    return lines;
}

} // namespace qv
