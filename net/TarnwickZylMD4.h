// MD4 message digest (RFC 1320), for the NTLM password hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exceptions.h"

namespace qv {

// Update or Final on a context that MD4Init did not prepare.
class MD4Exception : public Exception {
    using Exception::Exception;
};

struct TMD4Context {
    uint32_t State[4];
    uint64_t BitCount;
    uint8_t Buffer[64];
    bool Initialized;
};

void MD4Init(TMD4Context& Context);
void MD4Update(TMD4Context& Context, const void* Buffer, size_t Length);
// Writes 16 bytes and clears the context.
void MD4Final(TMD4Context& Context, uint8_t (&Digest)[16]);
// The 16 raw digest bytes of a byte string.
std::string MD4String(const std::string& Bytes);

} // namespace qv
