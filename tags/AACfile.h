// Raw AAC files (ADIF or ADTS): the stream properties from the headers, and
// the ID3v1, ID3v2 and APE tags around the audio.
#pragma once

#include <cstdint>
#include <string>

#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/ID3v2.h"

namespace qv {

class TAACfile {
public:
    TAACfile() { ResetData(); }

    // False when the file cannot be opened or read; a file that is no AAC
    // still gives True, with Valid() false.
    bool ReadFromFile(const std::wstring& FileName);

    int64_t FileSize() const { return FFileSize; }
    uint8_t HeaderTypeID() const { return FHeaderTypeID; }
    std::wstring HeaderType() const;
    uint8_t MPEGVersionID() const { return FMPEGVersionID; }
    std::wstring MPEGVersion() const;
    uint8_t ProfileID() const { return FProfileID; }
    std::wstring Profile() const;
    uint8_t Channels() const { return FChannels; }
    int SampleRate() const { return FSampleRate; }
    int BitRate() const { return FBitRate; }
    uint8_t BitRateTypeID() const { return FBitRateTypeID; }
    std::wstring BitRateType() const;
    double Duration() const;  // seconds
    bool Valid() const;
    double Ratio() const;     // percent of the same length as 16-bit PCM
    int TotalFrames() const { return FTotalFrames; }
    const TID3v1& ID3v1() const { return FID3v1; }
    const TID3v2& ID3v2() const { return FID3v2; }
    const TAPETag& APEtag() const { return FAPEtag; }

private:
    void ResetData();
    void ResetStream();  // the figures read from the stream
    // False when the file ends inside the header or the first frame.
    bool ReadADIF(TStream& file);
    bool ReadADTS(TStream& file);

    int64_t FFileSize;
    uint8_t FHeaderTypeID;
    uint8_t FMPEGVersionID;
    uint8_t FProfileID;
    uint8_t FChannels;
    int FSampleRate;
    int FBitRate;
    uint8_t FBitRateTypeID;
    TID3v1 FID3v1;
    TID3v2 FID3v2;
    TAPETag FAPEtag;
    int FTotalFrames;
};

} // namespace qv
