/*
 * Splits a URL into its parts and finds the Nth occurrence of a substring. ParseURL copies the
 * incoming Path as a base and clears every output. It then takes one of three routes: the relative
 * "./" and "../" forms that build only a Path, an early return for text that is a path with no
 * host, or the general route. The general route cuts off the scheme, then the authority up to the
 * first "/" or "?", then splits user, password, host and port out of the authority. The anonymous
 * helpers supply the prefix, lowercase and scheme tests it needs.
 */
#include "net/TarnwickZylUrl.h"

#include <cwctype>

namespace qv {

namespace {
bool StartsWith(const std::wstring& s, const std::wstring& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(s[i]) != std::towlower(prefix[i])) return false;
    return true;
}

std::wstring LowerAscii(std::wstring s) {
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return s;
}

bool IsSchemeText(const std::wstring& s) {
    for (wchar_t c : s)
        if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'))
            return false;
    return true;
}

// Up to and including the last "/", or "/" when there is none.
std::wstring UpToLastSlash(const std::wstring& s) {
    const size_t i = s.rfind(L'/');
    return i == std::wstring::npos ? std::wstring(L"/") : s.substr(0, i + 1);
}
} // namespace

void ParseURL(const std::wstring& URL, std::wstring& Proto, std::wstring& User, std::wstring& Pass,
              std::wstring& Host, std::wstring& Port, std::wstring& Path) {
    // Path is both input and output, so the base is copied before every output is cleared.
    const std::wstring basePath = Path;
    Proto.clear(); User.clear(); Pass.clear(); Host.clear(); Port.clear(); Path.clear();
    if (URL.empty()) return;

    if (StartsWith(URL, L"./")) {
        Path = UpToLastSlash(basePath) + URL.substr(2);
        return;
    }
    // Each "../" climbs one directory: base "/a/b/c.html" with "../x" goes to "/a/b/", then "/a/",
    // and gives Path "/a/x".
    if (StartsWith(URL, L"../")) {
        std::wstring base = UpToLastSlash(basePath);
        std::wstring rest = URL.substr(3);
        for (;;) {
            if (!base.empty()) base.pop_back();
            base = UpToLastSlash(base);
            if (!StartsWith(rest, L"../")) break;
            rest = rest.substr(3);
        }
        Path = base + rest;
        return;
    }

    // A scheme must be letters, digits, '+', '-' or '.' once lowered, and an empty scheme passes,
    // so "://h" keeps an empty Proto. Any other text before "://" is not a scheme: the URL is then
    // parsed as if it had none, with Proto "http".
    size_t p = URL.find(L"://");
    if (p != std::wstring::npos && !IsSchemeText(LowerAscii(URL.substr(0, p)))) {
        p = std::wstring::npos;
        Proto = L"http";
    }

    size_t authStart = 0;
    if (p != std::wstring::npos) {
        Proto = LowerAscii(URL.substr(0, p));
        authStart = p + 3;
    } else if (URL[0] != L'/') {
        // Without "//", "http:/doc" is a path on the current host and gives Path "/doc".
        if (StartsWithNoCase(URL, L"http:")) {
            Proto = L"http";
            if (URL.size() > 6 && URL[6] != L'/') {
                Path = URL.substr(5);
                return;
            }
            authStart = 6;
        } else if (StartsWithNoCase(URL, L"mailto:")) {
            Proto = L"mailto";
            // The authority starts after the first ':', so "mailto:u@h" gives User "u" and Host
            // "h".
            authStart = URL.find(L':') + 1;
        }
    } else {
        Proto = L"http";
        if (URL.size() > 1 && URL[1] != L'/') {
            Path = URL;
            return;
        }
        authStart = 1;
    }

    std::wstring rest = authStart < URL.size() ? URL.substr(authStart) : std::wstring();
    std::wstring authority = rest;
    const size_t pathStart = rest.find_first_of(L"/?");
    if (pathStart != std::wstring::npos) {
        Path = rest.substr(pathStart);
        authority = rest.substr(0, pathStart);
    }

    const size_t c = authority.rfind(L':');
    const size_t a = authority.rfind(L'@');
    if (c == std::wstring::npos && a == std::wstring::npos) {
        Host = authority;
        return;
    }
    if (a != std::wstring::npos && (c == std::wstring::npos || a > c)) {
        Host = authority.substr(a + 1);
    } else {
        Port = authority.substr(c + 1);
        const size_t hostStart = a == std::wstring::npos ? 0 : a + 1;
        Host = authority.substr(hostStart, c - hostStart);
        if (a == std::wstring::npos) return;
    }
    const std::wstring userPart = authority.substr(0, a);
    const size_t colon = userPart.find(L':');
    if (colon == std::wstring::npos) {
        User = userPart;
    } else {
        User = userPart.substr(0, colon);
        Pass = userPart.substr(colon + 1);
    }
}

// Counts forward with find or backward with rfind, each search starting one past (or before) the
// previous hit. For s "a" in "banana", Count 2 gives 4, Count -1 gives 6, and Count 4 gives 7, the
// not-found value of length plus one.
int Posn(const std::wstring& s, const std::wstring& d, int Count) {
    if (Count == 0) return 0;
    const int notFoundForward = static_cast<int>(d.size()) + 1;
    if (s.empty()) return Count > 0 ? notFoundForward : 0;
    if (Count > 0) {
        size_t start = 0;
        int result = 0;
        for (int i = 0; i < Count; ++i) {
            const size_t found = d.find(s, start);
            if (found == std::wstring::npos) return notFoundForward;
            result = static_cast<int>(found) + 1;
            start = found + 1;
        }
        return result;
    }
    size_t start = std::wstring::npos;
    int result = 0;
    for (int i = 0; i < -Count; ++i) {
        const size_t found = d.rfind(s, start);
        if (found == std::wstring::npos) return 0;
        result = static_cast<int>(found) + 1;
        // A hit at position 0 leaves nothing before it to search, so any further count ends with
        // 0.
        if (found == 0 && i + 1 < -Count) return 0;
        start = found - 1;
    }
    return result;
}

} // namespace qv
