// Opening one audio file for the single-file search: its type by extension,
// the format's reader (tags, audio-data offset), the synchronised lyrics
// already stored in its tag, and the audio checksum, all through one open of
// the file. Also the text form of stored lyrics as display lines. No windows
// here: the main window and the benchmark call this with plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TMPEGaudio;
class TOggVorbis;
class TFLACfile;
struct TWMAProperty;

// OpenedFileType values; Unknown is a file of none of the four kinds.
enum class TFileType { Unknown = 0, MP3 = 1, WMA = 2, OGG = 3, FLAC = 4 };

// The type by the upper-cased extension (".MP3", ".WMA", ".OGG", ".FLAC").
TFileType FileTypeOf(const std::wstring& FileName);
bool IsSupportedFile(const std::wstring& FileName);

// The readers the main window owns for its whole run (reused file after file).
struct TAudioReaders {
    TAudioReaders();
    ~TAudioReaders();
    std::unique_ptr<TMPEGaudio> Mpeg;
    std::unique_ptr<TOggVorbis> Ogg;
    std::unique_ptr<TFLACfile> Flac;
    std::unique_ptr<TWMAProperty> Wma;
};

// One synchronised lyric stored in the tag. Language: the ID3v2 language
// (empty when its first byte is NUL, and always for WMA).
struct TStoredLyric {
    std::wstring Language;
    std::wstring Description;
    std::wstring Text;  // [mm:ss:mmm] entries as the tag library gives them
};

// The main window keeps at most this many stored lyrics of one file.
constexpr size_t MaxStoredLyrics = 8;

struct TOpenOptions {
    bool StoredLyrics = true;  // list the synchronised lyrics in the tag (MP3, WMA)
    bool Checksum = true;      // the audio checksum from the audio-data offset
};

struct TOpenedAudio {
    TFileType Type = TFileType::Unknown;
    bool Valid = false;  // the format's reader accepted the file
    int64_t AudioDataOffset = 0;
    std::wstring Artist;
    std::wstring Title;
    // Stored lyrics: the first MaxStoredLyrics in tag order, and how many the
    // tag holds in all. For WMA the count in the tag's attributes.
    std::vector<TStoredLyric> StoredLyrics;
    size_t StoredLyricsTotal = 0;
    // 32 upper-case hexadecimal digits; empty when it could not be made.
    std::string Checksum;
};

// Opens FileName once: the reader of its type, then (when asked) the stored
// lyrics and the checksum from the same open. False, with Info.Valid false,
// for an unsupported extension, a file that cannot be opened or one its
// reader refuses.
bool OpenAudioFile(const std::wstring& FileName, TAudioReaders& Readers, const TOpenOptions& Options,
                   TOpenedAudio& Info);

// The message for a file its reader refused, by type.
const wchar_t* InvalidFileMessage(TFileType Type);

// The message for a file the system would not open for reading (no
// permission, or another program holds it), naming it by Shown; empty when
// it opens (then its reader refused it, and it is invalid).
std::wstring ReadRefusalMessage(const std::wstring& Path, const std::wstring& Shown);

// The audio checksum of a file from an offset, through a fresh open; empty
// when the file cannot be read there.
std::string AudioChecksum(const std::wstring& FileName, int64_t Offset);

// Milliseconds of a stored-lyrics time stamp "[mm:ss:mmm]" (blanks allowed
// inside each number), -1 when it is not one.
int TimeStampToMSec(const std::wstring& Stamp);

// A stored lyric's text as display lines: one line per time-stamped piece,
// "[mm:ss:mmm] text"; a piece that ended a line is followed by a line " ".
// Nothing before the first valid stamp is shown; no stamp, no lines.
std::vector<std::wstring> StoredLyricDisplayLines(const std::wstring& Text);

} // namespace qv
