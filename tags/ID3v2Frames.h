// One frame of an ID3v2 tag (versions 2.2, 2.3 and 2.4): its raw header and
// data, its flags, and the typed contents (text, comments, lyrics,
// synchronised lyrics, URLs, pictures, popularimeter, private data). Frames
// that cannot be interpreted (compressed, encrypted, unknown format bits) keep
// their raw bytes and are written back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/Streams.h"
#include "tags/U_CharCode.h"

namespace qv {

enum TFrameIDs : int {
    IDv2_UNKNOWN, IDv2_MorvesselExperimental, IDv2_ARTIST, IDv2_TITEL, IDv2_ALBUM, IDv2_YEAR,
    IDv2_GENRE, IDv2_TRACK, IDv2_COMPOSER, IDv2_ORIGINALARTIST, IDv2_COPYRIGHT, IDv2_ENCODEDBY,
    IDv2_LANGUAGES, IDv2_SOFTWARESETTINGS, IDv2_MEDIATYPE, IDv2_LENGTH, IDv2_PUBLISHER,
    IDv2_ORIGINALFILENAME, IDv2_ORIGINALLYRICIST, IDv2_ORIGINALRELEASEYEAR, IDv2_ORIGINALALBUMTITEL,
    IDv2_BPM, IDv2_PLAYLISTDELAY, IDv2_FILETYPE, IDv2_INITIALKEY, IDv2_BANDACCOMPANIMENT,
    IDv2_CONDUCTORREFINEMENT, IDv2_INTERPRETEDBY, IDv2_PARTOFASET, IDv2_ISRC,
    IDv2_CONTENTGROUPDESCRIPTION, IDv2_SUBTITLEREFINEMENT, IDv2_LYRICIST, IDv2_FILEOWNER,
    IDv2_INTERNETRADIONAME, IDv2_INTERNETRADIOOWNER, IDv2_ENCODINGTIME, IDv2_RECORDINGTIME,
    IDv2_RELEASETIME, IDv2_TAGGINGTIME, IDv2_MUSICIANCREDITLIST, IDv2_MOOD, IDv2_PRODUCEDNOTICE,
    IDv2_ALBUMSORTORDER, IDv2_PERFORMERSORTORDER, IDv2_TITLESORTORDER, IDv2_SETSUBTITLE,
    IDv2_USERDEFINEDTEXT, IDv2_AUDIOFILEURL, IDv2_ARTISTURL, IDv2_AUDIOSOURCEURL, IDv2_COMMERCIALURL,
    IDv2_COPYRIGHTURL, IDv2_PUBLISHERSURL, IDv2_RADIOSTATIONURL, IDv2_PAYMENTURL, IDv2_PICTURE,
    IDv2_LYRICS, IDv2_COMMENT, IDv2_RATING, IDv2_USERDEFINEDURL, IDv2_RECOMMENDEDBUFFERSIZE,
    IDv2_PLAYCOUNTER, IDv2_AUDIOENCRYPTION, IDv2_EVENTTIMINGCODES, IDv2_EQUALIZATION,
    IDv2_GENERALOBJECT, IDv2_LINKEDINFORMATION, IDv2_MUSICCDID, IDv2_MPEGLOOKUPTABLE, IDv2_REVERB,
    IDv2_VOLUMEADJUSTMENT, IDv2_SYNCHRONIZEDLYRICS, IDv2_SYNCEDTEMPOCODES, IDv2_UNIQUEFILEID,
    IDv2_COMMERCIALFRAME, IDv2_ENCRYPTIONMETHODREGISTRATION, IDv2_GROUPIDREGISTRATION,
    IDv2_OWNERSHIP, IDv2_PRIVATE, IDv2_POSITIONSYNCHRONISATION, IDv2_TERMSOFUSE,
    IDv2_SEEKPOINTINDEX, IDv2_SEEKFRAME, IDv2_SIGNATURE, IDv2_INVOLVEDPEOPLE,
    IDv2_ENCRYPTEDMETAFRAME, IDv2_RECORDINGDATES, IDv2_DATE, IDv2_TIME, IDv2_SIZE,
};
constexpr int FrameIDCount = IDv2_SIZE + 1;

// One row of the frame table: the identifier in v2.2, v2.3 and v2.4 ("---" or
// "----" where that version lacks the frame) and a description.
struct TID3v2FrameDescriptionData {
    std::array<const char*, 3> IDs;
    const wchar_t* Description;
};
extern const std::array<TID3v2FrameDescriptionData, FrameIDCount> ID3v2FrameTable;

// Picture type names 0 to 20.
extern const std::array<const wchar_t*, 21> PictureTypes;

enum TID3v2FrameTypes : int {
    FT_INVALID, FT_UNKNOWN, FT_TextFrame, FT_CommentFrame, FT_LyricFrame, FT_UserDefinedURLFrame,
    FT_PictureFrame, FT_PopularimeterFrame, FT_URLFrame, FT_UserTextFrame,
};

// The identifier of ID in a tag of the given major version; "" for versions
// other than 2, 3 and 4.
std::string GetFrameIDString(TFrameIDs ID, uint8_t majorVersion);
// True when every character is 0-9 or A-Z (an empty string passes).
bool ValidFrameID(const std::string& s);
// True when s has at least 3 characters and begins with "T".
bool ValidTextFrameID(const std::string& s);
bool ValidFrameIDForVersion(const std::string& s, uint8_t majorVersion);

// Synchsafe integers: 7 bits per byte, most significant first.
uint32_t SyncSafeToInt(const uint8_t* bytes);
void IntToSyncSafe(uint32_t value, uint8_t* bytes);

// Copies Source (from its position) to Dest inserting a 0x00 after every
// 0xFF that is followed by 0x00 or a byte of 0xE0 or more, and after a final
// 0xFF. True when a byte was inserted.
bool UnsyncStream(TStream& Source, TStream& Dest);
// The same on byte strings, and the reverse: every 0x00 right after a 0xFF
// is dropped.
bool UnsyncBytes(const std::string& source, std::string& dest);
std::string RemoveUnsync(const std::string& source);
// Cuts a file or memory stream at its position; other streams stay.
void TruncateStream(TStream& Stream);

class TID3v2Frame {
public:
    TID3v2Frame(const std::string& aID, uint8_t aVersion);

