/*
 * Builds and parses the NTLM messages. Messages 1 and 3 are fixed headers whose buffer fields
 * (length, length again, offset) point into the names and responses appended behind them, and are
 * then Base64 encoded; message 2 is decoded and read only through bounds-checked buffer fields.
 * Each response comes from a 16-byte password hash, the DES-based LM hash or the MD4 of the
 * UTF-16LE password, which Response turns into three DES encryptions of the server's challenge.
 * All integers are little-endian.
 */
#include "net/TarnwickZylNtlmMsgs.h"

#include <cstring>

#include "base/TextConv.h"
#include "net/TarnwickZylDES.h"
#include "net/TarnwickZylMD4.h"
#include "net/TarnwickZylMimeUtils.h"

namespace qv {

namespace {

const char Signature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr size_t MaxMessage2 = 64 * 1024;  // far beyond any real challenge message

// Little-endian write into an already sized message; at + 1 must lie inside m.
void Put16(std::string& m, size_t at, uint32_t v) {
    m[at] = static_cast<char>(v);
    m[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& m, size_t at, uint32_t v) {
    Put16(m, at, v);
    Put16(m, at + 2, v >> 16);
}
// Buffer field: the length twice, then the offset from the start of the message.
void PutBuffer(std::string& m, size_t at, size_t length, size_t offset) {
    Put16(m, at, static_cast<uint32_t>(length));
    Put16(m, at + 2, static_cast<uint32_t>(length));
    Put32(m, at + 4, static_cast<uint32_t>(offset));
}
// Callers make sure the message is long enough for at + 1 first.
uint32_t Get16(const std::string& m, size_t at) {
    return static_cast<uint8_t>(m[at]) | (static_cast<uint8_t>(m[at + 1]) << 8);
}
uint32_t Get32(const std::string& m, size_t at) { return Get16(m, at) | (Get16(m, at + 2) << 16); }

// The 56 key bits of 7 bytes spread over 8 bytes, 7 bits each (the low bit
// is DES's parity bit and not used).
void ExpandKey(const uint8_t* Seven, uint8_t (&Key)[8]) {
    // Each key byte holds seven key bits in its top bits. Example: Key[1] takes the low bit of
    // Seven[0] and the top six bits of Seven[1].
    Key[0] = Seven[0];
    for (int i = 1; i < 7; ++i) Key[i] = static_cast<uint8_t>((Seven[i - 1] << (8 - i)) | (Seven[i] >> i));
    Key[7] = static_cast<uint8_t>(Seven[6] << 1);
}

// Three DES encryptions of the challenge with the 16-byte hash padded to 21.
std::string Response(const std::string& Hash16, const uint8_t (&Challenge)[8]) {
    // The five bytes past the hash stay zero, so the third key is two hash bytes and five zeros.
    uint8_t keyBytes[21] = {};
    std::memcpy(keyBytes, Hash16.data(), 16);
    std::string out;
    for (int i = 0; i < 3; ++i) {
        uint8_t key[8], block[8];
        // Slices 0-6, 7-13 and 14-20, giving 3 × 8 = 24 bytes.
        ExpandKey(keyBytes + 7 * i, key);
        DesEcbEncrypt(key, Challenge, block, true);
        out.append(reinterpret_cast<const char*>(block), 8);
    }
    return out;
}

std::wstring BytesAsChars(const std::string& b) {
    std::wstring w(b.size(), L'\0');
    // Each byte becomes the character of the same value, 0 to 255.
    for (size_t i = 0; i < b.size(); ++i) w[i] = static_cast<unsigned char>(b[i]);
    return w;
}

} // namespace

std::string NtlmGetMessage1(const std::wstring& Host, const std::wstring& Domain) {
    const std::string host = WideToAnsi(UpperCase(Host)), domain = WideToAnsi(UpperCase(Domain));
    // 32-byte header; host goes at offset 32 and domain right after it, as the two buffer fields
    // say.
    std::string m(32, '\0');
    std::memcpy(m.data(), Signature, 8);
    Put32(m, 8, 1);
    uint32_t flags = 0x8207;
    // A name's flag is set only when its buffer field is written, so an empty name leaves both
    // zero.
    if (!host.empty()) flags |= 0x2000;
    if (!domain.empty()) flags |= 0x1000;
    Put32(m, 12, flags);
    if (!domain.empty()) PutBuffer(m, 16, domain.size(), 32 + host.size());
    if (!host.empty()) PutBuffer(m, 24, host.size(), 32);
    return Base64Encode(m + host + domain);
}

TNTLM_Msg2_Info NtlmGetMessage2(const std::string& Base64Text) {
    TNTLM_Msg2_Info info;
    std::string m;
    // Empty, oversized or undecodable text returns the default info, with Valid false.
    if (Base64Text.empty() || Base64Text.size() > MaxMessage2 || !Base64DecodeBytes(Base64Text, m)) return info;
    // 32 bytes cover the signature, type, target buffer field, flags and challenge read below.
    if (m.size() < 32 || std::memcmp(m.data(), Signature, 8) != 0 || Get32(m, 8) != 2) return info;
    // A buffer is usable only when it lies wholly within the message.
    const auto buffer = [&m](size_t at, std::string& out) {
        const size_t length = Get16(m, at), offset = Get32(m, at + 4);
        // Cannot overflow: the offset is checked first, then the length against what remains after
        // it.
        if (offset > m.size() || length > m.size() - offset) return false;
        out = m.substr(offset, length);
        return true;
    };
    const uint32_t flags = Get32(m, 20);
    const bool unicode = (flags & 1) != 0;
    std::string target;
    if (!buffer(12, target)) return info;
    info.Target = unicode ? Utf16LEToWide(target) : BytesAsChars(target);
    std::memcpy(info.Challenge, m.data() + 24, 8);
    // The target information follows the context, in messages long enough
    // to hold its buffer.
    std::string targetInfo;
    // A message shorter than 48 bytes has no target information field and leaves targetInfo empty;
    // a field pointing outside the message gives Valid false.
    if (m.size() >= 48 && !buffer(40, targetInfo)) return info;
    for (size_t p = 0; p + 4 <= targetInfo.size();) {
        const uint32_t type = Get16(targetInfo, p), length = Get16(targetInfo, p + 2);
        if (type == 0) break;  // the end-of-list record
        // A record claiming more bytes than remain ends the walk; values found so far are kept.
        if (length > targetInfo.size() - p - 4) break;
        // Attribute values are decoded as UTF-16LE whatever the Unicode flag says.
        const std::wstring value = Utf16LEToWide(std::string_view(targetInfo).substr(p + 4, length));
        if (type == 1) info.Server = value;
        else if (type == 2) info.Domain = value;
        p += 4 + length;
    }
    info.Valid = true;
    return info;
}

std::string NtlmLmResponse(const std::wstring& Password, const uint8_t (&Challenge)[8]) {
    // Upper-cased ANSI password, cut at 14 bytes and zero-padded to exactly 14, so both 7-byte
    // halves exist.
    std::string pw = WideToAnsi(UpperCase(Password)).substr(0, 14);
    pw.resize(14, '\0');
    static const uint8_t Magic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    std::string hash;
    // Each half, expanded to a DES key, encrypts the fixed 8-byte constant; the two blocks form
    // the 16-byte hash.
    for (int i = 0; i < 2; ++i) {
        uint8_t key[8], block[8];
        ExpandKey(reinterpret_cast<const uint8_t*>(pw.data()) + 7 * i, key);
        DesEcbEncrypt(key, Magic, block, true);
        hash.append(reinterpret_cast<const char*>(block), 8);
    }
    return Response(hash, Challenge);
}

std::string NtlmNtResponse(const std::wstring& Password, const uint8_t (&Challenge)[8]) {
    return Response(MD4String(WideToUtf16LE(Password)), Challenge);
}

std::string NtlmGetMessage3(const std::wstring& Domain, const std::wstring& Host, const std::wstring& User,
                            const std::wstring& Password, const uint8_t (&Challenge)[8]) {
    const std::string d = WideToUtf16LE(Domain), u = WideToUtf16LE(User), h = WideToUtf16LE(Host);
    // Offset of the LM response: the 64-byte header plus the names in the order domain, user,
    // host; the 24-byte NT response follows it.
    const size_t names = 64 + d.size() + u.size() + h.size();
    std::string m(64, '\0');
    std::memcpy(m.data(), Signature, 8);
    Put32(m, 8, 3);
    PutBuffer(m, 12, 24, names);
    PutBuffer(m, 20, 24, names + 24);
    PutBuffer(m, 28, d.size(), 64);
    PutBuffer(m, 36, u.size(), 64 + d.size());
    PutBuffer(m, 44, h.size(), 64 + d.size() + u.size());
    // Flags at offset 60; the buffer field at offset 52 stays zero.
    Put32(m, 60, 0x8205);
    m += d + u + h + NtlmLmResponse(Password, Challenge) + NtlmNtResponse(Password, Challenge);
    return Base64Encode(m);
}

} // namespace qv
