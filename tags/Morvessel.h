// The full ID3v2 tag of an MP3 file (versions 2.2, 2.3 and 2.4): read into an
// ordered list of frames, typed access to the frames, and writing back (in
// place over the old tag when it has room, otherwise by building the new file
// beside the original and replacing it) or removing the tag.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "tags/ID3v2Frames.h"

namespace qv {

enum TMP3Error : uint8_t {
    MP3ERR_None, MP3ERR_NoFile, MP3ERR_FOpenCrt, MP3ERR_FOpenR, MP3ERR_FOpenRW, MP3ERR_FOpenW,
    MP3ERR_SRead, MP3ERR_SWrite, ID3ERR_Cache, ID3ERR_NoTag, ID3ERR_Invalid_Header,
    ID3ERR_Compression, ID3ERR_Unclassified, MPEGERR_NoFrame,
};

struct TID3Version {
    uint8_t Major = 3;
    uint8_t Minor = 0;
};

// The ID3v1 genre names, 0 to 147.
extern const std::array<const wchar_t*, 148> Genres;
// Index of a genre name (ignoring case), -1 when it is not in the list.
int GenreIndex(const std::wstring& name);

// Names of the MPEG header fields, kept with the tag unit.
extern const std::array<const wchar_t*, 4> ChannelModes;
extern const std::array<const wchar_t*, 12> ModeExtensions;
extern const std::array<const wchar_t*, 4> Emphasis;

// The rater a new popularimeter frame names when the e-mail "*" is given.
extern const char* const DefaultRater;

// Largest number of frames one tag may hold.
constexpr size_t MaxFrameCount = 100000;

// Cluster-aligned padding: the bytes that make Size end on a cluster of the
// file's drive (2048-byte clusters when the drive cannot be asked).
uint32_t GetPaddingSize(const std::wstring& FileName, bool UseClustered, uint64_t Size);

class TID3v2Tag {
public:
    using FrameList = std::vector<TID3v2Frame*>;

    TID3v2Tag();
    ~TID3v2Tag();
    TID3v2Tag(const TID3v2Tag&) = delete;
    TID3v2Tag& operator=(const TID3v2Tag&) = delete;

    // The frames in file order; the tag owns them.
    std::vector<std::unique_ptr<TID3v2Frame>> Frames;

    // The stream holds the whole file, tag at offset 0.
    TMP3Error ReadFromStream(TStream& Stream);
    TMP3Error WriteToStream(TStream& Stream);
    TMP3Error RemoveFromStream(TStream& Stream);
    TMP3Error ReadFromFile(const std::wstring& Filename);
    TMP3Error WriteToFile(const std::wstring& Filename);
    TMP3Error RemoveFromFile(const std::wstring& Filename);
    void Clear();

    bool Exists() const { return fExists; }
    bool TagExists() const { return fExists; }
    TID3Version Version() const { return fVersion; }
    uint32_t Size() const { return fTagSize; }
    uint32_t PaddingSize() const { return fPaddingSize; }
    uint32_t Padding() const { return fPaddingSize; }
    uint32_t DataSize() const { return fDataSize; }
    bool FlgUnsynch() const { return fFlgUnsynch; }
    void SetFlgUnsynch(bool value) { fFlgUnsynch = value; }
    bool FlgCompression() const { return fFlgCompression; }
    bool FlgExtended() const { return fFlgExtended; }
    bool FlgExperimental() const { return fFlgExperimental; }
    bool FlgFooterPresent() const { return fFlgFooterPresent; }
    bool FlgUnknown() const { return fFlgUnknown; }
    bool UsePadding() const { return fUsePadding; }
    void SetUsePadding(bool value) { fUsePadding = value; }
    bool UseClusteredPadding() const { return fUseClusteredPadding; }
    void SetUseClusteredPadding(bool value) { fUseClusteredPadding = value; }
    bool AlwaysWriteUnicode() const { return fAlwaysWriteUnicode; }
    void SetAlwaysWriteUnicode(bool value) { fAlwaysWriteUnicode = value; }
    const TCodePage& CharCode() const { return fCharCode; }
    void SetCharCode(const TCodePage& value);
    bool AutoCorrectCodepage() const { return fAutoCorrectCodepage; }
    void SetAutoCorrectCodepage(bool value);

