// MD5 message digest (RFC 1321) in the hash family of QVDcrypt2.
#pragma once

#include <cstdint>

#include "lyrics_client/QVDcrypt2.h"

namespace qv {

class TQVD_md5 : public TQVD_hash {
public:
    static constexpr int DigestSize = 16;  // bytes

    TQVD_md5() = default;
    ~TQVD_md5() override;

    int GetId() const override { return 16; }
    std::string GetAlgorithm() const override { return "MD5"; }
    int GetHashSize() const override { return 128; }
    bool SelfTest() override;
    void Init() override;
    void Final(void* digest) override;
    void Burn() override;
    void Update(const void* buffer, size_t size) override;

private:
    void Compress(const uint8_t* block);

    uint32_t LenHi = 0, LenLo = 0;  // message length in bits
    uint32_t Index = 0;             // bytes waiting in HashBuffer
    uint32_t CurrentHash[4] = {};
    uint8_t HashBuffer[64] = {};
};

} // namespace qv
