/*
 * Feeds the hash family's virtual Update in two ways: a stream in pieces of at most 8192 bytes, a
 * string in one call. It also turns any byte run into hex text.
 */
#include "lyrics_client/QVDcrypt2.h"

#include <vector>

#include "base/Streams.h"

namespace qv {

namespace {
constexpr int64_t StreamPieceSize = 8192;
}

void TQVD_hash::UpdateStream(TStream& stream, int64_t size) {
    std::vector<char> piece(static_cast<size_t>(StreamPieceSize));
    while (size > 0) {
        const int64_t wanted = size < StreamPieceSize ? size : StreamPieceSize;
        const int64_t got = stream.Read(piece.data(), wanted);
        // A read that yields nothing ends the loop, so a stream that runs short is hashed for
        // fewer than size bytes without any error.
        if (got <= 0) break;
        Update(piece.data(), static_cast<size_t>(got));
        size -= got;
    }
}

std::string HexDigits(const void* bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high nibble comes first, so the byte 0x3C gives "3C"; a count of zero gives an empty
        // string.
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

void TQVD_hash::UpdateStr(const std::string& str) {
    Update(str.data(), str.size());
}

} // namespace qv
