// HTTP Digest access authentication (RFC 2617): the challenge, the
// response and the value of an Authorization line.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct TAuthDigestResponseInfo {
    int Nc = 0;  // nonce count
    std::string Realm, Qop, Algorithm, Nonce, Opaque, Domain;
    bool Stale = false;
    bool HasOpaque = false;  // the challenge named an opaque value (it goes back only then)
};

// 32 lower-case hexadecimal digits.
std::string DigestToHex(const uint8_t (&Digest)[16]);
std::string DigestToHex(const std::string& Digest16);

// H(A1) as hex; "md5-sess" (any case) hashes the raw H(user:realm:password)
// with the nonce and cnonce.
std::string DigestCalcHA1(const std::string& Algorithm, const std::string& User, const std::string& Realm,
                          const std::string& Password, const std::string& Nonce, const std::string& CNonce);
// The request-digest as hex.
std::string DigestCalcResponse(const std::string& HA1, const std::string& Nonce, const std::string& NonceCount,
                               const std::string& CNonce, const std::string& Qop, const std::string& Method,
                               const std::string& Uri, const std::string& EntityHash);

// Reads a challenge's parameters (the text after "Digest "). From a qop
// list, "auth" is taken when offered.
void AuthDigestParseChallenge(const std::string& Challenge, TAuthDigestResponseInfo& Info);
// A challenge this client can answer: a realm, MD5 and qop "auth" or none.
bool AuthDigestValidateResponse(TAuthDigestResponseInfo& Info);
// The value after "Digest " of an Authorization line. The cnonce comes
// from CNonce when given (tests), else from a random number.
std::string AuthDigestGenerateRequest(const std::string& User, const std::string& Password, const std::string& Method,
                                      const std::string& Uri, const std::string& EntityHash,
                                      const TAuthDigestResponseInfo& Info, const std::string& CNonce = {});

} // namespace qv
