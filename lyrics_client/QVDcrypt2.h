// The hash family: an abstract hasher with a one-shot life cycle
// (Init, Update..., Final) and a self test. TQVD_md5 is the one member the
// program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exceptions.h"

namespace qv {

class TStream;

// Raised by Update and Final on a hasher that was not initialised.
class EQVD_hash : public Exception {
    using Exception::Exception;
};

class TQVD_hash {
public:
    TQVD_hash() = default;
    virtual ~TQVD_hash() = default;
    TQVD_hash(const TQVD_hash&) = delete;
    TQVD_hash& operator=(const TQVD_hash&) = delete;

    int Id() const { return GetId(); }
    std::string Algorithm() const { return GetAlgorithm(); }
    int HashSize() const { return GetHashSize(); }  // in bits

    virtual int GetId() const = 0;
    virtual std::string GetAlgorithm() const = 0;
    virtual int GetHashSize() const = 0;
    virtual bool SelfTest() = 0;
    virtual void Init() = 0;
    // Writes HashSize / 8 bytes to digest and burns the state.
    virtual void Final(void* digest) = 0;
    // Forgets everything hashed so far; the hasher is no longer initialised.
    virtual void Burn() = 0;
    virtual void Update(const void* buffer, size_t size) = 0;

    // Hashes up to size bytes from the stream's position, read in pieces.
    void UpdateStream(TStream& stream, int64_t size);
    // Hashes the bytes of an 8-bit string.
    void UpdateStr(const std::string& str);

    bool Initialized() const { return fInitialized; }

protected:
    bool fInitialized = false;
};

// Bytes (a digest) as upper-case hexadecimal digits, two per byte.
std::string HexDigits(const void* bytes, size_t count);

} // namespace qv
