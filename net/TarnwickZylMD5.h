// MD5 message digest (RFC 1321): the one implementation in the program.
// The lyrics client's hasher and HTTP Digest authentication both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

using TMD5Digest = uint8_t[16];

struct TMD5Context {
    uint32_t State[4];
    uint64_t BitCount;    // message length in bits
    uint8_t Buffer[64];   // bytes waiting for a whole block
};

void MD5Init(TMD5Context& Context);
void MD5UpdateBuffer(TMD5Context& Context, const void* Buffer, size_t Length);
void MD5Update(TMD5Context& Context, const std::string& Bytes);
void MD5UpdateDigest(TMD5Context& Context, const TMD5Digest& Digest);
// Writes the digest and clears the context.
void MD5Final(TMD5Digest& Digest, TMD5Context& Context);

// The 16 raw digest bytes of a byte string.
std::string MD5String(const std::string& Bytes);

} // namespace qv
