/*
 * Converts between UTF-16 strings and byte strings in UTF-8, 8-bit code pages and both UTF-16 byte
 * orders, and adds case, trimming and splitting helpers. Code page conversions pass through ToWide
 * and FromWide, which ask the Windows API for the output length, then convert into a string of
 * exactly that size. Empty input, input above INT_MAX and a failed length query give an empty
 * string. The UTF-16 byte order functions copy or shift bytes without the API, and FindUtf16Zero
 * scans for a zero character eight bytes at a time.
 */
#include "base/TextConv.h"

#include <climits>
#include <cstring>

#include "base/Handles.h"

namespace qv {

namespace {

std::wstring ToWide(const std::string& bytes, unsigned codePage, DWORD flags) {
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int n = ::MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string FromWide(const std::wstring& text, unsigned codePage, BOOL* usedDefault) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    // WideCharToMultiByte requires a null used-default pointer for UTF-7 and UTF-8, so the
    // caller's flag is dropped and stays as the caller set it for those.
    if (utf) usedDefault = nullptr;  // not allowed for UTF code pages
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, usedDefault);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                          usedDefault);
    return out;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8) { return ToWide(utf8, CP_UTF8, 0); }
std::string WideToUtf8(const std::wstring& text) { return FromWide(text, CP_UTF8, nullptr); }

bool StrictUtf8ToWide(const std::string& utf8, std::wstring& text) {
    text.clear();
    if (utf8.empty()) return true;
    if (utf8.size() > INT_MAX) return false;
    // This first call only validates: with MB_ERR_INVALID_CHARS a bad sequence makes it return 0,
    // so false comes back with text left empty.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                        nullptr, 0);
    if (n <= 0) return false;
    text = ToWide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
    return true;
}

std::wstring AnsiToWide(const std::string& bytes, unsigned codePage) { return ToWide(bytes, codePage, 0); }
std::string WideToAnsi(const std::wstring& text, unsigned codePage) { return FromWide(text, codePage, nullptr); }

bool IsRepresentable(const std::wstring& text, unsigned codePage) {
    if (text.empty()) return true;
    BOOL usedDefault = FALSE;
    const std::string bytes = FromWide(text, codePage, &usedDefault);
    // The used-default flag catches characters replaced by the default character, and the round
    // trip comparison also catches best-fit substitutions and UTF code pages, where the flag is
    // never reported.
    return !usedDefault && ToWide(bytes, codePage, 0) == text;
}

std::string TruncateAnsi(const std::string& bytes, size_t maxBytes, unsigned codePage) {
    if (bytes.size() <= maxBytes) return bytes;
    // IsDBCSLeadByteEx needs a real code page number, so 0 is replaced with the system's ANSI code
    // page.
    const UINT cp = codePage == CodePageSystem ? ::GetACP() : codePage;
    size_t i = 0;
    while (i < maxBytes) {
        const size_t step = ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(bytes[i])) ? 2 : 1;
        // A lead byte whose trail byte would land past maxBytes is dropped: with maxBytes 3 and
        // the bytes lead, trail, lead, trail, the loop stops at i = 2.
        if (i + step > maxBytes) break;
        i += step;
    }
    return bytes.substr(0, i);
}

std::wstring Utf16LEToWide(std::string_view bytes) {
    std::wstring out;
    AppendUtf16LE(out, bytes);
    return out;
}

size_t FindUtf16Zero(std::string_view bytes, size_t from) {
    const char* data = bytes.data();
    const size_t n = bytes.size();
    size_t i = from;
    // Four characters at a time: (w - 0x0001...) & ~w & 0x8000... is not
    // zero when a 16-bit lane of w is zero (and may also be, for a lane above
    // such a one); the exact place is then found one character at a time.
    constexpr uint64_t Ones = 0x0001000100010001ull, Highs = 0x8000800080008000ull;
    // Steps of eight keep i at an even distance from `from`, so each 16-bit lane is one of the
    // character pairs the byte loop below tests.
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, data + i, sizeof w);
        if (((w - Ones) & ~w & Highs) != 0) break;
        i += 8;
    }
    for (; i + 1 < n; i += 2)
        if (data[i] == 0 && data[i + 1] == 0) return i;
    return std::string_view::npos;
}

void AppendUtf16LE(std::wstring& out, std::string_view bytes) {
    // wchar_t is UTF-16 in little-endian order on this platform: the bytes
    // are the characters.
    static_assert(sizeof(wchar_t) == 2, "wchar_t holds one UTF-16 unit");
    // The division drops an odd final byte, so 5 bytes give 2 characters.
    const size_t old = out.size(), count = bytes.size() / 2;
    out.resize(old + count);
    std::memcpy(out.data() + old, bytes.data(), count * 2);
}

std::wstring Utf16BEToWide(std::string_view bytes) {
    std::wstring out(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<wchar_t>((static_cast<uint8_t>(bytes[2 * i]) << 8) | static_cast<uint8_t>(bytes[2 * i + 1]));
    return out;
}

std::string WideToUtf16LE(const std::wstring& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return out;
}

std::string WideToUtf16BE(const std::wstring& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t c : text) {
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

std::wstring UpperCase(const std::wstring& text) {
    std::wstring out = text;
    if (!out.empty()) ::CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

std::wstring LowerCase(const std::wstring& text) {
    std::wstring out = text;
    if (!out.empty()) ::CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

std::wstring AsciiUpperCase(const std::wstring& text) {
    std::wstring out = text;
    for (auto& ch : out)
        if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
    return out;
}

std::string AsciiUpperCase(const std::string& text) {
    std::string out = text;
    for (auto& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // An end of npos keeps the rest of the text, so "a,,b" split at ',' gives "a", "" and "b",
        // and an empty text gives one empty piece.
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return parts;
        start = end + 1;
    }
}

std::wstring Trim(const std::wstring& text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] <= L' ') ++b;
    while (e > b && text[e - 1] <= L' ') --e;
    return text.substr(b, e - b);
}

std::string Trim(const std::string& text) {
    // Bytes are compared unsigned, so bytes 0x80 and above, which would be negative as char, are
    // kept rather than trimmed.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

} // namespace qv
