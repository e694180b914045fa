// Ogg Vorbis files: stream properties from the identification header and the
// last page, the comments of the comment header, the audio-data offset the
// checksum starts from, and writing the comments back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv {

class TStream;

constexpr int VorbisFieldCount = 13;
// Standard comment names in table order (index 1..13; index 0 is unused).
extern const char* const VorbisFieldNames[VorbisFieldCount + 1];

// One Ogg page header as stored: 27 bytes and up to 255 lacing values.
struct OggHeader {
    std::string CapturePattern;  // "OggS"
    uint8_t StreamVersion = 0;
    uint8_t TypeFlag = 0;
    uint64_t AbsolutePosition = 0;
    uint32_t Serial = 0;
    uint32_t PageNumber = 0;
    uint32_t Checksum = 0;
    uint8_t Segments = 0;
    std::vector<uint8_t> LacingValues;
};

// The 30-byte identification header.
struct VorbisHeader {
    uint32_t BitstreamVersion = 0;
    uint8_t ChannelMode = 0;
    uint32_t SampleRate = 0;
    // Bit/s, signed as the format defines them: 0 or below is "not set".
    int32_t BitRateMaximal = 0;
    int32_t BitRateNominal = 0;
    int32_t BitRateMinimal = 0;
    uint8_t BlockSize = 0;
    uint8_t StopFlag = 0;
};

struct VorbisTag {
    uint32_t Fields = 0;                          // comment count of the file
    std::wstring FieldData[VorbisFieldCount + 1]; // 0 vendor, 1..13 standard
    // What the file holds, kept so a save can write back what the user did
    // not change: the vendor's bytes and every value of each standard name.
    std::string VendorBytes;
    std::vector<std::string> RawValues[VorbisFieldCount + 1];
    // A text of the header (the vendor or a comment) held a zero byte: it
    // was kept only up to it (see CutAtZeroByte), so the object does not
    // hold what the file holds and a save is refused.
    bool ZeroByte = false;
};

struct OggFileInfo {
    OggHeader FPage, SPage, LPage;
    VorbisHeader Parameters;
    VorbisTag Tag;
    int64_t FileSize = 0;
    uint32_t Samples = 0;
    int64_t ID3v2Size = 0;
    int64_t SPagePos = 0;   // file offset of the second page
    int64_t TagEndPos = 0;  // file offset just after the last comment field
    // Where a straight read of the comment fields from the file ends (page
    // headers inside the packet read as field bytes): the checksum offset is
    // taken from here, so that it stays what it always was.
    int64_t HashTagEndPos = 0;
    int64_t LPagePos = 0;
    std::wstring ExtraTag;
    // The comment header was found and is sound as libvorbis reads it: the
    // vendor length, the count and every comment length fit the packet, and
    // a set framing bit follows the last comment. A length too large that
    // still ends inside the packet (in zero bytes some taggers leave behind
    // the framing byte) leaves the fields ending where no framing bit is; the
    // comment it ran over also brings their lengths' zero bytes into its text
    // (see VorbisTag::ZeroByte).
    bool CommentHeader = false;
    bool CommentOnOnePage = false;  // it starts and ends on the second page
};

class TOggVorbis {
public:
    TOggVorbis() = default;

    // Resets, then reads the file. True when both the identification header
    // and (optionally) the comment header could be looked for; false also
    // for a file that cannot be opened.
    bool ReadFromFile(const std::wstring& FileName);
    // The same from a stream over the whole file.
    bool ReadFromStream(TStream& file);
    // Writes the comment properties into the file; True when it was rewritten.
    bool SaveTag(const std::wstring& FileName);
    // Empties the comments (the vendor stays) and saves.
    bool ClearTag(const std::wstring& FileName);

    int64_t FileSize() const { return FFileSize; }
    uint8_t ChannelModeID() const { return FChannelModeID; }
    std::wstring ChannelMode() const;
    int SampleRate() const { return FSampleRate; }
    uint16_t BitRateNominal() const { return FBitRateNominal; }
    const std::wstring& Vendor() const { return FVendor; }
    double Duration() const;
    uint16_t BitRate() const;
    bool ID3v2() const { return FID3v2Size > 0; }
    bool Valid() const;
    double Ratio() const;
    std::wstring Encoder() const;
    uint8_t StreamVersion() const { return FStreamVersion; }
    uint32_t SerialNumber() const { return FSerialNo; }
    uint32_t Samples() const { return FSamples; }
    // The audio-data offset for the checksum: just after the last comment
    // field, plus 12.
    int64_t HashStart() const { return FHashStart; }

    std::wstring Title, Artist, Album;
    uint16_t Track = 0;
    std::wstring Date, Genre, Comment, Composer, Copyright, URL, Lyrics;
    // Every other comment as NAME=value, joined by U+0000.
    std::wstring ExtraTag;

    std::wstring TrackString() const;
    void SetTrackString(const std::wstring& text);

private:
    void Reset();

    int64_t FFileSize = 0;
    uint8_t FChannelModeID = 0;
    int FSampleRate = 0;
    uint16_t FBitRateNominal = 0;
    uint32_t FSamples = 0;
    int64_t FID3v2Size = 0;
    std::wstring FVendor;
    uint8_t FStreamVersion = 0;
    uint32_t FSerialNo = 0;
    int64_t FHashStart = 0;
};

// Writing Vorbis comments (also the body of a FLAC comment block).
class TAnsiStringStream;
// The vendor string, the comment count and each comment, every length 32 bits
// little-endian.
void WriteVorbisComments(TAnsiStringStream& s, const std::string& vendor, const std::vector<std::string>& comments);
// The values to write for one standard name from the text shown for it: none
// for a blank text, every value the file holds while the text is still the
// file's (fileText), else the text.
std::vector<std::string> VorbisValuesToSave(const std::wstring& text, const std::wstring& fileText,
                                            const std::vector<std::string>& fileValues);
// Appends the NAME=value entries of an extra-comments text (joined by U+0000);
// entries without "=" are left out.
void AppendExtraComments(const std::wstring& extra, std::vector<std::string>& comments);
// A comment text read from a file is kept only up to a zero byte in it (then
// trimmed again); true when it held one. The extra text joins its entries
// with U+0000, so a zero byte kept in a value would come out of a save as a
// separator, and the bytes behind it (in a damaged header, the length and
// text of the comments a too-large length ran over) as comments of their
// own. A file with such a text is not saved (its text cannot be written back
// as it is).
bool CutAtZeroByte(std::string& text);
// One of the texts holds U+0000: such a field would not read back as it was
// saved (the reader ends a text at a zero byte), so a save is refused.
bool AnyHoldsZero(std::initializer_list<const std::wstring*> texts);

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, initial value 0, no
// reflection, no final inversion.
uint32_t OggCrc(const std::string& bytes, uint32_t crc = 0);

} // namespace qv
