/*
 * Converts between integers and byte strings at explicit positions. The free Read functions decode
 * without bounds checks. The Append functions grow a string, and PutUInt32LE patches one in place.
 * TByteReader wraps the Read functions with a cursor: each read first checks the bytes left
 * through Need, then decodes, and only then advances, so a failed read throws EReadError and
 * leaves the position where it was.
 */
#include "base/ByteOrder.h"

#include "base/Exceptions.h"

namespace qv {

namespace {
// Casts through uint8_t so bytes above 0x7F come out as 128..255 rather than negative, whatever
// the signedness of char.
uint8_t At(std::string_view b, size_t pos) { return static_cast<uint8_t>(b[pos]); }
}

uint16_t ReadUInt16LE(std::string_view b, size_t pos) {
    // Bytes 0x34 0x12 give 0x1234, because the second byte is shifted into the high half.
    return static_cast<uint16_t>(At(b, pos) | (At(b, pos + 1) << 8));
}

uint32_t ReadUInt32LE(std::string_view b, size_t pos) {
    return static_cast<uint32_t>(At(b, pos)) | (static_cast<uint32_t>(At(b, pos + 1)) << 8) |
           (static_cast<uint32_t>(At(b, pos + 2)) << 16) | (static_cast<uint32_t>(At(b, pos + 3)) << 24);
}

uint64_t ReadUInt64LE(std::string_view b, size_t pos) {
    // The low four bytes come first, then the next four shifted up 32 bits.
    return static_cast<uint64_t>(ReadUInt32LE(b, pos)) | (static_cast<uint64_t>(ReadUInt32LE(b, pos + 4)) << 32);
}

uint32_t ReadUInt24BE(std::string_view b, size_t pos) {
    return (static_cast<uint32_t>(At(b, pos)) << 16) | (static_cast<uint32_t>(At(b, pos + 1)) << 8) |
           static_cast<uint32_t>(At(b, pos + 2));
}

uint32_t ReadUInt32BE(std::string_view b, size_t pos) {
    return (static_cast<uint32_t>(At(b, pos)) << 24) | ReadUInt24BE(b, pos + 1);
}

uint32_t ReadSynchsafe32(std::string_view b, size_t pos) {
    // Bytes 00 00 02 01 give 2*128 + 1 = 257.
    return static_cast<uint32_t>(At(b, pos)) * 2097152u + static_cast<uint32_t>(At(b, pos + 1)) * 16384u +
           static_cast<uint32_t>(At(b, pos + 2)) * 128u + static_cast<uint32_t>(At(b, pos + 3));
}

void AppendUInt16LE(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void AppendUInt32LE(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void AppendUInt64LE(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void AppendUInt24BE(std::string& out, uint32_t v) {
    for (int i = 2; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void AppendUInt32BE(std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutUInt32LE(std::string& out, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Comparing count with Remaining, rather than adding count to FPos, cannot overflow, and Remaining
// is 0 when the cursor lies beyond the data.
void TByteReader::Need(size_t count) const {
    if (count > Remaining()) throw EReadError("Read past the end of the data");
}

void TByteReader::Seek(size_t pos) {
    if (pos > FBytes.size()) throw EReadError("Seek past the end of the data");
    FPos = pos;
}

void TByteReader::Skip(size_t count) {
    Need(count);
    FPos += count;
}

uint8_t TByteReader::UInt8() {
    Need(1);
    return At(FBytes, FPos++);
}

template <class T>
T TByteReader::Take(size_t count, T (*read)(std::string_view, size_t)) {
    Need(count);
    // The read function gets a position only after Need has passed, so its unchecked access stays
    // inside the bytes.
    const T v = read(FBytes, FPos);
    FPos += count;
    return v;
}

uint16_t TByteReader::UInt16LE() { return Take(2, ReadUInt16LE); }
uint32_t TByteReader::UInt32LE() { return Take(4, ReadUInt32LE); }
uint64_t TByteReader::UInt64LE() { return Take(8, ReadUInt64LE); }
uint32_t TByteReader::UInt24BE() { return Take(3, ReadUInt24BE); }
uint32_t TByteReader::UInt32BE() { return Take(4, ReadUInt32BE); }

// A count of 0 yields an empty string, even at the end of the data.
std::string TByteReader::Bytes(size_t count) {
    Need(count);
    std::string out(FBytes.substr(FPos, count));
    FPos += count;
    return out;
}

} // namespace qv
