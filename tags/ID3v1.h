// The 128-byte ID3v1 / ID3v1.1 block at the end of an audio file, with the
// Lyrics3 v2.00 block in front of it (lyrics, author, image links and the
// extended title, artist, album and comment).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv {

class TStream;

constexpr size_t ID3v1GenreCount = 148;
extern const std::array<const char*, ID3v1GenreCount> ID3v1Genres;

// Unit options; all off by default.
inline bool ID3v1KeepFileDate = false;        // restore the time stamp after a change
inline bool ID3v1WriteExtendedOnly = false;   // a Lyrics3 block also for extended fields alone
inline bool ID3v1UnknownGenreAsOther = false; // an unknown genre name gives "Other"

class TID3v1 {
public:
    TID3v1() { ResetData(); }

    void ResetData();
    // False only when the file cannot be opened or read.
    bool ReadFromFile(const std::wstring& fileName);
    // The same from a stream that holds the whole file (already open).
    bool ReadFromStream(TStream& file);
    // Removes the old blocks and appends new ones.
    bool SaveToFile(const std::wstring& fileName);
    // Cuts both blocks off the file; with lyr2Only the ID3v1 block is then
    // written again, so that only the Lyrics3 block is gone.
    bool RemoveFromFile(const std::wstring& fileName, bool lyr2Only);

    bool Exists() const { return FExists; }
    bool ExistsLyrics2() const { return FExists2; }
    uint8_t VersionID() const { return FVersionID; }

    uint8_t Track() const { return FTrack; }
    void SetTrack(uint8_t value) { FTrack = value; }
    std::string TrackString() const { return FTrack ? std::to_string(FTrack) : std::string(); }
    uint8_t GenreID() const { return FGenreID; }
    void SetGenreID(uint8_t value) { FGenreID = value; }

    std::string Title() const { return FTitle2.empty() ? FTitle : FTitle2; }
    std::string Artist() const { return FArtist2.empty() ? FArtist : FArtist2; }
    std::string Album() const { return FAlbum2.empty() ? FAlbum : FAlbum2; }
    std::string Comment() const { return FComment2.empty() ? FComment : FComment2; }
    void SetTitle(const std::string& value) { SetField(FTitle, FTitle2, value); }
    void SetArtist(const std::string& value) { SetField(FArtist, FArtist2, value); }
    void SetAlbum(const std::string& value) { SetField(FAlbum, FAlbum2, value); }
    void SetComment(const std::string& value) { SetField(FComment, FComment2, value); }
    const std::string& Year() const { return FYear; }
    void SetYear(const std::string& value);
    std::string Genre() const;
    void SetGenre(const std::string& value);
    const std::string& Image() const { return FIMG; }
    void SetImage(const std::string& value) { FIMG = value; }

    bool HasLyrics() const;
    // The Lyrics3 block's whole size on disk (0 without one).
    int64_t Lyrics2Size() const { return FExists2 ? FLyrics2Size + 15 : 0; }
    // Bytes the blocks take at the end of the file.
    int64_t TagSize() const { return Lyrics2Size() + (FExists ? 128 : 0); }

    std::string Writer;  // Lyrics3 "AUT"
    std::string Lyrics;  // Lyrics3 "LYR"

private:
    static void SetField(std::string& plain, std::string& extended, const std::string& value);
    bool ReadTag(const std::wstring& fileName, bool readValues);
    bool ReadTag(TStream& file, bool readValues);
    // Replaces the file's tag blocks (cutBytes at its end) with a new ID3v1
    // block, with a Lyrics3 block in front when withLyrics3 and there is
    // something to put in it; or with nothing when !append. One step: a
    // failure leaves the file as it was, a crash the old blocks or the new.
    bool ReplaceTagBlocks(const std::wstring& fileName, int64_t cutBytes, bool append, bool withLyrics3);
    std::string BuildLyrics3Block() const;
    std::string BuildID3v1Block() const;

    bool FExists;
    uint8_t FVersionID;
    std::string FTitle, FArtist, FAlbum;
    std::string FYear;
    std::string FComment;
    uint8_t FTrack;
    uint8_t FGenreID;
    bool FExists2;
    int64_t FLyrics2Size;  // bytes from "LYRICSBEGIN" to the end of the last field
    std::string FArtist2, FAlbum2, FTitle2, FComment2;
    std::string FIMG;
};

} // namespace qv