    // Frame access. Language is 3 characters, "*" (any) or empty.
    std::wstring GetText(TFrameIDs FrameID) const;
    void SetText(TFrameIDs FrameID, const std::wstring& Value);
    std::wstring GetUserText(const std::wstring& Description) const;
    void SetUserText(const std::wstring& Description, const std::wstring& Value);
    std::string GetURL(TFrameIDs FrameID) const;
    void SetURL(TFrameIDs FrameID, const std::string& Value);
    std::string GetUserDefinedURL(const std::wstring& Description) const;
    void SetUserDefinedURL(const std::wstring& Description, const std::string& Value);
    std::wstring GetExtendedComment(const std::string& Language, const std::wstring& Description) const;
    std::wstring GetUnsyncLyrics(const std::string& Language, const std::wstring& Description) const;
    std::wstring GetSyncLyrics(const std::string& Language, const std::wstring& Description) const;
    void SetExtendedComment(const std::string& Language, const std::wstring& Description, const std::wstring& value);
    void SetLyrics(const std::string& Language, const std::wstring& Description, const std::wstring& value);
    // Replaces the text of the SYLT frame with this language and description,
    // or adds one; an empty text deletes the frame.
    void SetSyncLyrics(const std::string& Language, const std::wstring& Description, const std::wstring& value);
    std::string GetPicture(TStream& stream, const std::wstring& Description) const;
    // stream nullptr deletes the picture found.
    void SetPicture(const std::string& MimeTyp, uint8_t PicType, const std::wstring& Description, TStream* stream);
    uint8_t GetRating(const std::string& aEMail) const;
    uint64_t GetPersonalPlayCounter(const std::string& aEMail) const;
    // -1 leaves the rating or the counter unchanged.
    void SetRatingAndCounter(const std::string& aEMail, int aRating, int64_t aCounter);
    bool GetPrivateFrame(const std::string& aOwnerID, TStream& Content) const;
    void SetPrivateFrame(const std::string& aOwnerID, TStream* Content);

    // Lists that do not own their entries, in frame order.
    FrameList GetAllFrames() const;
    FrameList GetAllTextFrames() const;
    FrameList GetAllUserTextFrames() const;
    FrameList GetAllURLFrames() const;
    FrameList GetAllCommentFrames() const;
    // USLT frames first, then SYLT frames.
    FrameList GetAllLyricFrames() const;
    FrameList GetAllUserDefinedURLFrames() const;
    FrameList GetAllPictureFrames() const;
    FrameList GetAllPopularimeterFrames() const;
    FrameList GetAllPrivateFrames() const;

    bool ValidNewCommentFrame(const std::string& Language, const std::wstring& Description) const;
    bool ValidNewLyricFrame(const std::string& Language, const std::wstring& Description) const;
    bool ValidNewSyncLyricFrame(const std::string& Language, const std::wstring& Description) const;
    bool ValidNewPictureFrame(const std::wstring& Description) const;
    bool ValidNewUserDefUrlFrame(const std::wstring& Description) const;
    bool ValidNewPopularimeterFrame(const std::string& EMail) const;
    std::vector<TFrameIDs> GetAllowedTextFrames() const;
    std::vector<TFrameIDs> GetAllowedURLFrames() const;

    TID3v2Frame* AddFrame(TFrameIDs aID);
    // Removes and frees the frame; a frame not in the list is ignored.
    void DeleteFrame(TID3v2Frame* aFrame);

