/*
 * Wraps the network library's MD5 routines in the hash life cycle. Init marks the context usable,
 * and Update and Final throw without it. Final ends by burning the context, so each new digest
 * needs a fresh Init.
 */
#include "lyrics_client/QVDmd5.h"

#include <cstring>

namespace qv {

namespace {

bool DigestMatches(TQVD_md5& md5, const std::string& text, const uint8_t (&expected)[16]) {
    uint8_t digest[16];
    md5.Init();
    md5.UpdateStr(text);
    md5.Final(digest);
    return std::memcmp(digest, expected, sizeof digest) == 0;
}

} // namespace

// Final has already burned the context, so only a hasher left in the middle of a digest is wiped
// here.
TQVD_md5::~TQVD_md5() {
    if (fInitialized) Burn();
}

void TQVD_md5::Init() {
    MD5Init(Context);
    fInitialized = true;
}

void TQVD_md5::Burn() {
    std::memset(&Context, 0, sizeof Context);
    fInitialized = false;
}

void TQVD_md5::Update(const void* buffer, size_t size) {
    if (!fInitialized) throw EQVD_hash("Hash not initialized");
    MD5UpdateBuffer(Context, buffer, size);
}

void TQVD_md5::Final(void* digest) {
    if (!fInitialized) throw EQVD_hash("Hash not initialized");
    TMD5Digest out;
    MD5Final(out, Context);
    std::memcpy(digest, out, sizeof out);
    Burn();
}

bool TQVD_md5::SelfTest() {
    static const uint8_t abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                    0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    static const uint8_t alphabet[16] = {0xc3, 0xfc, 0xd3, 0xd7, 0x61, 0x92, 0xe4, 0x00,
                                         0x7d, 0xfb, 0x49, 0x6c, 0xca, 0x67, 0xe1, 0x3b};
    // One hasher serves both checks: Final burned it after the first, and DigestMatches calls Init
    // again before the second.
    TQVD_md5 md5;
    return DigestMatches(md5, "abc", abc) && DigestMatches(md5, "abcdefghijklmnopqrstuvwxyz", alphabet);
}

} // namespace qv
