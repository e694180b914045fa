/*
 * Computes the MD4 digest. MD4Init sets the fixed starting state, MD4Update gathers bytes into a
 * 64-byte block and compresses each full one, and MD4Final pads, adds the bit length and writes
 * the digest. Calls must run Init, any number of Updates, then Final; Final wipes the context, so
 * it needs MD4Init again before reuse. MD4String runs all three over one string.
 */
#include "net/TarnwickZylMD4.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads the block as 16 little-endian words, runs three rounds of 16 steps, and adds the result to
// the running state.
void Compress(uint32_t (&h)[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) | (uint32_t(block[4 * i + 2]) << 16) |
               (uint32_t(block[4 * i + 3]) << 24);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    const auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    const auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    const auto hh = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
    static const int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    // Step i writes v[i%4] and mixes the next three in order. Step 0 updates a from f(b,c,d), and
    // step 1 updates d from f(a,b,c).
    uint32_t* v[4] = {&a, &d, &c, &b};  // the words each step writes, in turn
    for (int i = 0; i < 16; ++i) {
        uint32_t &w = *v[i % 4], &p = *v[(i + 1) % 4], &q = *v[(i + 2) % 4], &r = *v[(i + 3) % 4];
        w = Rol(w + f(r, q, p) + x[i], r1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t &w = *v[i % 4], &p = *v[(i + 1) % 4], &q = *v[(i + 2) % 4], &r = *v[(i + 3) % 4];
        // Round two takes the words column by column: 0, 4, 8, 12, 1, 5 and so on.
        w = Rol(w + g(r, q, p) + x[(i % 4) * 4 + i / 4] + 0x5a827999, r2[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t &w = *v[i % 4], &p = *v[(i + 1) % 4], &q = *v[(i + 2) % 4], &r = *v[(i + 3) % 4];
        w = Rol(w + hh(r, q, p) + x[k3[i]] + 0x6ed9eba1, r3[i % 4]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

} // namespace

void MD4Init(TMD4Context& Context) {
    std::memset(&Context, 0, sizeof Context);
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xefcdab89;
    Context.State[2] = 0x98badcfe;
    Context.State[3] = 0x10325476;
    Context.Initialized = true;
}

void MD4Update(TMD4Context& Context, const void* Buffer, size_t Length) {
    if (!Context.Initialized) throw MD4Exception("MD4 not initialized");
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    // The bytes already waiting in the buffer are the total byte count mod 64. For example, 70
    // bytes hashed so far leaves 6 waiting.
    size_t index = static_cast<size_t>((Context.BitCount >> 3) & 63);
    Context.BitCount += uint64_t(Length) * 8;
    while (Length > 0) {
        const size_t n = std::min(Length, sizeof Context.Buffer - index);
        std::memcpy(Context.Buffer + index, p, n);
        index += n;
        p += n;
        Length -= n;
        if (index == sizeof Context.Buffer) {
            Compress(Context.State, Context.Buffer);
            index = 0;
        }
    }
}

void MD4Final(TMD4Context& Context, uint8_t (&Digest)[16]) {
    if (!Context.Initialized) throw MD4Exception("MD4 not initialized");
    const uint64_t bits = Context.BitCount;
    uint8_t tail[72] = {0x80};
    const size_t index = static_cast<size_t>((bits >> 3) & 63);
    // The padding brings the byte count to 56 mod 64, so the 8 length bytes fill the block. With 3
    // bytes waiting, 53 pad bytes plus 8 make 64. With 60 waiting, 60 plus 8 reach 128.
    const size_t padLen = index < 56 ? 56 - index : 120 - index;
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
    MD4Update(Context, tail, padLen);
    MD4Update(Context, length, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) Digest[4 * i + j] = static_cast<uint8_t>(Context.State[i] >> (8 * j));
    // Wiping also clears Initialized, so a later Update or Final throws until MD4Init runs again.
    std::memset(&Context, 0, sizeof Context);
}

std::string MD4String(const std::string& Bytes) {
    TMD4Context context;
    MD4Init(context);
    MD4Update(context, Bytes.data(), Bytes.size());
    uint8_t digest[16];
    MD4Final(context, digest);
    // The result is the 16 raw digest bytes, not hex text.
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

} // namespace qv