    // Properties built on frames.
    std::wstring Title() const { return GetText(IDv2_TITEL); }
    void SetTitle(const std::wstring& v) { SetText(IDv2_TITEL, v); }
    std::wstring Artist() const { return GetText(IDv2_ARTIST); }
    void SetArtist(const std::wstring& v) { SetText(IDv2_ARTIST, v); }
    std::wstring Album() const { return GetText(IDv2_ALBUM); }
    void SetAlbum(const std::wstring& v) { SetText(IDv2_ALBUM, v); }
    std::wstring Track() const { return GetText(IDv2_TRACK); }
    void SetTrack(const std::wstring& v) { SetText(IDv2_TRACK, v); }
    std::wstring Composer() const { return GetText(IDv2_COMPOSER); }
    void SetComposer(const std::wstring& v) { SetText(IDv2_COMPOSER, v); }
    std::wstring OriginalArtist() const { return GetText(IDv2_ORIGINALARTIST); }
    void SetOriginalArtist(const std::wstring& v) { SetText(IDv2_ORIGINALARTIST, v); }
    std::wstring Copyright() const { return GetText(IDv2_COPYRIGHT); }
    void SetCopyright(const std::wstring& v) { SetText(IDv2_COPYRIGHT, v); }
    std::wstring EncodedBy() const { return GetText(IDv2_ENCODEDBY); }
    void SetEncodedBy(const std::wstring& v) { SetText(IDv2_ENCODEDBY, v); }
    std::wstring Languages() const { return GetText(IDv2_LANGUAGES); }
    void SetLanguages(const std::wstring& v) { SetText(IDv2_LANGUAGES, v); }
    std::wstring SoftwareSettings() const { return GetText(IDv2_SOFTWARESETTINGS); }
    void SetSoftwareSettings(const std::wstring& v) { SetText(IDv2_SOFTWARESETTINGS, v); }
    std::wstring Mediatype() const { return GetText(IDv2_MEDIATYPE); }
    void SetMediatype(const std::wstring& v) { SetText(IDv2_MEDIATYPE, v); }
    std::wstring id3Length() const { return GetText(IDv2_LENGTH); }
    void Setid3Length(const std::wstring& v) { SetText(IDv2_LENGTH, v); }
    std::wstring Publisher() const { return GetText(IDv2_PUBLISHER); }
    void SetPublisher(const std::wstring& v) { SetText(IDv2_PUBLISHER, v); }
    std::wstring OriginalFilename() const { return GetText(IDv2_ORIGINALFILENAME); }
    void SetOriginalFilename(const std::wstring& v) { SetText(IDv2_ORIGINALFILENAME, v); }
    std::wstring OriginalLyricist() const { return GetText(IDv2_ORIGINALLYRICIST); }
    void SetOriginalLyricist(const std::wstring& v) { SetText(IDv2_ORIGINALLYRICIST, v); }
    std::wstring OriginalReleaseYear() const { return GetText(IDv2_ORIGINALRELEASEYEAR); }
    void SetOriginalReleaseYear(const std::wstring& v) { SetText(IDv2_ORIGINALRELEASEYEAR, v); }
    std::wstring OriginalAlbumTitel() const { return GetText(IDv2_ORIGINALALBUMTITEL); }
    void SetOriginalAlbumTitel(const std::wstring& v) { SetText(IDv2_ORIGINALALBUMTITEL, v); }
    std::wstring Year() const { return GetText(IDv2_YEAR); }
    void SetYear(const std::wstring& v);
    std::wstring Genre() const;
    void SetGenre(const std::wstring& v);
    std::wstring Comment() const { return GetExtendedComment("*", L""); }
    void SetComment(const std::wstring& v) { SetCommentLyricText(IDv2_COMMENT, "*", L"", v); }
    std::wstring Lyrics() const { return GetUnsyncLyrics("*", L""); }
    void SetLyrics(const std::wstring& v) { SetCommentLyricText(IDv2_LYRICS, "*", L"", v); }
    std::string URL() const { return GetUserDefinedURL(L""); }
    void SetURL(const std::string& v) { SetUserDefinedURL(L"", v); }
    uint8_t Rating() const { return GetRating("*"); }
    void SetRating(uint8_t v) { SetRatingAndCounter("*", v, -1); }
    uint64_t PlayCounter() const { return GetPersonalPlayCounter("*"); }
    void SetPlayCounter(uint64_t v);

private:
    TMP3Error ReadId3v2Header(TStream& Stream);
    TMP3Error ReadFrames(TStream& Stream);
    std::string BuildTag();
    struct WritePlan;
    TMP3Error PlanWrite(TStream& Stream, WritePlan& plan);
    std::wstring GetCommentLyricText(TFrameIDs ID, const std::string& Language, const std::wstring& Description) const;
    void SetCommentLyricText(TFrameIDs ID, const std::string& Language, const std::wstring& Description,
                             const std::wstring& Value);
    std::string IDString(TFrameIDs ID) const { return GetFrameIDString(ID, fVersion.Major); }
    // Appends the frame with the tag's text settings.
    TID3v2Frame* Adopt(std::unique_ptr<TID3v2Frame> frame);
    TID3v2Frame* NewFrame(TFrameIDs ID);
    void DeleteFrameAt(int index);
    int FindFrame(TFrameIDs ID) const;
    int FindUserText(const std::wstring& Description) const;
    int FindCommentLyric(TFrameIDs ID, const std::string& Language, const std::wstring& Description) const;
    int FindPicture(const std::wstring& Description) const;
    int FindUserDefinedURL(const std::wstring& Description) const;
    int FindPopularimeter(const std::string& aEMail) const;
    int FindPrivate(const std::string& aOwnerID) const;
    FrameList ListByID(TFrameIDs ID) const;
    FrameList ListByType(TID3v2FrameTypes type) const;

    bool fExists = false;
    TID3Version fVersion;
    bool fFlgUnsynch = false;
    bool fFlgCompression = false;
    bool fFlgExtended = false;
    bool fFlgExperimental = false;
    bool fFlgFooterPresent = false;
    bool fFlgUnknown = false;
    uint32_t fPaddingSize = 0;
    uint32_t fTagSize = 0;
    uint32_t fDataSize = 0;
    bool fUsePadding = false;
    bool fUseClusteredPadding = true;
    std::wstring fFilename;
    bool fAlwaysWriteUnicode = false;
    bool fAutoCorrectCodepage = false;
    TCodePage fCharCode;
    // Where the frame area starts: header plus extended header.
    uint32_t fHeaderLength = 10;
    // Bytes after the last frame that could be read which are not zero
    // padding; written back after the frames so a save loses nothing.
    std::string fUnparsedTail;
    // Set when the last read could not read every frame; a save is then
    // refused with this code rather than dropping what was not read.
    TMP3Error fReadError = MP3ERR_None;
};

} // namespace qv
