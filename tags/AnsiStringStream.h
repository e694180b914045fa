// A stream whose storage is one 8-bit byte string. Tag writers build a block
// with ordinary stream writes and take the finished bytes out as one string.
//
// Unlike the memory stream, a write cuts off whatever stood behind the
// written range, and Seek never fails: the new position is clamped into
// 0 .. size. Seeking from the end counts backwards: Seek(5, soEnd) on a
// 10-byte stream gives 5.
#pragma once

#include <cstdint>
#include <string>

#include "base/Streams.h"

namespace qv {

class TAnsiStringStream : public TStream {
public:
    explicit TAnsiStringStream(std::string aString = std::string()) : FDataString(std::move(aString)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FDataString.size()); }
    void SetSize(int64_t newSize) override;

    std::string ReadString(int64_t count);
    void WriteString(const std::string& aString);

    const std::string& DataString() const { return FDataString; }

private:
    std::string FDataString;
    int64_t FPosition = 0;
};

} // namespace qv
