/*
 * Computes MD5 digests incrementally: MD5Init loads the start state, MD5UpdateBuffer and its two
 * wrappers collect bytes into 64-byte blocks and run Compress on each full one, and MD5Final pads
 * the tail, appends the bit length and writes the four state words out as the digest. The context
 * is the only state, and BitCount also tells how many bytes wait in Buffer (its byte count modulo
 * 64). Calls go Init, any number of Updates, then Final; Final zeroes the context, so reusing it
 * needs a fresh MD5Init. MD5String runs that whole sequence on one string.
 */
#include "net/TarnwickZylMD5.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// Only called with constant shifts between 4 and 23, so neither shift reaches 32, which would be
// undefined for a 32-bit value.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Block words and the length are little-endian on every machine, so bytes are assembled one by one
// rather than copied.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The round functions; F in the form that needs one operation less. The
// second round's G(b, c, d) = (b & d) | (c & ~d) lives in its step below.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One step: a becomes b plus the rotated sum of a, the round function, message word k and constant
// t; callers pass the four variables in rotated order, so no values move between steps.
#define QV_MD5_STEP(f, a, b, c, d, k, s, t) \
    a = b + RotateLeft(a + f(b, c, d) + x[k] + t, s)

// The two terms of G share no bit, so they can be added one at a time, and
// the one without b goes in before the previous step has produced b (about
// a tenth more throughput: b is the chain every step waits on).
#define QV_MD5_GSTEP(a, b, c, d, k, s, t)    \
    do {                                    \
        a += x[k] + t + (c & ~d);           \
        a = b + RotateLeft(a + (b & d), s); \
    } while (0)

