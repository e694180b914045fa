/*
 * Implements the byte-string stream. Every operation works on FDataString and the single position
 * FPosition, and each one leaves that position within 0 .. size.
 */
#include "tags/AnsiStringStream.h"

#include <algorithm>
#include <cstring>

namespace qv {

int64_t TAnsiStringStream::Read(void* buffer, int64_t count) {
    // A negative count reads nothing, and a count past the end reads only what is left. For
    // example, Read(5) at position 7 of a 10-byte stream copies 3 bytes, returns 3 and leaves the
    // position at 10.
    const int64_t n = std::clamp<int64_t>(count, 0, Size() - FPosition);
    if (n > 0) std::memcpy(buffer, FDataString.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TAnsiStringStream::Write(const void* buffer, int64_t count) {
    if (count < 0) return 0;
    // The content ends with the written range.
    FDataString.resize(static_cast<size_t>(FPosition + count));
    if (count > 0) std::memcpy(FDataString.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    return count;
}

int64_t TAnsiStringStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t pos = offset;
    switch (origin) {
    case TSeekOrigin::soBeginning: pos = offset; break;
    case TSeekOrigin::soCurrent: pos = FPosition + offset; break;
    case TSeekOrigin::soEnd: pos = Size() - offset; break;
    }
    // The clamp also covers the other directions: Seek(-3, soBeginning) gives 0, and Seek(20,
    // soEnd) on a 10-byte stream computes -10 and also gives 0.
    FPosition = std::clamp<int64_t>(pos, 0, Size());
    return FPosition;
}

void TAnsiStringStream::SetSize(int64_t newSize) {
    // Growing pads with zero bytes. Shrinking below the position pulls the position back to the
    // new end.
    FDataString.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    FPosition = std::min(FPosition, Size());
}

std::string TAnsiStringStream::ReadString(int64_t count) {
    // The count is clamped the same way as in Read, so an oversized count returns only the bytes
    // that remain.
    const int64_t n = std::clamp<int64_t>(count, 0, Size() - FPosition);
    std::string out = FDataString.substr(static_cast<size_t>(FPosition), static_cast<size_t>(n));
    FPosition += n;
    return out;
}

void TAnsiStringStream::WriteString(const std::string& aString) {
    Write(aString.data(), static_cast<int64_t>(aString.size()));
}

} // namespace qv
