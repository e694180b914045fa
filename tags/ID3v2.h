// A light reader of the ID3v2 tag at the start of a file: the tag header,
// the tag's size (where the search for the first MPEG frame starts) and the
// text of 18 well-known frames. The full frame-level tag is TID3v2Tag.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv {

class TStream;

class TID3v2 {
public:
    TID3v2() { ResetData(); }

    void ResetData();
    // True when the file could be opened and its first 10 bytes read,
    // whether or not they are an ID3v2 header.
    bool ReadFromFile(const std::wstring& fileName);
    // The same from a stream that holds the whole file (already open).
    bool ReadFromStream(TStream& file);
    // Rewrites the file without its ID3v2 tag; False when it has none.
    bool RemoveFromFile(const std::wstring& fileName);
    // Writes the properties as an ID3v2.3 tag.
    bool SaveToFile(const std::wstring& fileName);

    bool Exists() const { return FExists; }
    uint8_t VersionID() const { return FVersionID; }
    // The whole tag in bytes (header, frames, padding, footer); 0 without a
    // tag or when the header claims more than the file holds.
    int64_t Size() const { return FSize; }
    const std::wstring& TSIZ() const { return FTSIZ; }

    uint16_t Track() const { return FTrack; }
    void SetTrack(uint16_t value) { FTrack = value; }

#define QV_ID3V2_TEXT(Name)                                      \
    const std::wstring& Name() const { return F##Name; }         \
    void Set##Name(const std::wstring& value) { F##Name = TrimText(value); }
    QV_ID3V2_TEXT(Title)
    QV_ID3V2_TEXT(Artist)
    QV_ID3V2_TEXT(Album)
    QV_ID3V2_TEXT(TrackString)
    QV_ID3V2_TEXT(Year)
    QV_ID3V2_TEXT(Genre)
    QV_ID3V2_TEXT(Comment)
    QV_ID3V2_TEXT(Composer)
    QV_ID3V2_TEXT(Encoder)
    QV_ID3V2_TEXT(Copyright)
    QV_ID3V2_TEXT(Language)
    QV_ID3V2_TEXT(Link)
    QV_ID3V2_TEXT(OrigArtist)
    QV_ID3V2_TEXT(Lyrics)
#undef QV_ID3V2_TEXT

    // The size an ID3v2 header at the start of a file gives the tag: the
    // size bytes weighted as a synchsafe number and taken whole, plus the
    // header and a footer; 0 when it is no ID3v2 header or the tag would
    // end behind the file.
    static int64_t TagSizeFromHeader(const std::string& header, int64_t fileSize);

private:
    static std::wstring TrimText(const std::wstring& value);
    bool ReadFrames(TStream& file, int64_t fileSize, uint8_t headerFlags);
    void ApplyFrames();

    struct Item {
        std::string Data;       // the frame's data, at most 5,000 bytes
        uint8_t Encoding = 0;   // its text-encoding byte
    };
    static constexpr size_t ItemCount = 18;
    std::array<Item, ItemCount> FItems;

    bool FExists;
    uint8_t FVersionID;
    int64_t FSize;
    std::wstring FTitle, FArtist, FAlbum;
    uint16_t FTrack;
    std::wstring FTrackString, FYear, FGenre, FComment, FComposer, FEncoder, FCopyright, FLanguage, FLink,
        FOrigArtist, FLyrics, FTSIZ;
};

} // namespace qv
