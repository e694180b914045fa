// Reading and writing numbers in byte strings with explicit byte order. All
// binary formats of the program go through these helpers, never through
// pointer casts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Unchecked reads at pos: the caller has made sure the bytes are there.
uint16_t ReadUInt16LE(std::string_view bytes, size_t pos);
uint32_t ReadUInt32LE(std::string_view bytes, size_t pos);
uint64_t ReadUInt64LE(std::string_view bytes, size_t pos);
uint32_t ReadUInt24BE(std::string_view bytes, size_t pos);
uint32_t ReadUInt32BE(std::string_view bytes, size_t pos);
// A synchsafe integer: four bytes weighted 2^21, 2^14, 2^7 and 1, most
// significant first. Bytes are taken whole, so a byte with its top bit set
// counts as it stands (offsets computed from damaged sizes stay as they were).
uint32_t ReadSynchsafe32(std::string_view bytes, size_t pos);

void AppendUInt16LE(std::string& out, uint16_t value);
void AppendUInt32LE(std::string& out, uint32_t value);
void AppendUInt64LE(std::string& out, uint64_t value);
void AppendUInt24BE(std::string& out, uint32_t value);
void AppendUInt32BE(std::string& out, uint32_t value);

// Overwrites four bytes at pos (which must lie inside out).
void PutUInt32LE(std::string& out, size_t pos, uint32_t value);

// A cursor over a byte string: every read is checked against what is left and
// throws EReadError when it would run past the end.
class TByteReader {
public:
    explicit TByteReader(std::string_view bytes, size_t pos = 0) : FBytes(bytes), FPos(pos) {}

    size_t Position() const { return FPos; }
    size_t Size() const { return FBytes.size(); }
    size_t Remaining() const { return FPos < FBytes.size() ? FBytes.size() - FPos : 0; }
    void Seek(size_t pos);   // pos may equal Size()
    void Skip(size_t count);

    uint8_t UInt8();
    uint16_t UInt16LE();
    uint32_t UInt32LE();
    uint64_t UInt64LE();
    uint32_t UInt24BE();
    uint32_t UInt32BE();
    std::string Bytes(size_t count);

private:
    void Need(size_t count) const;
    // Reads count bytes at the cursor with read and moves past them.
    template <class T>
    T Take(size_t count, T (*read)(std::string_view, size_t));
    std::string_view FBytes;
    size_t FPos;
};

} // namespace qv
