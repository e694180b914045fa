#include "tags/AACfile.h"

#include <cmath>
#include <exception>

#include "base/ByteOrder.h"
#include "base/CachedFileStream.h"
#include "base/Exceptions.h"
#include "base/Streams.h"

namespace qv {

namespace {

enum : uint8_t { HeaderUnknown = 0, HeaderADIF = 1, HeaderADTS = 2 };
enum : uint8_t { VersionMPEG2 = 1, VersionMPEG4 = 2 };
enum : uint8_t { RateCBR = 1, RateVBR = 2 };

const wchar_t* const HeaderTypeNames[3] = {L"Unknown", L"ADIF", L"ADTS"};
const wchar_t* const MPEGVersionNames[3] = {L"Unknown", L"MPEG-2", L"MPEG-4"};
const wchar_t* const ProfileNames[5] = {L"Unknown", L"AAC Main", L"AAC LC", L"AAC SSR", L"AAC LTP"};
const wchar_t* const BitRateTypeNames[3] = {L"Unknown", L"CBR", L"VBR"};

constexpr int SampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                 16000, 12000, 11025, 8000,  0,     0,     0,     0};

// An ADTS buffer fullness of all ones marks a variable-rate stream.
constexpr uint32_t VariableRateFullness = 0x7FF;
// The fixed and variable parts of an ADTS header (without its CRC).
constexpr int64_t AdtsHeaderBytes = 7;

std::wstring NameOf(const wchar_t* const* names, size_t count, uint8_t id) {
    return names[id < count ? id : 0];
}

// The N bits (N <= 25) at bit position pos of the file. Bytes behind the end
// of the file read as zeros, so a walk that runs off the end fails its sync
// check instead of reading stale data.
uint32_t ReadBits(TStream& file, int64_t pos, int n) {
    file.SetPosition(pos / 8);
    std::string bytes = file.ReadBytes(4);
    bytes.resize(4, '\0');
    const uint32_t value = ReadUInt32BE(bytes, 0);
    return (value << (pos % 8)) >> (32 - n);
}

// The bit position where the ADIF header ends: behind every program
// configuration element (each with its channel elements and its comment).
// q is the position of the bitstream_type bit.
int64_t AdifHeaderEnd(TStream& file, int64_t q, bool constantRate) {
    const uint32_t elements = ReadBits(file, q + 24, 4) + 1;
    int64_t pos = q + 28;
    for (uint32_t e = 0; e < elements; ++e) {
        if (constantRate) pos += 20;  // adif_buffer_fullness
        pos += 4 + 2 + 4;             // element tag, object type, sampling frequency
        const uint32_t front = ReadBits(file, pos, 4), side = ReadBits(file, pos + 4, 4),
                       back = ReadBits(file, pos + 8, 4), lfe = ReadBits(file, pos + 12, 2),
                       assoc = ReadBits(file, pos + 14, 3), cc = ReadBits(file, pos + 17, 4);
        pos += 21;
        // Mono and stereo mixdown element numbers, matrix mixdown index.
        for (int present : {4, 4, 3}) pos += ReadBits(file, pos, 1) ? 1 + present : 1;
        pos += (front + side + back) * 5 + lfe * 4 + assoc * 4 + cc * 5;
        pos = (pos + 7) / 8 * 8;  // byte alignment
        pos += 8 + 8 * static_cast<int64_t>(ReadBits(file, pos, 8));  // the comment
    }
    return pos;
}

} // namespace

void TAACfile::ResetData() {
    FFileSize = 0;
    FHeaderTypeID = HeaderUnknown;
    ResetStream();
    FID3v1.ResetData();
    FID3v2.ResetData();
    FAPEtag.ResetData();
}

void TAACfile::ResetStream() {
    FMPEGVersionID = 0;
    FProfileID = 0;
    FChannels = 0;
    FSampleRate = 0;
    FBitRate = 0;
    FBitRateTypeID = 0;
    FTotalFrames = 0;
}

