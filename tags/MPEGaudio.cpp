/*
 * Finds the first MPEG audio frame of a stream and derives the stream's properties from it.
 * ReadFromStream first lets the ID3v2 and ID3v1 readers parse the stream. It then reads fixed-size
 * buffers starting where the ID3v2 tag ends. FindFrame accepts a header only when another valid
 * header follows one frame length later, and it reads a Xing or VBRI header from that frame.
 * FindVendor then looks for an encoder mark near that frame, or else near the end of the audio.
 * The accessors work out bit rate, duration and counts from FFrame and FVBR on each call, using
 * the VBR header's frame and byte totals when it has them.
 */
#include "tags/MPEGaudio.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "base/ByteOrder.h"
#include "base/CachedFileStream.h"
#include "base/Exceptions.h"
#include "base/Streams.h"

namespace qv {

namespace {

// The file is searched in buffers of this size; positions up to
// BufferSize - LastSearchOffset of each buffer are tried.
constexpr int64_t BufferSize = 3458;
// Each tried position keeps at least this many buffer bytes behind it. So the Xing reads, which
// reach 128 bytes past an offset of at most 36, stay inside the buffer.
constexpr int64_t LastSearchDistance = 1729;
// Zero bytes behind the buffer, so that a header test near its end reads
// zeros rather than past it.
constexpr size_t BufferPadding = 8;
constexpr int64_t ID3v1Size = 128;

// Indexed by two-bit header fields masked with & 3. The reset state (version 1, layer 0, emphasis
// 2, mode 4) selects the "?" or "Unknown" entries.
const wchar_t* const VersionNames[4] = {L"MPEG 2.5", L"MPEG ?", L"MPEG 2", L"MPEG 1"};
const wchar_t* const LayerNames[4] = {L"Layer ?", L"Layer III", L"Layer II", L"Layer I"};
const wchar_t* const ModeNames[5] = {L"Stereo", L"Joint Stereo", L"Dual Channel", L"Mono", L"Unknown"};
const wchar_t* const EmphasisNames[4] = {L"None", L"50/15 ms", L"Unknown", L"CCIT J.17"};
const wchar_t* const EncoderNames[8] = {L"Unknown", L"Xing", L"FhG", L"LAME", L"Blade", L"GoGo", L"Shine", L"QDesign"};

// kbit/s by [version][layer][bit-rate index].
constexpr uint16_t Mpeg1L1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
constexpr uint16_t Mpeg1L2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
constexpr uint16_t Mpeg1L3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint16_t Mpeg2L1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0};
constexpr uint16_t Mpeg2L23[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint16_t NoRates[16] = {};
// Rows are indexed by version ID and columns by layer ID; the reserved version and the reserved
// layer give all zeros. Example: version 3, layer 1, index 9 gives Mpeg1L3[9] = 128.
constexpr const uint16_t* BitRates[4][4] = {
    {NoRates, Mpeg2L23, Mpeg2L23, Mpeg2L1},  // MPEG 2.5
    {NoRates, NoRates, NoRates, NoRates},    // reserved
    {NoRates, Mpeg2L23, Mpeg2L23, Mpeg2L1},  // MPEG 2
    {NoRates, Mpeg1L3, Mpeg1L2, Mpeg1L1},    // MPEG 1
};
// Values are in Hz, indexed by version ID and sample-rate index. Index 3 and the reserved version
// give 0, which FrameLength turns into a length of 0.
constexpr uint16_t SampleRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

uint8_t At(const std::string& b, int64_t pos) { return static_cast<uint8_t>(b[static_cast<size_t>(pos)]); }

// Checks the 11 sync bits and rejects the reserved version, layer, sample-rate index and emphasis,
// as well as bit-rate indexes 0 and 15. So every header it accepts has nonzero table rates. It
// reads four bytes from pos, and near the buffer's end the zero padding covers them.
bool IsFrameHeader(const std::string& b, int64_t pos) {
    const uint8_t b0 = At(b, pos), b1 = At(b, pos + 1), b2 = At(b, pos + 2), b3 = At(b, pos + 3);
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1 && ((b1 >> 1) & 3) != 0 &&
           (b2 >> 4) != 15 && (b2 >> 4) != 0 && ((b2 >> 2) & 3) != 3 && (b3 & 3) != 2;
}

void DecodeHeader(const std::string& b, int64_t pos, FrameData& f) {
    for (int i = 0; i < 4; ++i) f.Data[i] = At(b, pos + i);
    const uint8_t b1 = f.Data[1], b2 = f.Data[2], b3 = f.Data[3];
    f.VersionID = (b1 >> 3) & 3;
    f.LayerID = (b1 >> 1) & 3;
    f.ProtectionBit = (b1 & 1) == 0;
    f.BitRateID = b2 >> 4;
    f.SampleRateID = (b2 >> 2) & 3;
    f.PaddingBit = (b2 >> 1) & 1;
    f.PrivateBit = b2 & 1;
    f.ModeID = b3 >> 6;
    f.ModeExtensionID = (b3 >> 4) & 3;
    f.CopyrightBit = (b3 >> 3) & 1;
    f.OriginalBit = (b3 >> 2) & 1;
    f.EmphasisID = b3 & 3;
}

uint16_t TableBitRate(const FrameData& f) { return BitRates[f.VersionID & 3][f.LayerID & 3][f.BitRateID & 15]; }
uint16_t TableSampleRate(const FrameData& f) { return SampleRates[f.VersionID & 3][f.SampleRateID & 3]; }

// Frame length is about coefficient x bit rate / sample rate.
int Coefficient(const FrameData& f) {
    if (f.VersionID == MPEG_VERSION_1) return f.LayerID == MPEG_LAYER_I ? 48 : 144;
    if (f.LayerID == MPEG_LAYER_I) return 24;
    return f.LayerID == MPEG_LAYER_II ? 144 : 72;
}

int Padding(const FrameData& f) {
    if (!f.PaddingBit) return 0;
    return f.LayerID == MPEG_LAYER_I ? 4 : 1;
}

// Gives whole bytes: coefficient x kbit/s x 1000 / Hz, truncated, plus padding. Example: MPEG 1
// Layer III at 128 kbit/s and 44100 Hz gives 18432000 / 44100 = 417, or 418 with the padding bit.
uint16_t FrameLength(const FrameData& f) {
    const int64_t rate = TableSampleRate(f);
    if (rate == 0) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(Coefficient(f)) * TableBitRate(f) * 1000 / rate + Padding(f));
}

int64_t XingOffset(const FrameData& f) {
    const bool mono = f.ModeID == MPEG_CM_MONO;
    if (f.VersionID == MPEG_VERSION_1) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

int32_t BigEndian32(const std::string& b, int64_t pos) {
    return static_cast<int32_t>(ReadUInt32BE(b, static_cast<size_t>(pos)));
}

std::string Chars(const std::string& b, int64_t pos, int64_t count) {
    return b.substr(static_cast<size_t>(pos), static_cast<size_t>(count));
}

// Clears vbr first, so a frame with neither tag leaves Found false. Counts are read as big-endian
// 32-bit values at fixed offsets from x, and the Xing Scale and VendorID come from bytes 119 to
// 127 past the tag.
void ReadVBRHeader(const std::string& b, int64_t x, VBRData& vbr) {
    vbr = VBRData();
    const std::string id = Chars(b, x, 4);
    if (id == "Xing") {
        vbr.Found = true;
        vbr.ID = id;
        vbr.Frames = BigEndian32(b, x + 8);
        vbr.Bytes = BigEndian32(b, x + 12);
        vbr.Scale = At(b, x + 119);
        vbr.VendorID = Chars(b, x + 120, 8);
    }
    if (id == "VBRI") {
        vbr.Found = true;
        vbr.ID = id;
        vbr.Scale = At(b, x + 9);
        vbr.Bytes = BigEndian32(b, x + 10);
        vbr.Frames = BigEndian32(b, x + 14);
    }
}

// The first position of the buffer where a valid header is followed, one
// frame length further, by another valid header. Reads the VBR header of an
// accepted frame into vbr (which is left alone when none is accepted).
FrameData FindFrame(const std::string& b, VBRData& vbr) {
    FrameData result;
    for (int64_t i = 0; i <= BufferSize - LastSearchDistance; ++i) {
        if (!IsFrameHeader(b, i)) continue;
        DecodeHeader(b, i, result);
        const uint16_t length = FrameLength(result);
        const int64_t next = i + length;
        // A candidate counts only when the next header sits exactly where its length predicts. A
        // successor that would lie beyond the buffer rules the candidate out instead of being
        // read.
        if (next < BufferSize && IsFrameHeader(b, next)) {
            result.Found = true;
            result.Position = i;
            result.Size = length;
            result.Xing = true;
            for (int64_t k = i + 4; k <= i + 9; ++k) result.Xing = result.Xing && At(b, k) == 0;
            ReadVBRHeader(b, i + XingOffset(result), vbr);
            return result;
        }
    }
    // Returns a fresh FrameData, dropping the fields DecodeHeader wrote for rejected candidates.
    result = FrameData();
    return result;
}

// An encoder's mark near the end of the buffer, searched backwards over the
// last `limit` positions: "LAME" with the four characters behind it, or "GOGO".
std::string FindVendor(const std::string& b, int64_t limit) {
    // Positions run down from BufferSize - 8 over `limit` steps; when that would pass the buffer
    // start, every position down to 0 is tried. Example: a 418-byte frame gives limit 2090, so p
    // runs from 3450 down to 1360; limit 0 tries only 3450.
    const int64_t last = (BufferSize - limit - 8 < 0) ? BufferSize - 8 : limit;
    for (int64_t k = 0; k <= last; ++k) {
        const int64_t p = BufferSize - 8 - k;
        // A view per position: the search runs over some 3,400 of them.
        const std::string_view mark(b.data() + p, 4);
        // Encoder takes a version number from the four characters after "LAME".
        if (mark == "LAME") return Chars(b, p, 8);
        if (mark == "GOGO") return "GOGO";
    }
    return std::string();
}

// Reads the next buffer; bytes the file does not have stay zero. Returns the
// count read.
int64_t ReadBuffer(TStream& file, std::string& b) {
    // Zeroing first keeps the padding and any unread tail at zero. Without it, a short last read
    // could leave bytes of the previous buffer to be taken for headers.
    std::fill(b.begin(), b.end(), '\0');
    return file.Read(b.data(), BufferSize);
}

} // namespace

TMPEGaudio::TMPEGaudio()
    : FID3v1(std::make_unique<TID3v1>()), FID3v2(std::make_unique<TID3v2>()), FAPEtag(std::make_unique<TAPETag>()) {
    ResetData();
}

// Besides clearing, sets the frame IDs to the values the name accessors show as unknown: version
// 1, sample-rate index 3, mode 4, emphasis 2.
void TMPEGaudio::ResetData() {
    FFileLength = 0;
    FVendorID.clear();
    FMPEGStart = 0;
    FMPEGEnd = 0;
    FAudioSizeTag = 0;
    FVBR = VBRData();
    FFrame = FrameData();
    FFrame.VersionID = MPEG_VERSION_UNKNOWN;
    FFrame.SampleRateID = 3;
    FFrame.ModeID = MPEG_CM_UNKNOWN;
    FFrame.ModeExtensionID = 4;
    FFrame.EmphasisID = 2;
    FID3v1->ResetData();
    FID3v2->ResetData();
    FAPEtag->ResetData();
}

// Resets before opening, so a file that cannot be opened keeps no values from an earlier read. The
// error is kept and False is returned.
bool TMPEGaudio::ReadFromFile(const std::wstring& fileName) {
    ResetData();
    try {
        TCachedFileStream file(fileName);
        return ReadFromStream(file);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TMPEGaudio::ReadFromStream(TStream& file) {
    ResetData();
    bool ok = true;
    try {
        // The tag readers share the caller's open of the file.
        if (FID3v2->ReadFromStream(file) && FID3v1->ReadFromStream(file)) {
            std::string buffer(static_cast<size_t>(BufferSize) + BufferPadding, '\0');
            FFileLength = file.Size();
            // The search starts at the offset the ID3v2 reader reports as its Size.
            int64_t bufferStart = FID3v2->Size();
            file.SetPosition(bufferStart);
            int64_t got = ReadBuffer(file, buffer);
            FFrame = FindFrame(buffer, FVBR);
            // The vendor mark is looked for here in the first buffer only, within five frame
            // lengths of its end. When that buffer held no frame, only one position is tried.
            FVendorID = FindVendor(buffer, FFrame.Found ? 5 * FFrame.Size : 0);
            // Further buffers are read only while each read was full; a short read means the end
            // of the file. bufferStart follows the file offset of the buffer in hand, so Position
            // becomes a file offset below.
            while (!FFrame.Found && got == BufferSize) {
                got = ReadBuffer(file, buffer);
                bufferStart += BufferSize;
                FFrame = FindFrame(buffer, FVBR);
            }
            if (FFrame.Found) {
                FFrame.Position += bufferStart;
                FMPEGStart = FFrame.Position;
                // The audio ends where the ID3v1 reader's TagSize begins, counted back from the
                // file length.
                FMPEGEnd = FFileLength - FID3v1->TagSize();
            }
            // TSIZ is used only when its whole text is a number. "12345" gives 12345 and "123x"
            // leaves 0. Text that stoll rejects throws, is kept as an error, and does not fail the
            // read.
            if (FID3v2->Exists() && !FID3v2->TSIZ().empty()) {
                try {
                    size_t used = 0;
                    const long long v = std::stoll(FID3v2->TSIZ(), &used);
                    if (used == FID3v2->TSIZ().size()) FAudioSizeTag = v;
                } catch (const std::exception& caught) {
                    KeepSystemError(caught);
                }
            }
            if (FFrame.Found && FVendorID.empty()) {
                // Otherwise the mark is sought in the last buffer of audio. That buffer ends 128
                // bytes earlier when an ID3v1 tag exists, and it starts at 0 for files shorter
                // than a buffer.
                const int64_t from = FFileLength - BufferSize - (FID3v1->Exists() ? ID3v1Size : 0);
                file.SetPosition(std::max<int64_t>(from, 0));
                ReadBuffer(file, buffer);
                FVendorID = FindVendor(buffer, 5 * FFrame.Size);
            }
        }
    } catch (const std::exception& caught) {
        // Any exception fails the read, and dropping the frame makes the reset below run too.
        KeepSystemError(caught);
        ok = false;
        FFrame.Found = false;
    }
    // Without a frame, everything returns to the reset state, including the tag readers filled
    // above.
    if (!FFrame.Found) ResetData();
    return ok;
}

std::wstring TMPEGaudio::Version() const { return VersionNames[FFrame.VersionID & 3]; }
std::wstring TMPEGaudio::Layer() const { return LayerNames[FFrame.LayerID & 3]; }
std::wstring TMPEGaudio::ChannelMode() const { return ModeNames[FFrame.ModeID <= 4 ? FFrame.ModeID : 4]; }
std::wstring TMPEGaudio::Emphasis() const { return EmphasisNames[FFrame.EmphasisID & 3]; }
uint16_t TMPEGaudio::SampleRate() const { return TableSampleRate(FFrame); }

uint16_t TMPEGaudio::BitRate() const {
    // With a VBR header, the average frame length (bytes / frames) less the first frame's padding
    // is turned back into kbit/s. Example: 4,180,000 bytes in 10,000 frames, no padding, 44100 Hz,
    // MPEG 1 Layer III gives 418 x 44100 / 144 / 1000 = 128.01, so 128.
    if (FVBR.Found && FVBR.Frames >= 1) {
        const double rate = (static_cast<double>(FVBR.Bytes) / FVBR.Frames - Padding(FFrame)) * SampleRate() /
                            Coefficient(FFrame) / 1000.0;
        const double rounded = std::nearbyint(rate);  // halves to even
        return static_cast<uint16_t>(std::clamp(rounded, 0.0, 65535.0));
    }
    return TableBitRate(FFrame);
}

double TMPEGaudio::Duration() const {
    if (!FFrame.Found) return 0;
    // VBR: frames x samples per frame (coefficient x 8) / Hz, so 10,000 x 1152 / 44100 = 261.2 s.
    // CBR: audio bytes / kbit/s / 1000 x 8, so 4,000,000 bytes at 128 gives 250 s.
    if (FVBR.Found && FVBR.Frames >= 1)
        return static_cast<double>(Coefficient(FFrame)) * FVBR.Frames * 8 / SampleRate();
    return static_cast<double>(FMPEGEnd - FMPEGStart) / TableBitRate(FFrame) / 1000 * 8;
}

int64_t TMPEGaudio::Frames() const {
    // A VBR count wins even when it is zero. Otherwise the count is the number of whole
    // first-frame sizes that fit between MPEGStart and MPEGEnd.
    if (FVBR.Found) return FVBR.Frames;
    if (!FFrame.Found || FFrame.Size == 0) return 0;
    return (FMPEGEnd - FMPEGStart) / FFrame.Size;
}

uint32_t TMPEGaudio::Samples() const {
    if (!FFrame.Found) return 0;
    // Coefficient x 8 is the number of samples per frame, 1152 for MPEG 1 Layer III; the product
    // is cut to 32 bits.
    if (FVBR.Found && FVBR.Frames > 0) return static_cast<uint32_t>(Coefficient(FFrame) * 8 * static_cast<int64_t>(FVBR.Frames));
    return static_cast<uint32_t>(Frames() * Coefficient(FFrame) * 8);
}

double TMPEGaudio::Ratio() const {
    if (!Valid()) return 0;
    // File length as a percentage of samples x 2 for mono, or x 4 for the other modes, plus 44.
    const double perSample = FFrame.ModeID == MPEG_CM_MONO ? 2 : 4;
    return static_cast<double>(FFileLength) / (Samples() * perSample + 44) * 100;
}

bool TMPEGaudio::Valid() const {
    const uint16_t rate = BitRate();
    // With a VBR header it is the VBR average bit rate that must lie in 8 to 448.
    return FFrame.Found && rate >= 8 && rate <= 448 && Duration() >= 0.1;
}

uint8_t TMPEGaudio::EncoderID() const {
    if (!FFrame.Found) return MPEG_ENCODER_UNKNOWN;
    const std::string v = FVendorID.substr(0, 4);
    uint8_t id;
    // Rules run in order, and later ones overwrite earlier ones. VBRI means FhG unless the vendor
    // mark says LAME, which is checked last. "MPGE" counts as GoGo only in this branch.
    if (FVBR.Found) {
        id = MPEG_ENCODER_UNKNOWN;
        if (v == "LAME") id = MPEG_ENCODER_LAME;
        if (v == "GOGO" || v == "MPGE") id = MPEG_ENCODER_GOGO;
        if (FVBR.ID == "Xing" && v != "LAME" && v != "GOGO" && v != "MPGE") id = MPEG_ENCODER_XING;
        if (FVBR.ID == "VBRI") id = MPEG_ENCODER_FHG;
        if (v == "LAME") id = MPEG_ENCODER_LAME;
        return id;
    }
    const FrameData& f = FFrame;
    // Without a VBR header the encoder is guessed from header bits, FhG by default, with each
    // matching rule overriding the ones before it. A LAME or GOGO mark found in the file overrides
    // them all.
    id = MPEG_ENCODER_FHG;
    if (f.OriginalBit && f.ProtectionBit) id = MPEG_ENCODER_LAME;
    if (TableBitRate(f) <= 160 && f.ModeID == MPEG_CM_STEREO) id = MPEG_ENCODER_BLADE;
    if (f.CopyrightBit && f.OriginalBit && !f.ProtectionBit) id = MPEG_ENCODER_XING;
    if (f.Xing && f.OriginalBit) id = MPEG_ENCODER_XING;
    if (f.LayerID == MPEG_LAYER_II) id = MPEG_ENCODER_QDESIGN;
    if (f.ModeID == MPEG_CM_DUAL_CHANNEL && f.ProtectionBit) id = MPEG_ENCODER_SHINE;
    if (v == "LAME") id = MPEG_ENCODER_LAME;
    if (v == "GOGO") id = MPEG_ENCODER_GOGO;
    return id;
}

std::wstring TMPEGaudio::Encoder() const {
    const uint8_t id = EncoderID();
    std::wstring name = EncoderNames[id];
    if (id == MPEG_ENCODER_LAME) {
        // FVendorID is used ahead of the Xing vendor field. A version is appended only in the form
        // digit, point, two digits, so "LAME3.99" gives "LAME 3.99".
        const std::string vendor = FVendorID.empty() ? FVBR.VendorID : FVendorID;
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (vendor.size() >= 8 && digit(vendor[4]) && vendor[5] == '.' && digit(vendor[6]) && digit(vendor[7]))
            name += L" " + std::wstring(vendor.begin() + 4, vendor.begin() + 8);
    }
    return name;
}

} // namespace qv
