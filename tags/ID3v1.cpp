/*
 * Reads and writes the 128-byte ID3v1 block at the end of a file and the Lyrics3 v2 block that may
 * stand just before it. ReadTag first detects the ID3v1 block, then looks for the 15-byte Lyrics3
 * trailer in front of it and parses its fields, whose values override the 30-byte ID3v1 text.
 * SaveToFile and RemoveFromFile re-detect the existing tags without touching the loaded values,
 * then ReplaceTagBlocks cuts TagSize() bytes from the end and appends the newly built blocks.
 * SetField keeps a value of 31 characters or more in a second field, and those second fields feed
 * the Lyrics3 block.
 */
#include "tags/ID3v1.h"

#include <algorithm>
#include <vector>

#include "base/Exceptions.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/CommonQMT.h"

namespace qv {

// Indexed by the genre byte (byte 127 of the block); index 12 is "Other", which SetGenre uses for
// unknown names.
const std::array<const char*, ID3v1GenreCount> ID3v1Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop",
};

namespace {

constexpr int64_t ID3v1BlockSize = 128;
// The six digits hold the size of the Lyrics3 block from "LYRICSBEGIN" up to, but not including,
// these digits.
constexpr int64_t Lyrics3TrailerSize = 15;        // 6 size digits + "LYRICS200"
// Largest length that fits the five length digits of a Lyrics3 field.
constexpr size_t Lyrics3MaxField = 99999;         // 5 length digits
const std::string Lyrics3Begin = "LYRICSBEGIN";
const std::string Lyrics3End = "LYRICS200";

// The field's text up to its first zero byte, trailing blanks removed.
std::string FieldText(const std::string& block, size_t pos, size_t len) {
    // A field shorter than len at the end of block is taken as it is.
    std::string s = block.substr(pos, len);
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
    return TrimRightAnsi(s);
}

// A run of decimal digits; -1 when any character is not a digit.
int64_t Digits(const std::string& s) {
    // An empty run counts as invalid, so a blank size or length field is rejected like a non-digit
    // one.
    if (s.empty()) return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Left-pads with zeros and never cuts: 42 with width 5 gives "00042", while 123456 with width 5
// stays "123456".
std::string ZeroPadded(size_t value, size_t width) {
    std::string s = std::to_string(value);
    return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that contains from (as "\r"
    // to "\r\n" does) is not matched again and the loop ends.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// Fewer than count bytes may come back at the end of the stream; the callers that need the full
// length compare the size.
std::string ReadAt(TStream& f, int64_t pos, int64_t count) {
    f.SetPosition(pos);
    return f.ReadBytes(count);
}

// Restores the time stamp of a file at scope end when the unit's option asks for it.
class KeepDate {
public:
    explicit KeepDate(const std::wstring& fileName)
        : FFileName(fileName), FAge(ID3v1KeepFileDate ? FileAge(fileName) : -1) {}
    ~KeepDate() {
        if (FAge != -1) SetFileDate(FFileName, FAge);
    }

private:
    std::wstring FFileName;
    int FAge;
};

} // namespace

void TID3v1::ResetData() {
    FExists = false;
    // Version 1 means a 30-byte comment with no track byte.
    FVersionID = 1;
    FTitle.clear(); FArtist.clear(); FAlbum.clear(); FYear.clear(); FComment.clear();
    FTrack = 0;
    // 255 means no genre, because Genre() returns an empty string for any ID at or beyond
    // ID3v1GenreCount.
    FGenreID = 255;
    FExists2 = false;
    FLyrics2Size = 0;
    FArtist2.clear(); FAlbum2.clear(); FTitle2.clear(); FComment2.clear();
    FIMG.clear();
    Writer.clear();
    Lyrics.clear();
}

void TID3v1::SetField(std::string& plain, std::string& extended, const std::string& value) {
    plain = TrimRightAnsi(value);
    // A value that fits the 30-byte ID3v1 field gets no extended copy, so it adds nothing to the
    // Lyrics3 block.
    if (plain.size() >= 31)
        extended = plain;
    else
        extended.clear();
}

void TID3v1::SetYear(const std::string& value) {
    FYear = TruncateAnsi(TrimRightAnsi(value), 4);
}

std::string TID3v1::Genre() const {
    return FGenreID < ID3v1GenreCount ? ID3v1Genres[FGenreID] : std::string();
}

void TID3v1::SetGenre(const std::string& value) {
    // Names match without regard to ASCII case, so "rock" picks index 17.
    const std::string wanted = AsciiUpperCase(value);
    for (size_t i = 0; i < ID3v1GenreCount; ++i) {
        if (AsciiUpperCase(ID3v1Genres[i]) == wanted) {
            FGenreID = static_cast<uint8_t>(i);
            return;
        }
    }
    // An empty name always clears the genre; an unknown non-empty one becomes "Other" only when
    // ID3v1UnknownGenreAsOther is set.
    FGenreID = (ID3v1UnknownGenreAsOther && !value.empty()) ? 12 : 255;
}

bool TID3v1::HasLyrics() const {
    return !Trim(Lyrics).empty();
}

bool TID3v1::ReadFromFile(const std::wstring& fileName) {
    ResetData();
    return ReadTag(fileName, true);
}

bool TID3v1::ReadFromStream(TStream& file) {
    ResetData();
    return ReadTag(file, true);
}

bool TID3v1::ReadTag(const std::wstring& fileName, bool readValues) {
    try {
        TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
        return ReadTag(f, readValues);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

// With readValues false only presence and the Lyrics3 size are refreshed, which is what the
// writers need before computing TagSize().
bool TID3v1::ReadTag(TStream& f, bool readValues) {
    try {
        const int64_t size = f.Size();

        // Cleared first so a file too short or without "TAG" reports no ID3v1 block.
        FExists = false;
        if (size >= ID3v1BlockSize) {
            const std::string block = ReadAt(f, size - ID3v1BlockSize, ID3v1BlockSize);
            FExists = block.size() == ID3v1BlockSize && block.compare(0, 3, "TAG") == 0;
            if (FExists && readValues) {
                // ID3v1.1 keeps a track number in the comment's last byte
                // behind a zero byte.
                FVersionID = (block[125] == 0 && block[126] != 0) ? 2 : 1;
                SetTitle(FieldText(block, 3, 30));
                SetArtist(FieldText(block, 33, 30));
                SetAlbum(FieldText(block, 63, 30));
                // Bytes 3, 33, 63, 93 and 97 start title, artist, album, year and comment; byte
                // 127 is the genre.
                SetYear(FieldText(block, 93, 4));
                if (FVersionID == 1) {
                    SetComment(FieldText(block, 97, 30));
                } else {
                    SetComment(FieldText(block, 97, 28));
                    FTrack = static_cast<uint8_t>(block[126]);
                }
                FGenreID = static_cast<uint8_t>(block[127]);
            }
        }

        // The Lyrics3 trailer stands right in front of the ID3v1 block.
        FExists2 = false;
        FLyrics2Size = 0;
        // Example: a 1000-byte file with an ID3v1 block has its trailer at offset 857; a size of
        // 31 then puts the Lyrics3 block at 826.
        const int64_t behind = Lyrics3TrailerSize + (FExists ? ID3v1BlockSize : 0);
        if (size < behind) return true;
        const std::string trailer = ReadAt(f, size - behind, Lyrics3TrailerSize);
        if (trailer.size() != Lyrics3TrailerSize || trailer.compare(6, 9, Lyrics3End) != 0) return true;
        const int64_t blockSize = Digits(trailer.substr(0, 6));
        // The size must leave room for "LYRICSBEGIN" and must not reach past the start of the
        // file.
        if (blockSize < static_cast<int64_t>(Lyrics3Begin.size()) || blockSize > size - behind) return true;
        const int64_t blockStart = size - behind - blockSize;
        const std::string block = ReadAt(f, blockStart, blockSize);
        if (block.compare(0, Lyrics3Begin.size(), Lyrics3Begin) != 0) return true;
        FExists2 = true;
        FLyrics2Size = blockSize;
        if (!readValues) return true;

        // Fields: 3-character ID, 5 length digits, data. A field that runs
        // past the block means the block is not what it claims to be.
        std::vector<std::pair<std::string, std::string>> fields;
        size_t pos = Lyrics3Begin.size();
        // Each field needs at least its 3-character ID and 5 length digits; a non-digit length
        // ends the parse but keeps the fields read so far.
        while (pos + 8 <= block.size()) {
            const int64_t len = Digits(block.substr(pos + 3, 5));
            if (len < 0) break;
            if (pos + 8 + static_cast<size_t>(len) > block.size()) {
                FExists2 = false;
                FLyrics2Size = 0;
                return true;
            }
            fields.emplace_back(block.substr(pos, 3), block.substr(pos + 8, static_cast<size_t>(len)));
            pos += 8 + static_cast<size_t>(len);
        }
        // Fields are applied after the ID3v1 values, so ETT, EAR, EAL and INF replace the text
        // read from the fixed block.
        for (const auto& [id, data] : fields) {
            if (id == "IND") continue;
            if (id == "LYR") {
                // Lone CRs become CRLF, and an existing CRLF, which the first pass turned into CR
                // LF LF, is folded back: "a\rb" and "a\r\nb" both end as "a\r\nb".
                Lyrics = ReplaceAll(ReplaceAll(Trim(data), "\r", "\r\n"), "\r\n\n", "\r\n");
            } else if (id == "INF") {
                SetComment(Trim(data));
            } else if (id == "AUT") {
                Writer = Trim(data);
            } else if (id == "EAL") {
                SetAlbum(Trim(data));
            } else if (id == "EAR") {
                SetArtist(Trim(data));
            } else if (id == "ETT") {
                SetTitle(Trim(data));
            } else if (id == "IMG") {
                FIMG = data;
            } else {
                // An unknown field ID stops the dispatch, so any fields after it are ignored.
                break;
            }
        }
        return true;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

std::string TID3v1::BuildLyrics3Block() const {
    std::string out = Lyrics3Begin;
    // The IND field always has two data characters: "10" when there are lyrics, "00" otherwise.
    out += Lyrics.empty() ? "IND0000200" : "IND0000210";
    const std::pair<const char*, const std::string*> fields[] = {
        {"EAL", &FAlbum2}, {"EAR", &FArtist2}, {"ETT", &FTitle2}, {"INF", &FComment2},
        {"AUT", &Writer},  {"LYR", &Lyrics},   {"IMG", &FIMG},
    };
    for (const auto& [id, value] : fields) {
        // Blank values are skipped; fields are written in the fixed order EAL, EAR, ETT, INF, AUT,
        // LYR, IMG.
        if (Trim(*value).empty()) continue;
        // The length has five digits: a longer value is cut.
        const std::string data = TruncateAnsi(*value, Lyrics3MaxField);
        out += id;
        out += ZeroPadded(data.size(), 5);
        out += data;
    }
    // Example: "LYRICSBEGIN", "IND0000200" and "AUT00002ab" make 31 characters, so the trailer is
    // "000031LYRICS200".
    out += ZeroPadded(out.size(), 6);
    out += Lyrics3End;
    return out;
}

std::string TID3v1::BuildID3v1Block() const {
    std::string block(ID3v1BlockSize, '\0');
    auto put = [&block](size_t pos, const std::string& text, size_t width) {
        const std::string cut = TruncateAnsi(TrimRightAnsi(text), width);
        // Only the text's bytes are overwritten; the rest of the field stays zero from the initial
        // fill.
        block.replace(pos, cut.size(), cut);
    };
    put(0, "TAG", 3);
    put(3, Title(), 30);
    put(33, Artist(), 30);
    put(63, Album(), 30);
    put(93, FYear, 4);
    if (FTrack > 0) {
        // With a track number the comment gets 28 bytes, so byte 125 stays zero and readers detect
        // the track byte at 126.
        put(97, Comment(), 28);
        block[126] = static_cast<char>(FTrack);
    } else {
        put(97, Comment(), 30);
    }
    block[127] = static_cast<char>(FGenreID);
    return block;
}

bool TID3v1::ReplaceTagBlocks(const std::wstring& fileName, int64_t cutBytes, bool append, bool withLyrics3) {
    try {
        // The date is set back while the file is still writable.
        TClearedAttributes attributes(fileName);
        KeepDate keepDate(fileName);
        std::string out;
        bool lyrics3 = false;
        int64_t lyrics3Size = 0;
        if (append) {
            // IMG counts toward hasLinks but not hasContent, so a file whose only extended data is
            // an image link gets no Lyrics3 block.
            const bool hasLinks = !Lyrics.empty() || !Writer.empty() || !FIMG.empty();
            const bool hasContent = !Lyrics.empty() || !Writer.empty() || !FArtist2.empty() || !FAlbum2.empty() ||
                                    !FComment2.empty() || !FTitle2.empty();
            if (withLyrics3 && (hasLinks || ID3v1WriteExtendedOnly) && hasContent) {
                out = BuildLyrics3Block();
                lyrics3 = true;
                // The stored size excludes the 15-byte trailer, matching the value ReadTag reads
                // from the six digits.
                lyrics3Size = static_cast<int64_t>(out.size()) - Lyrics3TrailerSize;
            }
            // With append false out stays empty and the tail is only cut.
            out += BuildID3v1Block();
        }
        if (!ReplaceFileTail(fileName, cutBytes, out)) return false;
        // State changes only after the file tail has been replaced; a failure leaves the previous
        // flags.
        FExists = append;
        FExists2 = lyrics3;
        FLyrics2Size = lyrics3 ? lyrics3Size : 0;
        return true;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TID3v1::RemoveFromFile(const std::wstring& fileName, bool lyr2Only) {
    if (!ReadTag(fileName, false)) return false;
    if (!FExists && !FExists2) return true;
    // Without its Lyrics3 block, the ID3v1 block is written anew.
    return ReplaceTagBlocks(fileName, TagSize(), lyr2Only, false);
}

bool TID3v1::SaveToFile(const std::wstring& fileName) {
    // Detection without reading keeps the values to be written while TagSize() reflects what is on
    // disk now.
    if (!ReadTag(fileName, false)) return false;
    return ReplaceTagBlocks(fileName, TagSize(), true, true);
}

} // namespace qv