bool TAACfile::ReadFromFile(const std::wstring& FileName) {
    ResetData();
    if (!FID3v2.ReadFromFile(FileName) || !FID3v1.ReadFromFile(FileName) || !FAPEtag.ReadFromFile(FileName))
        return false;
    try {
        TCachedFileStream file(FileName);
        FFileSize = file.Size();
        const int64_t start = FID3v2.Size();
        file.SetPosition(start);
        const std::string head = file.ReadBytes(4);
        if (head == "ADIF")
            FHeaderTypeID = HeaderADIF;
        else if (!head.empty() && static_cast<uint8_t>(head[0]) == 0xFF)
            FHeaderTypeID = HeaderADTS;
        // A stream that ends inside its header or its first frame has no
        // figures to give.
        if ((FHeaderTypeID == HeaderADIF && !ReadADIF(file)) || (FHeaderTypeID == HeaderADTS && !ReadADTS(file)))
            ResetStream();
        return true;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TAACfile::ReadADIF(TStream& file) {
    const int64_t p = FID3v2.Size() * 8 + 32;
    // A copyright id of 72 bits stands between its flag and the two flags
    // original_copy and home.
    const int64_t q = ReadBits(file, p, 1) ? p + 75 : p + 3;
    FBitRateTypeID = ReadBits(file, q, 1) ? RateVBR : RateCBR;
    FBitRate = static_cast<int>(ReadBits(file, q + 1, 23));
    // The first program configuration element; a constant-rate stream has a
    // 20-bit buffer fullness in front of it.
    const int64_t r = FBitRateTypeID == RateCBR ? q + 52 : q + 32;
    FMPEGVersionID = VersionMPEG4;
    FProfileID = static_cast<uint8_t>(ReadBits(file, r, 2) + 1);
    FSampleRate = SampleRates[ReadBits(file, r + 2, 4)];
    FChannels = static_cast<uint8_t>(ReadBits(file, r + 6, 4) + ReadBits(file, r + 10, 4) +
                                     ReadBits(file, r + 14, 4) + ReadBits(file, r + 18, 2));
    // The whole header, and at least a byte of the stream behind it.
    return AdifHeaderEnd(file, q, FBitRateTypeID == RateCBR) / 8 < FFileSize;
}

bool TAACfile::ReadADTS(TStream& file) {
    const int64_t start = FID3v2.Size();
    int64_t offset = 0;
    int frames = 0;
    for (;;) {
        ++frames;
        const int64_t p = (start + offset) * 8;
        if (ReadBits(file, p, 12) != 0xFFF) break;
        // A header the file does not hold whole is no frame.
        if (start + offset + AdtsHeaderBytes > FFileSize) {
            if (frames == 1) return false;
            break;
        }
        FMPEGVersionID = ReadBits(file, p + 12, 1) ? VersionMPEG2 : VersionMPEG4;
        FProfileID = static_cast<uint8_t>(ReadBits(file, p + 16, 2) + 1);
        FSampleRate = SampleRates[ReadBits(file, p + 18, 4)];
        FChannels = static_cast<uint8_t>(ReadBits(file, p + 23, 3));
        // The frame length stands at bit 30 in both versions' headers.
        const uint32_t frameLength = ReadBits(file, p + 30, 13);
        // A length of 0 would never move on.
        if (frameLength == 0) break;
        offset += frameLength;
        if (frames == 1 && start + offset > FFileSize) return false;
        FBitRateTypeID = ReadBits(file, p + 43, 11) == VariableRateFullness ? RateVBR : RateCBR;
        if (FBitRateTypeID == RateCBR || start + offset >= FFileSize) break;
    }
    FTotalFrames = frames;
    FBitRate = static_cast<int>(std::lround(static_cast<double>(offset) * 8 / 1024 / frames * FSampleRate));
    return true;
}

std::wstring TAACfile::HeaderType() const { return NameOf(HeaderTypeNames, 3, FHeaderTypeID); }
std::wstring TAACfile::MPEGVersion() const { return NameOf(MPEGVersionNames, 3, FMPEGVersionID); }
std::wstring TAACfile::Profile() const { return NameOf(ProfileNames, 5, FProfileID); }
std::wstring TAACfile::BitRateType() const { return NameOf(BitRateTypeNames, 3, FBitRateTypeID); }

double TAACfile::Duration() const {
    if (FBitRate == 0) return 0.0;
    return static_cast<double>(FFileSize - FID3v2.Size()) * 8 / FBitRate;
}

bool TAACfile::Valid() const {
    return FHeaderTypeID != HeaderUnknown && FChannels > 0 && FSampleRate > 0 && FBitRate > 0;
}

double TAACfile::Ratio() const {
    if (!Valid()) return 0.0;
    return static_cast<double>(FFileSize) /
           (static_cast<double>(FTotalFrames) * 1024 * (FChannels * 16 / 8) + 44) * 100;
}

} // namespace qv