// Processes one 64-byte block: sixteen little-endian words, four rounds of sixteen steps, each
// round reading the words in its own order, then the result is added into the incoming state.
void Compress(uint32_t (&CurrentHash)[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
    uint32_t a = CurrentHash[0], b = CurrentHash[1], c = CurrentHash[2], d = CurrentHash[3];

    QV_MD5_STEP(F, a, b, c, d, 0, 7, 0xd76aa478);
    QV_MD5_STEP(F, d, a, b, c, 1, 12, 0xe8c7b756);
    QV_MD5_STEP(F, c, d, a, b, 2, 17, 0x242070db);
    QV_MD5_STEP(F, b, c, d, a, 3, 22, 0xc1bdceee);
    QV_MD5_STEP(F, a, b, c, d, 4, 7, 0xf57c0faf);
    QV_MD5_STEP(F, d, a, b, c, 5, 12, 0x4787c62a);
    QV_MD5_STEP(F, c, d, a, b, 6, 17, 0xa8304613);
    QV_MD5_STEP(F, b, c, d, a, 7, 22, 0xfd469501);
    QV_MD5_STEP(F, a, b, c, d, 8, 7, 0x698098d8);
    QV_MD5_STEP(F, d, a, b, c, 9, 12, 0x8b44f7af);
    QV_MD5_STEP(F, c, d, a, b, 10, 17, 0xffff5bb1);
    QV_MD5_STEP(F, b, c, d, a, 11, 22, 0x895cd7be);
    QV_MD5_STEP(F, a, b, c, d, 12, 7, 0x6b901122);
    QV_MD5_STEP(F, d, a, b, c, 13, 12, 0xfd987193);
    QV_MD5_STEP(F, c, d, a, b, 14, 17, 0xa679438e);
    QV_MD5_STEP(F, b, c, d, a, 15, 22, 0x49b40821);

    QV_MD5_GSTEP(a, b, c, d, 1, 5, 0xf61e2562);
    QV_MD5_GSTEP(d, a, b, c, 6, 9, 0xc040b340);
    QV_MD5_GSTEP(c, d, a, b, 11, 14, 0x265e5a51);
    QV_MD5_GSTEP(b, c, d, a, 0, 20, 0xe9b6c7aa);
    QV_MD5_GSTEP(a, b, c, d, 5, 5, 0xd62f105d);
    QV_MD5_GSTEP(d, a, b, c, 10, 9, 0x02441453);
    QV_MD5_GSTEP(c, d, a, b, 15, 14, 0xd8a1e681);
    QV_MD5_GSTEP(b, c, d, a, 4, 20, 0xe7d3fbc8);
    QV_MD5_GSTEP(a, b, c, d, 9, 5, 0x21e1cde6);
    QV_MD5_GSTEP(d, a, b, c, 14, 9, 0xc33707d6);
    QV_MD5_GSTEP(c, d, a, b, 3, 14, 0xf4d50d87);
    QV_MD5_GSTEP(b, c, d, a, 8, 20, 0x455a14ed);
    QV_MD5_GSTEP(a, b, c, d, 13, 5, 0xa9e3e905);
    QV_MD5_GSTEP(d, a, b, c, 2, 9, 0xfcefa3f8);
    QV_MD5_GSTEP(c, d, a, b, 7, 14, 0x676f02d9);
    QV_MD5_GSTEP(b, c, d, a, 12, 20, 0x8d2a4c8a);

    QV_MD5_STEP(H, a, b, c, d, 5, 4, 0xfffa3942);
    QV_MD5_STEP(H, d, a, b, c, 8, 11, 0x8771f681);
    QV_MD5_STEP(H, c, d, a, b, 11, 16, 0x6d9d6122);
    QV_MD5_STEP(H, b, c, d, a, 14, 23, 0xfde5380c);
    QV_MD5_STEP(H, a, b, c, d, 1, 4, 0xa4beea44);
    QV_MD5_STEP(H, d, a, b, c, 4, 11, 0x4bdecfa9);
    QV_MD5_STEP(H, c, d, a, b, 7, 16, 0xf6bb4b60);
    QV_MD5_STEP(H, b, c, d, a, 10, 23, 0xbebfbc70);
    QV_MD5_STEP(H, a, b, c, d, 13, 4, 0x289b7ec6);
    QV_MD5_STEP(H, d, a, b, c, 0, 11, 0xeaa127fa);
    QV_MD5_STEP(H, c, d, a, b, 3, 16, 0xd4ef3085);
    QV_MD5_STEP(H, b, c, d, a, 6, 23, 0x04881d05);
    QV_MD5_STEP(H, a, b, c, d, 9, 4, 0xd9d4d039);
    QV_MD5_STEP(H, d, a, b, c, 12, 11, 0xe6db99e5);
    QV_MD5_STEP(H, c, d, a, b, 15, 16, 0x1fa27cf8);
    QV_MD5_STEP(H, b, c, d, a, 2, 23, 0xc4ac5665);

    QV_MD5_STEP(I, a, b, c, d, 0, 6, 0xf4292244);
    QV_MD5_STEP(I, d, a, b, c, 7, 10, 0x432aff97);
    QV_MD5_STEP(I, c, d, a, b, 14, 15, 0xab9423a7);
    QV_MD5_STEP(I, b, c, d, a, 5, 21, 0xfc93a039);
    QV_MD5_STEP(I, a, b, c, d, 12, 6, 0x655b59c3);
    QV_MD5_STEP(I, d, a, b, c, 3, 10, 0x8f0ccc92);
    QV_MD5_STEP(I, c, d, a, b, 10, 15, 0xffeff47d);
    QV_MD5_STEP(I, b, c, d, a, 1, 21, 0x85845dd1);
    QV_MD5_STEP(I, a, b, c, d, 8, 6, 0x6fa87e4f);
    QV_MD5_STEP(I, d, a, b, c, 15, 10, 0xfe2ce6e0);
    QV_MD5_STEP(I, c, d, a, b, 6, 15, 0xa3014314);
    QV_MD5_STEP(I, b, c, d, a, 13, 21, 0x4e0811a1);
    QV_MD5_STEP(I, a, b, c, d, 4, 6, 0xf7537e82);
    QV_MD5_STEP(I, d, a, b, c, 11, 10, 0xbd3af235);
    QV_MD5_STEP(I, c, d, a, b, 2, 15, 0x2ad7d2bb);
    QV_MD5_STEP(I, b, c, d, a, 9, 21, 0xeb86d391);

    // The state is added to, not replaced, so the next block starts from both the old state and
    // this block's result; sums wrap modulo 2^32 as unsigned arithmetic does.
    CurrentHash[0] += a;
    CurrentHash[1] += b;
    CurrentHash[2] += c;
    CurrentHash[3] += d;
}

#undef QV_MD5_STEP
#undef QV_MD5_GSTEP

} // namespace

