// Stream properties of an MPEG audio file: the first valid frame (whose
// offset, MPEGStart, is where the audio checksum starts), its header, a Xing
// or VBRI variable-bit-rate header, a guess at the encoder, and bit rate,
// duration and frame count. Owns the simple tag readers and fills the ID3v1
// and ID3v2 ones on every read. It only reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"

namespace qv {

struct FrameData {
    bool Found = false;
    int64_t Position = 0;     // in the search buffer while searching, then in the file
    uint16_t Size = 0;        // frame length in bytes
    bool Xing = false;        // the six bytes behind the header are all zero
    uint8_t Data[4] = {};     // the raw header bytes
    uint8_t VersionID = 0;    // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    uint8_t LayerID = 0;      // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    bool ProtectionBit = false;  // a CRC follows the header
    uint16_t BitRateID = 0;
    uint16_t SampleRateID = 0;
    bool PaddingBit = false;
    bool PrivateBit = false;
    uint8_t ModeID = 0;       // 0 Stereo, 1 Joint Stereo, 2 Dual Channel, 3 Mono, 4 unknown
    uint8_t ModeExtensionID = 0;
    bool CopyrightBit = false;
    bool OriginalBit = false;
    uint8_t EmphasisID = 0;   // 0 none, 1 50/15 ms, 2 reserved, 3 CCITT J.17
};

struct VBRData {
    bool Found = false;
    std::string ID;           // "Xing" or "VBRI"
    int32_t Frames = 0;
    int32_t Bytes = 0;
    uint8_t Scale = 0;
    std::string VendorID;     // Xing only: 8 bytes where an encoder writes its version
};

enum : uint8_t {
    MPEG_VERSION_2_5 = 0, MPEG_VERSION_UNKNOWN = 1, MPEG_VERSION_2 = 2, MPEG_VERSION_1 = 3,
    MPEG_LAYER_UNKNOWN = 0, MPEG_LAYER_III = 1, MPEG_LAYER_II = 2, MPEG_LAYER_I = 3,
    MPEG_CM_STEREO = 0, MPEG_CM_JOINT_STEREO = 1, MPEG_CM_DUAL_CHANNEL = 2, MPEG_CM_MONO = 3,
    MPEG_CM_UNKNOWN = 4,
};

enum : uint8_t {
    MPEG_ENCODER_UNKNOWN = 0, MPEG_ENCODER_XING = 1, MPEG_ENCODER_FHG = 2, MPEG_ENCODER_LAME = 3,
    MPEG_ENCODER_BLADE = 4, MPEG_ENCODER_GOGO = 5, MPEG_ENCODER_SHINE = 6, MPEG_ENCODER_QDESIGN = 7,
};

class TMPEGaudio {
public:
    TMPEGaudio();

    // False only when the file cannot be opened or reading fails; True also
    // when no frame was found (then Valid is False and everything is reset).
    bool ReadFromFile(const std::wstring& fileName);
    // The same from a stream over the whole file (read from its start).
    bool ReadFromStream(TStream& file);

    int64_t FileLength() const { return FFileLength; }
    const VBRData& VBR() const { return FVBR; }
    const FrameData& Frame() const { return FFrame; }
    TID3v1& ID3v1() { return *FID3v1; }
    TID3v2& ID3v2() { return *FID3v2; }
    TAPETag& APEtag() { return *FAPEtag; }
    const TID3v1& ID3v1() const { return *FID3v1; }
    const TID3v2& ID3v2() const { return *FID3v2; }
    const TAPETag& APEtag() const { return *FAPEtag; }
    // Offset of the first valid frame: the start of the audio data.
    int64_t MPEGStart() const { return FMPEGStart; }
    int64_t MPEGEnd() const { return FMPEGEnd; }
    int64_t AudioSizeTag() const { return FAudioSizeTag; }
    const std::string& VendorID() const { return FVendorID; }

    std::wstring Version() const;
    std::wstring Layer() const;
    std::wstring ChannelMode() const;
    std::wstring Emphasis() const;
    uint16_t BitRate() const;
    uint16_t SampleRate() const;
    int64_t Frames() const;
    double Duration() const;
    uint8_t EncoderID() const;
    std::wstring Encoder() const;
    bool Valid() const;
    uint32_t Samples() const;
    double Ratio() const;

private:
    void ResetData();

    int64_t FFileLength = 0;
    std::string FVendorID;
    VBRData FVBR;
    FrameData FFrame;
    int64_t FMPEGStart = 0;
    int64_t FMPEGEnd = 0;
    int64_t FAudioSizeTag = 0;
    std::unique_ptr<TID3v1> FID3v1;
    std::unique_ptr<TID3v2> FID3v2;
    std::unique_ptr<TAPETag> FAPEtag;
};

} // namespace qv
