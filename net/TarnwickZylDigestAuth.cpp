/*
 * Builds the pieces of HTTP Digest authentication on top of MD5String, which yields the raw
 * 16-byte digest as a string. A caller parses a challenge into TAuthDigestResponseInfo, checks it
 * with AuthDigestValidateResponse and sets Nc. It then calls AuthDigestGenerateRequest, which
 * derives H(A1), the request-digest and the comma-separated parameter text. Parameter values are
 * found by plain text search: quoted ones run up to the closing quote, bare ones up to the next
 * comma.
 */
#include "net/TarnwickZylDigestAuth.h"

#include <cctype>
#include <cstdio>
#include <random>

#include "base/TextConv.h"
#include "net/TarnwickZylMD5.h"

namespace qv {

namespace {

// Compares byte by byte ignoring ASCII case, and both strings must end together: "MD5-Sess"
// matches "md5-sess", but "md5" does not.
bool SameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return i == a.size() && !b[i];
}

std::string HashHex(const std::string& Bytes) { return DigestToHex(MD5String(Bytes)); }

// The value after Key up to Stop; Found tells whether the key is there.
std::string ValueAfter(const std::string& Text, const std::string& Key, char Stop, bool& Found) {
    // Takes the first place Key occurs anywhere in Text; with no Stop after it, the value runs to
    // the end of Text.
    const size_t p = Text.find(Key);
    Found = p != std::string::npos;
    if (!Found) return {};
    const size_t start = p + Key.size();
    const size_t end = Text.find(Stop, start);
    return Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Quoted(const std::string& Text, const char* Name, bool& Found) {
    return ValueAfter(Text, std::string(Name) + "=\"", '"', Found);
}

std::string QuotedOrBare(const std::string& Text, const char* Name) {
    bool found = false;
    std::string v = Quoted(Text, Name, found);
    // A bare value ends at the next comma, so algorithm=MD5-sess, qop="auth" yields "MD5-sess".
    if (!found) v = ValueAfter(Text, std::string(Name) + "=", ',', found);
    return v;
}

std::string Hex8(uint32_t v) {
    char buf[9];
    // Always eight lower-case digits, zero-padded: 1 gives "00000001", the form nc is sent in.
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

} // namespace

std::string DigestToHex(const uint8_t (&Digest)[16]) {
    static const char Hex[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : Digest) {
        out += Hex[b >> 4];
        out += Hex[b & 15];
    }
    return out;
}

std::string DigestToHex(const std::string& Digest16) {
    uint8_t d[16] = {};
    // A shorter input leaves the remaining bytes zero; bytes past the 16th are ignored.
    for (size_t i = 0; i < 16 && i < Digest16.size(); ++i) d[i] = static_cast<uint8_t>(Digest16[i]);
    return DigestToHex(d);
}

std::string DigestCalcHA1(const std::string& Algorithm, const std::string& User, const std::string& Realm,
                          const std::string& Password, const std::string& Nonce, const std::string& CNonce) {
    std::string ha1 = MD5String(User + ":" + Realm + ":" + Password);
    if (SameNoCase(Algorithm, "md5-sess")) ha1 = MD5String(ha1 + ":" + Nonce + ":" + CNonce);
    return DigestToHex(ha1);
}

std::string DigestCalcResponse(const std::string& HA1, const std::string& Nonce, const std::string& NonceCount,
                               const std::string& CNonce, const std::string& Qop, const std::string& Method,
                               const std::string& Uri, const std::string& EntityHash) {
    std::string a2 = Method + ":" + Uri;
    // With auth-int, A2 is method:uri:entity-hash; otherwise it is method:uri.
    if (SameNoCase(Qop, "auth-int")) a2 += ":" + EntityHash;
    std::string text = HA1 + ":" + Nonce + ":";
    // Without qop the digest is H(HA1:nonce:H(A2)); with qop, nc, cnonce and qop come between the
    // nonce and H(A2).
    if (!Qop.empty()) text += NonceCount + ":" + CNonce + ":" + Qop + ":";
    return HashHex(text + HashHex(a2));
}

void AuthDigestParseChallenge(const std::string& Challenge, TAuthDigestResponseInfo& Info) {
    bool found = false;
    Info.Realm = Quoted(Challenge, "realm", found);
    Info.Domain = Quoted(Challenge, "domain", found);
    Info.Nonce = Quoted(Challenge, "nonce", found);
    Info.Opaque = Quoted(Challenge, "opaque", found);
    // Read right after the opaque search, because the searches that follow overwrite found.
    Info.HasOpaque = found;
    Info.Stale = SameNoCase(Quoted(Challenge, "stale", found), "true");
    Info.Algorithm = QuotedOrBare(Challenge, "algorithm");
    // qop may list several protections ("auth,auth-int"): this client
    // answers "auth" whenever it is among them.
    const std::string qop = QuotedOrBare(Challenge, "qop");
    Info.Qop = qop;
    size_t start = 0;
    // The <= lets an empty qop run once with an empty item. Example: "auth-int, auth" gives the
    // trimmed items "auth-int" and "auth", so Qop becomes "auth"; "auth-int" alone stays as the
    // whole list.
    while (start <= qop.size()) {
        size_t end = qop.find(',', start);
        if (end == std::string::npos) end = qop.size();
        std::string item = qop.substr(start, end - start);
        const size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
        item = a == std::string::npos ? std::string() : item.substr(a, b - a + 1);
        if (item == "auth") {
            Info.Qop = "auth";
            break;
        }
        start = end + 1;
    }
    // A freshly parsed challenge starts its count at 0; the caller sets it before building a
    // request.
    Info.Nc = 0;
}

bool AuthDigestValidateResponse(TAuthDigestResponseInfo& Info) {
    if (Info.Algorithm.empty()) Info.Algorithm = "MD5";
    // The algorithm check is exact, so only the text "MD5", or no algorithm at all, passes; a Qop
    // left as an unmatched list such as "auth-int" fails.
    return !Info.Realm.empty() && Info.Algorithm == "MD5" && (Info.Qop.empty() || Info.Qop == "auth");
}

std::string AuthDigestGenerateRequest(const std::string& User, const std::string& Password, const std::string& Method,
                                      const std::string& Uri, const std::string& EntityHash,
                                      const TAuthDigestResponseInfo& Info, const std::string& CNonce) {
    std::string nc, cnonce;
    if (!Info.Qop.empty()) {
        nc = Hex8(static_cast<uint32_t>(Info.Nc));
        if (!CNonce.empty()) {
            cnonce = CNonce;
        } else {
            static std::mt19937 random{std::random_device{}()};
            // One generator, seeded once from random_device and shared by all calls, draws a value
            // that is printed as eight hex digits.
            cnonce = Hex8(std::uniform_int_distribution<uint32_t>(0, 0x7FFFFFFE)(random));
        }
    }
    const std::string ha1 = DigestCalcHA1(Info.Algorithm, User, Info.Realm, Password, Info.Nonce, cnonce);
    const std::string response =
        DigestCalcResponse(ha1, Info.Nonce, nc, cnonce, Info.Qop, Method, Uri, EntityHash);
    std::string out = "username=\"" + User + "\", realm=\"" + Info.Realm + "\", nonce=\"" + Info.Nonce +
                      "\", uri=\"" + Uri + "\", response=\"" + response + "\"";
    if (Info.HasOpaque) out += ", opaque=\"" + Info.Opaque + "\"";
    // qop and nc go out unquoted and cnonce quoted. Without qop none of the three is sent, and nc
    // and cnonce stay empty in the hashes.
    if (!Info.Qop.empty()) out += ", qop=" + Info.Qop + ", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    return out;
}

} // namespace qv
