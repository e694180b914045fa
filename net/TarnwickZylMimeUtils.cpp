/*
 * Converts between bytes and Base64 text and produces the UU or Base64 form of credentials.
 * Base64Encode and the UU branch of EncodeStr share Group, which reads three bytes as a 24-bit
 * number, and split it into four 6-bit values; Base64DecodeBytes does the reverse with a running
 * accumulator that emits bytes per group of four. The wide-string functions convert to and from
 * 8-bit code page text around these byte routines.
 */
#include "net/TarnwickZylMimeUtils.h"

#include "base/TextConv.h"

namespace qv {

namespace {

// Indexed by a 6-bit value; Base64Value is its inverse.
const char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // -1 marks every character outside the alphabet, '=' included.
    return -1;
}

// The three bytes of a group (missing ones as 0) as one 24-bit number.
uint32_t Group(const std::string& b, size_t i) {
    // Callers pass i < b.size(), so the first byte always exists.
    uint32_t v = static_cast<uint8_t>(b[i]) << 16;
    if (i + 1 < b.size()) v |= static_cast<uint8_t>(b[i + 1]) << 8;
    if (i + 2 < b.size()) v |= static_cast<uint8_t>(b[i + 2]);
    return v;
}

// A zero value is written as '`' (96) rather than space (32).
char UUChar(uint32_t sixBits) { return sixBits == 0 ? '`' : static_cast<char>(sixBits + 32); }

} // namespace

std::string Base64Encode(const std::string& Bytes) {
    std::string out;
    out.reserve((Bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < Bytes.size(); i += 3) {
        const uint32_t v = Group(Bytes, i);
        // How many real bytes the group holds: 1 gives two padding characters, 2 gives one.
        // Example: 4 input bytes give four characters, then two and "==", 8 in all.
        const size_t have = Bytes.size() - i;
        out += Base64Chars[(v >> 18) & 63];
        out += Base64Chars[(v >> 12) & 63];
        out += have > 1 ? Base64Chars[(v >> 6) & 63] : '=';
        out += have > 2 ? Base64Chars[v & 63] : '=';
    }
    return out;
}

bool Base64DecodeBytes(const std::string& Text, std::string& Bytes) {
    Bytes.clear();
    uint32_t acc = 0;
    int count = 0;      // characters in the current group
    bool ended = false; // "=" seen: only padding and line ends may follow
    for (const char ch : Text) {
        if (ch == '\r' || ch == '\n') continue;
        if (ch == '=') {
            if (count < 2) {
                // A further '=' after a padded group, as the second '=' of "ab==", is skipped.
                if (count == 0 && ended) continue;
                Bytes.clear();
                return false;
            }
            // Two characters carry 12 bits, whose top 8 form one byte; three carry 18 bits, two
            // bytes; the low 4 or 2 bits are dropped.
            if (count == 2) Bytes += static_cast<char>(acc >> 4);
            else if (count == 3) Bytes += static_cast<char>(acc >> 10), Bytes += static_cast<char>(acc >> 2);
            acc = 0;
            count = 0;
            ended = true;
            continue;
        }
        const int v = Base64Value(static_cast<unsigned char>(ch));
        if (v < 0 || ended) {
            Bytes.clear();
            return false;
        }
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            Bytes += static_cast<char>(acc >> 16);
            Bytes += static_cast<char>(acc >> 8);
            Bytes += static_cast<char>(acc);
            acc = 0;
            count = 0;
        }
    }
    // An unpadded tail of 2 or 3 characters still carries whole bytes.
    if (count == 1) {
        Bytes.clear();
        return false;
    }
    if (count == 2) Bytes += static_cast<char>(acc >> 4);
    if (count == 3) Bytes += static_cast<char>(acc >> 10), Bytes += static_cast<char>(acc >> 2);
    return true;
}

std::wstring Base64Decode(const std::wstring& Text, unsigned CodePage) {
    std::string text;
    for (const wchar_t c : Text) {
        // Non-ASCII characters cannot be Base64, and narrowing them would change them, so they
        // give "".
        if (c > 127) return std::wstring();
        text += static_cast<char>(c);
    }
    std::string bytes;
    if (!Base64DecodeBytes(text, bytes)) return std::wstring();
    return AnsiToWide(bytes, CodePage);
}

std::string EncodeStr(int Encoding, const std::string& Bytes) {
    if (Encoding != 0) return Base64Encode(Bytes);
    // UU length character: byte count plus 32. Example: 3 bytes give '#' (35) followed by four
    // characters.
    std::string out(1, static_cast<char>(Bytes.size() + 32));
    for (size_t i = 0; i < Bytes.size(); i += 3) {
        const uint32_t v = Group(Bytes, i);
        for (int shift = 18; shift >= 0; shift -= 6) out += UUChar((v >> shift) & 63);
    }
    return out;
}

std::wstring EncodeLine(int Encoding, const std::wstring& Text) {
    const std::string encoded = EncodeStr(Encoding, WideToAnsi(Text));
    // The encoded text is ASCII, so widening each byte keeps it unchanged.
    return std::wstring(encoded.begin(), encoded.end());
}

} // namespace qv
