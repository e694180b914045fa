// FLAC files: the metadata blocks (stream info, Vorbis comments, pictures,
// and where every block lies), and writing comments and pictures back. A
// change that fits the metadata area is made in place, taking room from or
// giving it to the final PADDING block; anything else rewrites the file
// through a new file beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Streams.h"

namespace qv {

using TFLAC_MD5 = std::array<uint8_t, 16>;

enum : uint8_t {
    FlacStreamInfo = 0,
    FlacPadding = 1,
    FlacApplication = 2,
    FlacSeekTable = 3,
    FlacVorbisComment = 4,
    FlacCueSheet = 5,
    FlacPicture = 6,
};

struct TBlockRec {
    uint8_t BlockType = 0;  // the 7-bit type
    int64_t BlockPos = 0;   // file offset of the block's 4-byte header
    uint32_t BlockSize = 0; // header included
};
using TBlockTable = std::vector<TBlockRec>;

struct TPictureTag {
    uint32_t PicType = 0;
    std::string MIME;
    std::wstring Description;
    uint32_t PicWidth = 0, PicHeight = 0, BitsPerPixel = 0, Colors = 0, Datalen = 0;
    int64_t DataPos = 0;       // file offset of the first byte of the picture data
    uint32_t BlockNumber = 0;  // index of its block in the block table
};
using TPictureTable = std::vector<TPictureTag>;

struct TPictureInfo {
    uint32_t Width = 0, Height = 0, BitsPerPixel = 0, Colors = 0;
};

constexpr int FlacFieldCount = 7;
// "TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "DATE", "GENRE", "COMMENT" (1..7).
extern const char* const FlacFieldNames[FlacFieldCount + 1];
// The 21 picture-type names the FLAC and ID3v2 formats define.
extern const wchar_t* const FlacPictureTypeNames[21];

class TFLACfile {
public:
    TFLACfile() = default;

    // Resets, then parses the file. False for a file that is not FLAC (after
    // an optional ID3v2 tag), a damaged or truncated one, or one that cannot
    // be opened; the object is then reset.
    bool ReadFromFile(const std::wstring& FileName);
    // The same from a stream over the whole of the file FileName (the name
    // is kept for saving).
    bool ReadFromStream(TStream& file, const std::wstring& FileName);

    bool Valid() const;
    int64_t FileSize() const { return FFileSize; }
    int Channels() const { return FChannels; }
    int SampleRate() const { return FSampleRate; }
    int BitsPerSample() const { return FBitsPerSample; }
    int64_t Samples() const { return FSamples; }
    double Duration() const { return FDuration; }
    uint32_t NumPictures() const { return static_cast<uint32_t>(FPictureTags.size()); }
    const std::wstring& Vendor() const { return FVendor; }
    const TFLAC_MD5& MD5Signature() const { return FMD5Signature; }
    uint16_t BitRate() const;
    double CompressRatio() const;
    const std::wstring& FileName() const { return FFileName; }
    uint32_t NumBlocks() const { return static_cast<uint32_t>(FBlockTable.size()); }
    const TBlockTable& BlockTable() const { return FBlockTable; }
    const TPictureTable& PictureTags() const { return FPictureTags; }

    std::wstring Title, Artist, Album, Track, Date, Genre, Comment;
    // Every other comment as NAME=value, joined by U+0000.
    std::wstring ExtraTag;
    // When true, SavePicture replaces a picture of the same type, MIME type
    // and description instead of adding one.
    bool InhibitDuplicate = false;

    // Writes the tag into the loaded file, or into another FLAC file.
    bool SaveTag();
    bool SaveTag(const std::wstring& FileName);

    bool GetPicture(uint32_t PicNo, uint32_t& PicType, std::string& MIME, std::wstring& Description,
                    TPictureInfo& PictureInfo, TStream& PictureData);
    // The first picture with that type, exactly that MIME type and that
    // description ("*": any); -1 when none.
    int GetPictureNo(uint32_t PicType, const std::string& MIME, const std::wstring& Description) const;
    bool SavePicture(uint32_t PicType, const std::string& MIME, const std::wstring& Description,
                     const TPictureInfo& PictureInfo, TStream& PictureData);
    // True when the picture's block was removed from the file.
    bool DeletePicture(uint32_t PicNo);

private:
    void Reset();
    bool Refresh();  // re-reads the block and picture tables of the loaded file

    std::wstring FFileName;
    int64_t FFileSize = 0;
    int FChannels = 0, FSampleRate = 0, FBitsPerSample = 0;
    int64_t FSamples = 0;
    double FDuration = 0;
    std::wstring FVendor;
    TFLAC_MD5 FMD5Signature{};
    TBlockTable FBlockTable;
    TPictureTable FPictureTags;
};

} // namespace qv