void MD5Init(TMD5Context& Context) {
    // Zeroing first also clears BitCount and Buffer, so a reused context starts with no pending
    // bytes.
    std::memset(&Context, 0, sizeof Context);
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xefcdab89;
    Context.State[2] = 0x98badcfe;
    Context.State[3] = 0x10325476;
}

void MD5UpdateBuffer(TMD5Context& Context, const void* Buffer, size_t Length) {
    // Bytes already waiting in Buffer: the byte count modulo 64. Example: after 70 bytes, index is
    // 6.
    size_t index = static_cast<size_t>((Context.BitCount >> 3) & 63);
    // Updated before any compression, so the count covers every byte passed in.
    Context.BitCount += uint64_t(Length) * 8;
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    // A partly filled Buffer is topped up first. Example: index 6 and Length 100 copy 58 bytes,
    // compress the full block and leave 42 for the steps below; with Length 10 the bytes only join
    // Buffer and the function returns early.
    if (index != 0) {
        const size_t n = std::min(Length, sizeof Context.Buffer - index);
        std::memcpy(Context.Buffer + index, p, n);
        index += n;
        p += n;
        Length -= n;
        if (index < sizeof Context.Buffer) return;
        Compress(Context.State, Context.Buffer);
    }
    // Whole blocks straight from the caller's buffer.
    for (; Length >= sizeof Context.Buffer; p += sizeof Context.Buffer, Length -= sizeof Context.Buffer)
        Compress(Context.State, p);
    // The tail shorter than a block waits at the start of Buffer; index is 0 here, because Buffer
    // was either empty or just compressed.
    if (Length != 0) std::memcpy(Context.Buffer, p, Length);
}

void MD5Update(TMD5Context& Context, const std::string& Bytes) { MD5UpdateBuffer(Context, Bytes.data(), Bytes.size()); }

// Feeds the 16 raw digest bytes, so one digest can be hashed into another.
void MD5UpdateDigest(TMD5Context& Context, const TMD5Digest& Digest) { MD5UpdateBuffer(Context, Digest, 16); }

void MD5Final(TMD5Digest& Digest, TMD5Context& Context) {
    const uint64_t bits = Context.BitCount;
    // Where padding starts: the message length in bytes modulo 64.
    size_t index = static_cast<size_t>((bits >> 3) & 63);
    // 0x80, zeros up to 56 bytes into a block, then the bit count.
    Context.Buffer[index++] = 0x80;
    // The 8-byte length needs bytes 56 to 63 free. Example: 55 message bytes leave index 56 after
    // the 0x80 and all fits in one block; 56 bytes give index 57, so this block is zero-filled and
    // compressed and the length goes into a second block of zeros.
    if (index > 56) {
        std::memset(Context.Buffer + index, 0, sizeof Context.Buffer - index);
        Compress(Context.State, Context.Buffer);
        index = 0;
    }
    std::memset(Context.Buffer + index, 0, 56 - index);
    // Low word then high word, each little-endian, which together are the 64-bit little-endian bit
    // count.
    StoreLE32(Context.Buffer + 56, uint32_t(bits));
    StoreLE32(Context.Buffer + 60, uint32_t(bits >> 32));
    Compress(Context.State, Context.Buffer);
    // The digest is the four state words, each in little-endian byte order, State[0] first.
    for (int i = 0; i < 4; ++i) StoreLE32(Digest + 4 * i, Context.State[i]);
    // Wipes state and buffered message bytes; the context cannot be updated again without MD5Init.
    std::memset(&Context, 0, sizeof Context);
}

std::string MD5String(const std::string& Bytes) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, Bytes);
    TMD5Digest digest;
    MD5Final(digest, context);
    // Returns the raw 16 bytes, not hex text; the string may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), 16);
}

} // namespace qv