    // The stream stands right after the frame's ID. A read past the end (or a
    // size larger than what is left of the stream) throws EReadError.
    void ReadFromStream(TStream& aStream);
    void WriteToStream(TStream& aStream);
    void WriteUnsyncedToStream(TStream& aStream);
    void GetData(TStream& Data) const;
    void SetData(TStream& Data);

    TID3v2FrameTypes FrameType() const;
    std::wstring FrameTypeDescription() const;
    const std::string& FrameIDString() const { return fIDString; }
    TFrameIDs FrameID();
    uint8_t Version() const { return fVersion; }
    uint8_t GroupID() const { return fGroupID; }
    void SetGroupID(uint8_t value) { fGroupID = value; }
    int DataSize() const { return static_cast<int>(fData.size()); }
    bool Parsable() const { return fParsable; }
    const std::string& Header() const { return fHeader; }
    const std::string& Data() const { return fData; }

    bool AlwaysWriteUnicode() const { return fAlwaysWriteUnicode; }
    void SetAlwaysWriteUnicode(bool value) { fAlwaysWriteUnicode = value; }
    bool AutoCorrectCodepage() const { return fAutoCorrectCodepage; }
    void SetAutoCorrectCodepage(bool value) { fAutoCorrectCodepage = value; }
    const TCodePage& CharCode() const { return fCharCode; }
    void SetCharCode(const TCodePage& value) { fCharCode = value; }

    bool FlagTagAlterPreservation() const;
    bool FlagFileAlterPreservation() const;
    bool FlagReadOnly() const;
    bool FlagUnknownStatus() const;
    bool FlagCompression() const;
    bool FlagEncryption() const;
    bool FlagGroupingIndentity() const;
    void SetFlagGroupingIndentity(bool value);
    bool FlagUnsynchronisation() const;
    bool FlagDataLengthIndicator() const;
    bool FlagUnknownEncoding() const;

    void UpdateFrameSize(int Size = -1);
    void ClearFlagsForNewContent();

    // Contents. Getters give empty results for a frame that is not parsable
    // or whose data is too short.
    std::wstring GetText() const;
    void SetText(const std::wstring& Value);
    std::wstring GetUserText(std::wstring& Description) const;
    void SetUserText(const std::wstring& Description, const std::wstring& Value);
    bool GetCommentsLangNDesc(std::string& Language, std::wstring& Description) const;
    // COMM and USLT: the text; SYLT: lines of [mm:ss:mmm] time tags and text.
    std::wstring GetCommentsLyrics(std::string& Language, std::wstring& Description) const;
    void SetCommentsLyrics(const std::string& Language, const std::wstring& Description,
                           const std::wstring& Value);
    std::string GetURL() const;
    void SetURL(const std::string& Value);
    std::string GetUserdefinedURL(std::wstring& Description) const;
    void SetUserdefinedURL(const std::wstring& Description, const std::string& URL);
    bool GetPicture(std::string& Mime, uint8_t& PicType, std::wstring& Description,
                    TStream& PictureData) const;
    void SetPicture(const std::string& Mime, uint8_t PicType, const std::wstring& Description,
                    TStream& PictureData);
    uint8_t GetRating(std::string& UserEMail) const;
    void SetRating(const std::string& UserEMail, uint8_t Value);
    uint64_t GetPersonalPlayCounter(std::string& UserEMail) const;
    void SetPersonalPlayCounter(const std::string& UserEMail, uint64_t Value);
    bool GetPrivateFrame(std::string& OwnerID, TStream& Data) const;
    void SetPrivateFrame(const std::string& aOwnerID, TStream& Data);

private:
    bool FlagSet(int index) const;
    void ChangeFlag(int index, bool set);
    bool IsSyncLyricFrame() const;
    std::wstring DecodeText(uint8_t encoding, size_t first, size_t end) const;
    // The same into `text` (its storage reused), never trimmed.
    void DecodeTextInto(uint8_t encoding, size_t first, size_t end, std::wstring& text) const;
    size_t TerminatorEnd(uint8_t encoding, size_t start, size_t* textEnd) const;
    bool UseUnicode(bool honourAlways, std::initializer_list<const std::wstring*> texts) const;
    std::string SyncLyricsEntries(const std::wstring& Value, bool unicode) const;
    std::wstring ReadSyncLyrics(uint8_t encoding, size_t pos) const;
    bool OlderUtf16SyncLyrics(size_t pos) const;
    void StoreNewContent(std::string data);
    std::string BodyToWrite();
    void ReadPopularimeter(std::string& email, uint8_t& rating, uint64_t& counter) const;

    uint8_t fVersion;
    std::string fIDString;
    TFrameIDs fID = IDv2_UNKNOWN;
    std::string fHeader;
    std::string fData;
    uint8_t fGroupID = 0;
    uint32_t fDataLength = 0;
    bool fAlwaysWriteUnicode = false;
    bool fAutoCorrectCodepage = false;
    TCodePage fCharCode;
    bool fParsable = true;
};

} // namespace qv
