/*
 * Converts between UTF-16 text and code-page bytes, writes text to a stream in a chosen encoding,
 * and parses small decimal numbers and hex digits. The two conversions hand the whole string to
 * the shared text helpers. StreamWriteString picks its route by code page: a straight copy for
 * 1200, a byte swap through a fixed chunk for 1201, and the system converter for every other. The
 * atoi overloads share one template that reads up to an end pointer, so the C string, narrow and
 * wide forms behave alike.
 */
#include "net/TarnwickZylUtils.h"

#include <windows.h>

#include <vector>

#include "base/TextConv.h"

namespace qv {

std::string UnicodeToAnsi(const std::wstring& Str, unsigned CodePage, bool /*SetCodePage*/) {
    if (Str.empty()) return {};
    return WideToAnsi(Str, CodePage);
}

std::wstring AnsiToUnicode(const std::string& Str, unsigned CodePage) {
    if (Str.empty()) return {};
    return AnsiToWide(Str, CodePage);
}

namespace {
constexpr int StreamChunk = 2048;

// The UTF-16 little-endian, UTF-16 big-endian and UTF-8 byte-order marks for code pages 1200, 1201
// and 65001; any other code page gets no mark.
std::string ByteOrderMark(unsigned codePage) {
    switch (codePage) {
    case 1200: return "\xFF\xFE";
    case 1201: return "\xFE\xFF";
    case 65001: return "\xEF\xBB\xBF";
    default: return {};
    }
}
} // namespace

int StreamWriteString(TStream& Stream, const wchar_t* Str, int Len, bool WriteBOM, unsigned CodePage) {
    if (!Str || Len < 1) return 0;
    const std::string bom = WriteBOM ? ByteOrderMark(CodePage) : std::string();
    // wchar_t is a 16-bit little-endian unit on Windows, so the text is written as it lies in
    // memory, Len times 2 bytes.
    if (CodePage == 1200) {
        if (!bom.empty()) Stream.WriteBuffer(bom.data(), static_cast<int64_t>(bom.size()));
        Stream.WriteBuffer(Str, static_cast<int64_t>(Len) * 2);
        return Len * 2;
    }
    if (CodePage == 1201) {
        if (!bom.empty()) Stream.WriteBuffer(bom.data(), static_cast<int64_t>(bom.size()));
        // Each unit is stored high byte first in a 2,048-byte chunk that is flushed when full; the
        // chunk size is even, so a unit is never split between two writes.
        char buffer[StreamChunk];
        int filled = 0;
        for (int i = 0; i < Len; ++i) {
            if (filled == StreamChunk) {
                Stream.WriteBuffer(buffer, filled);
                filled = 0;
            }
            const unsigned u = static_cast<unsigned>(Str[i]);
            buffer[filled++] = static_cast<char>(u >> 8);
            buffer[filled++] = static_cast<char>(u & 0xFF);
        }
        if (filled > 0) Stream.WriteBuffer(buffer, filled);
        return Len * 2;
    }
    // The first call only measures the output. The mark is written only after the conversion
    // succeeded, so a failed conversion writes nothing and returns 0.
    const int needed = ::WideCharToMultiByte(CodePage, 0, Str, Len, nullptr, 0, nullptr, nullptr);
    if (needed < 1) return 0;
    std::vector<char> out(static_cast<size_t>(needed));
    const int got = ::WideCharToMultiByte(CodePage, 0, Str, Len, out.data(), needed, nullptr, nullptr);
    if (got < 1) return 0;
    if (!bom.empty()) Stream.WriteBuffer(bom.data(), static_cast<int64_t>(bom.size()));
    Stream.WriteBuffer(out.data(), got);
    return got;
}

namespace {
template <typename Ch>
int AtoiOf(const Ch* p, const Ch* end) {
    uint32_t value = 0;  // wraps like a 32-bit register instead of overflowing
    while (p != end && *p == ' ') ++p;
    while (p != end && *p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    return static_cast<int>(value);
}
} // namespace

// Finds the terminator first so the shared parser can work on a pointer range.
int atoi(const char* Str) {
    if (!Str) return 0;
    const char* end = Str;
    while (*end) ++end;
    return AtoiOf(Str, end);
}

int atoi(const std::string& Str) { return AtoiOf(Str.data(), Str.data() + Str.size()); }
int atoi(const std::wstring& Str) { return AtoiOf(Str.data(), Str.data() + Str.size()); }

// Above '9' only the low four bits count: 'A' (0x41) and 'a' (0x61) both give 1 + 9 = 10, and 'F'
// gives 15. A meaningful value comes only for characters that IsXDigit accepts.
int XDigit(char Ch) {
    if (Ch >= '0' && Ch <= '9') return Ch - '0';
    return (static_cast<unsigned char>(Ch) & 15) + 9;
}

bool IsXDigit(char Ch) {
    return (Ch >= '0' && Ch <= '9') || (Ch >= 'a' && Ch <= 'f') || (Ch >= 'A' && Ch <= 'F');
}

int XDigit(wchar_t Ch) {
    if (Ch >= L'0' && Ch <= L'9') return Ch - L'0';
    return (static_cast<unsigned>(Ch) & 15) + 9;
}

bool IsXDigit(wchar_t Ch) {
    return (Ch >= L'0' && Ch <= L'9') || (Ch >= L'a' && Ch <= L'f') || (Ch >= L'A' && Ch <= L'F');
}

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
    return s.size() >= prefix.size() && LowerCase(s.substr(0, prefix.size())) == LowerCase(prefix);
}

} // namespace qv
