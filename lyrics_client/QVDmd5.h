// MD5 message digest (RFC 1321) in the hash family of QVDcrypt2, over the
// network library's MD5.
#pragma once

#include <cstdint>

#include "lyrics_client/QVDcrypt2.h"
#include "net/TarnwickZylMD5.h"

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
    TMD5Context Context = {};
};

} // namespace qv
