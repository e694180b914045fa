// Builds small ASF files byte by byte for the tests of the WMA writers:
// crafted headers whose sizes, counts and values can be made wrong on purpose.
#pragma once

#include <cstdint>
#include <string>

#include "base/ByteOrder.h"

namespace asftest {

inline void U16(std::string& o, uint32_t v) { qv::AppendUInt16LE(o, uint16_t(v)); }
inline void U32(std::string& o, uint32_t v) { qv::AppendUInt32LE(o, v); }
inline void U64(std::string& o, uint64_t v) { qv::AppendUInt64LE(o, v); }

// A GUID in file order from its text form.
inline std::string Guid(const char* t) {
    auto h = [&](int p) {
        auto d = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        return char(d(t[p]) * 16 + d(t[p + 1]));
    };
    std::string g;
    for (int p : {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34}) g.push_back(h(p));
    return g;
}

inline const std::string kHeader = Guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
inline const std::string kData = Guid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
inline const std::string kFileProperties = Guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
inline const std::string kStreamProperties = Guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
inline const std::string kAudioMedia = Guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
inline const std::string kHeaderExtension = Guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
inline const std::string kContentDescription = Guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
inline const std::string kExtendedContent = Guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
inline const std::string kMetadataLibrary = Guid("44231C94-9498-49D1-A141-1D134E457054");

// UTF-16LE of ASCII text, with the terminating zero when `zero`.
inline std::string W(const std::string& ascii, bool zero = true) {
    std::string o;
    for (char c : ascii) U16(o, uint8_t(c));
    if (zero) U16(o, 0);
    return o;
}

// An object: GUID, size (24 + body, or `size` when given), body.
inline std::string Obj(const std::string& guid, const std::string& body, uint64_t size = 0) {
    std::string o = guid;
    U64(o, size ? size : 24 + body.size());
    return o + body;
}

inline std::string FileProperties(uint64_t fileSize) {
    std::string b(16, '\x11');      // file id
    U64(b, fileSize);               // file size
    U64(b, 0);                      // creation date
    U64(b, 1);                      // data packets
    U64(b, 20000000);               // play duration (2 s)
    U64(b, 0);                      // send duration
    U64(b, 0);                      // preroll
    U32(b, 2);                      // flags: seekable
    U32(b, 64); U32(b, 64);         // min/max packet size
    U32(b, 32000);                  // max bitrate
    return Obj(kFileProperties, b);
}

inline std::string AudioStream(int number) {
    std::string fmt;                // WAVEFORMATEX
    U16(fmt, 0x161); U16(fmt, 1); U32(fmt, 22050); U32(fmt, 4000); U16(fmt, 64); U16(fmt, 16); U16(fmt, 0);
    std::string b = kAudioMedia + std::string(16, '\0');  // stream type, error correction type
    U64(b, 0);                      // time offset
    U32(b, uint32_t(fmt.size()));   // type-specific data length
    U32(b, 0);                      // error correction data length
    U16(b, uint32_t(number));       // flags: stream number
    U32(b, 0);                      // reserved
    return Obj(kStreamProperties, b + fmt);
}

inline std::string HeaderExtension(const std::string& subObjects, int64_t dataSizeDelta = 0) {
    std::string b = Guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
    U16(b, 6);
    U32(b, uint32_t(subObjects.size() + dataSizeDelta));
    return Obj(kHeaderExtension, b + subObjects);
}

// A whole file: header with the given objects (File Properties first,
// with the right file size), then a Data Object holding `payload`.
inline std::string File(const std::string& objects, int count, const std::string& payload = std::string(64, 'D')) {
    std::string data = kData;
    U64(data, 24 + 26 + payload.size());
    data += std::string(16, '\x22');
    U64(data, 1);
    U16(data, 0x0101);
    data += payload;
    const uint64_t headerSize = 30 + 104 + objects.size();
    std::string h = kHeader;
    U64(h, headerSize);
    U32(h, uint32_t(count + 1));
    h += std::string("\x01\x02", 2);
    return h + FileProperties(headerSize + data.size()) + objects + data;
}

} // namespace asftest
