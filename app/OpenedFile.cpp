/*
 * Opens supported audio files, chosen by extension, through one cached stream and reads them with
 * per-type readers held in a reusable TAudioReaders. Options may add stored synced lyrics (MP3
 * SYLT frames, WMA sync lyrics) and a checksum taken from the audio data offset the reader found.
 * Any failure leaves TOpenedAudio reset except for Type, so callers can still pick the message for
 * that type. Also parses "[mm:ss:mmm]" stamps and splits stored lyric text into display lines.
 */
#include "app/OpenedFile.h"

#include <windows.h>

#include <algorithm>

#include "base/AccessRefusal.h"
#include "base/CachedFileStream.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tags/FLACfile.h"
#include "tags/MPEGaudio.h"
#include "tags/Morvessel.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"

namespace qv {

namespace {

// Fixed layout: '[' at 0, ':' at 3 and 6, ']' at 10.
constexpr size_t StampLength = 11;  // "[mm:ss:mmm]"

// The SYLT frames of the tag at the start of the stream, in tag order.
void ReadMp3StoredLyrics(TStream& file, TOpenedAudio& info) {
    TID3v2Tag tag;
    if (tag.ReadFromStream(file) != MP3ERR_None) return;
    for (const TID3v2Frame* frame : tag.GetAllLyricFrames()) {
        std::string language;
        std::wstring description;
        if (frame->FrameIDString() != "SYLT" || !frame->GetCommentsLangNDesc(language, description)) continue;
        // Counts every usable SYLT frame, while only MaxStoredLyrics are kept, so callers can tell
        // how many were left out.
        ++info.StoredLyricsTotal;
        if (info.StoredLyrics.size() >= MaxStoredLyrics) continue;
        TStoredLyric lyric;
        // A language whose first byte is NUL is none; a NUL later ends it.
        language.resize(std::min(language.find('\0'), language.size()));
        lyric.Language = AnsiToWide(language);
        lyric.Description = std::move(description);
        // The frame's own text (two frames with the same language and
        // description each show theirs).
        std::string ignoredLanguage;
        std::wstring ignoredDescription;
        lyric.Text = frame->GetCommentsLyrics(ignoredLanguage, ignoredDescription);
        info.StoredLyrics.push_back(std::move(lyric));
    }
}

void ReadWmaStoredLyrics(TCachedFileStream& file, const TWMAProperty& wma, TOpenedAudio& info) {
    // The total is the tag's count, but only lyric 0 is read; if that read fails the list stays
    // empty and the total stands.
    info.StoredLyricsTotal = wma.Tag.NumSyncLyrics;
    if (wma.Tag.NumSyncLyrics == 0) return;
    TStoredLyric lyric;
    if (!ReadSyncLyrics(file, 0, lyric.Description, lyric.Text)) return;
    info.StoredLyrics.push_back(std::move(lyric));
}

bool ReadByType(TCachedFileStream& file, const std::wstring& FileName, TAudioReaders& readers,
                TOpenedAudio& info) {
    switch (info.Type) {
    case TFileType::MP3: {
        TMPEGaudio& mpeg = *readers.Mpeg;
        if (!mpeg.ReadFromStream(file) || !mpeg.Valid()) return false;
        info.AudioDataOffset = mpeg.MPEGStart();
        Mp3ArtistTitle(mpeg, info.Artist, info.Title);
        return true;
    }
    case TFileType::WMA: {
        TWMAProperty& wma = *readers.Wma;
        // The WMA reader is reused from file to file, so it is cleared before each read.
        wma.Clear();
        if (!ReadWmaFile(file, wma) || !wma.Valid) return false;
        info.AudioDataOffset = WmaAudioDataOffset(wma);
        info.Artist = wma.Tag.Author;
        info.Title = wma.Tag.Title;
        return true;
    }
    case TFileType::OGG: {
        TOggVorbis& ogg = *readers.Ogg;
        if (!ogg.ReadFromStream(file) || !ogg.Valid()) return false;
        info.AudioDataOffset = ogg.HashStart();
        info.Artist = ogg.Artist;
        info.Title = ogg.Title;
        return true;
    }
    case TFileType::FLAC: {
        TFLACfile& flac = *readers.Flac;
        if (!flac.ReadFromStream(file, FileName) || !flac.Valid()) return false;
        // FLAC checksums start at offset 0, the start of the file.
        info.AudioDataOffset = 0;
        info.Artist = flac.Artist;
        info.Title = flac.Title;
        return true;
    }
    default:
        return false;
    }
}

bool IsDigits(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// One part of a stamp: trimmed, a decimal number; -1 when it is not one.
int StampPart(const std::wstring& part) {
    const std::wstring text = Trim(part);
    // At most 6 digits, so stoi cannot overflow: 999999 fits an int. Example: " 05" gives 5.
    if (!IsDigits(text) || text.size() > 6) return -1;
    return std::stoi(text);
}

bool StampShaped(const std::wstring& text, size_t i) {
    // Checks shape only; the digits are checked by ValidStamp through TimeStampToMSec.
    return i + StampLength <= text.size() && text[i] == L'[' && text[i + 3] == L':' && text[i + 6] == L':' &&
           text[i + 10] == L']';
}

bool ValidStamp(const std::wstring& text, size_t i) {
    return StampShaped(text, i) && TimeStampToMSec(text.substr(i, StampLength)) != -1;
}

} // namespace

TAudioReaders::TAudioReaders()
    : Mpeg(std::make_unique<TMPEGaudio>()),
      Ogg(std::make_unique<TOggVorbis>()),
      Flac(std::make_unique<TFLACfile>()),
      Wma(std::make_unique<TWMAProperty>()) {}

TAudioReaders::~TAudioReaders() = default;

TFileType FileTypeOf(const std::wstring& FileName) {
    const size_t dot = FileName.find_last_of(L".\\/");
    // The last '.', '\' or '/' is found; if it is a separator, the name has no extension, so
    // "C:\a.b\song" is Unknown.
    if (dot == std::wstring::npos || FileName[dot] != L'.') return TFileType::Unknown;
    const std::wstring ext = AsciiUpperCase(FileName.substr(dot));
    if (ext == L".MP3") return TFileType::MP3;
    if (ext == L".WMA") return TFileType::WMA;
    if (ext == L".OGG") return TFileType::OGG;
    if (ext == L".FLAC") return TFileType::FLAC;
    return TFileType::Unknown;
}

bool IsSupportedFile(const std::wstring& FileName) { return FileTypeOf(FileName) != TFileType::Unknown; }

bool OpenAudioFile(const std::wstring& FileName, TAudioReaders& Readers, const TOpenOptions& Options,
                   TOpenedAudio& Info) {
    // Reset with Type kept on every path, so the caller can choose the message for that type after
    // a failure.
    Info = TOpenedAudio{};
    Info.Type = FileTypeOf(FileName);
    if (Info.Type == TFileType::Unknown) return false;
    try {
        TCachedFileStream file(FileName);
        if (!ReadByType(file, FileName, Readers, Info)) {
            const TFileType type = Info.Type;
            Info = TOpenedAudio{};
            Info.Type = type;
            return false;
        }
        Info.Valid = true;
        if (Options.StoredLyrics) {
            if (Info.Type == TFileType::MP3) ReadMp3StoredLyrics(file, Info);
            if (Info.Type == TFileType::WMA) ReadWmaStoredLyrics(file, *Readers.Wma, Info);
        }
        // Taken from the same open stream, from the offset the reader found.
        if (Options.Checksum) MakeFileChecksum(file, Info.Checksum, Info.AudioDataOffset);
        return true;
    } catch (const std::exception&) {
        // The file could not be opened (or read where a reader did not catch).
        const TFileType type = Info.Type;
        Info = TOpenedAudio{};
        Info.Type = type;
        return false;
    }
}

const wchar_t* InvalidFileMessage(TFileType Type) {
    switch (Type) {
    case TFileType::MP3: return L"유효한 MP3 파일이 아닙니다.";
    case TFileType::WMA: return L"유효한 WMA 파일이 아닙니다.";
    case TFileType::OGG: return L"유효한 OGG 파일이 아닙니다.";
    case TFileType::FLAC: return L"유효한 FLAC 파일이 아닙니다.";
    default: return L"지원하지 않는 형식의 파일입니다.";
    }
}

std::wstring ReadRefusalMessage(const std::wstring& Path, const std::wstring& Shown) {
    const TRefusal refusal = ReadRefusal(Path);
    // An empty message means no refusal was found.
    if (!refusal) return {};
    return RefusalMessage(L"이 파일은 읽을 수 없어 열지 않았습니다.", Shown, refusal);
}

std::string AudioChecksum(const std::wstring& FileName, int64_t Offset) {
    std::string checksum;
    // An empty name gives an empty checksum without touching the disk.
    if (FileName.empty()) return checksum;
    MakeFileChecksum(FileName, checksum, Offset);
    return checksum;
}

// Takes the nine characters inside the brackets and splits them at the first two colons. Example:
// "[01:23:450]" gives 1*60000 + 23*1000 + 450 = 83450. Seconds are not limited, so "[00:75:000]"
// gives 75000.
int TimeStampToMSec(const std::wstring& Stamp) {
    if (Stamp.size() < 10) return -1;
    const std::wstring inner = Stamp.substr(1, 9);  // "mm:ss:mmm"
    const size_t first = inner.find(L':');
    if (first == std::wstring::npos) return -1;
    const std::wstring rest = inner.substr(first + 1);
    const size_t second = rest.find(L':');
    if (second == std::wstring::npos) return -1;
    const int minutes = StampPart(inner.substr(0, first));
    const int seconds = StampPart(rest.substr(0, second));
    const int fraction = StampPart(rest.substr(second + 1));
    if (minutes < 0 || seconds < 0 || fraction < 0) return -1;
    return minutes * 60000 + seconds * 1000 + fraction;
}

std::vector<std::wstring> StoredLyricDisplayLines(const std::wstring& Text) {
    std::vector<std::wstring> lines;
    const size_t length = Text.size();
    // The first valid stamp with text after it; a stamp-shaped text that is
    // not valid is passed over whole.
    size_t i = 0;
    bool found = false;
    // The strict test needs text after the stamp, so a stamp at the very end, such as
    // "[00:01:000]" alone, gives no lines.
    while (i + StampLength < length) {
        if (StampShaped(Text, i)) {
            if (ValidStamp(Text, i)) {
                found = true;
                break;
            }
            // A stamp-shaped but invalid text such as "[ab:cd:efg]" is passed over whole, not one
            // character at a time.
            i += StampLength;
        } else {
            ++i;
        }
    }
    if (!found) return lines;

    std::wstring stamp = Text.substr(i, StampLength);
    size_t start = i + StampLength;
    i = start;
    // Example: "[00:01:000]a\n[00:02:000]b" gives "[00:01:000] a", " ", "[00:02:000] b"; the
    // newline before a stamp becomes the blank line.
    auto finish = [&] { lines.push_back(stamp + L" " + Text.substr(start)); };
    for (;;) {
        if (ValidStamp(Text, i)) {
            std::wstring piece = Text.substr(start, i - start);
            const bool endsLine = !piece.empty() && piece.back() == L'\n';
            if (endsLine) piece.pop_back();
            lines.push_back(stamp + L" " + piece);
            if (endsLine) lines.push_back(L" ");
            stamp = Text.substr(i, StampLength);
            start = i + StampLength;
            i = start;
            continue;
        }
        // Once no stamp fits behind the text, the rest is the last line.
        if (i + StampLength >= length || ++i + StampLength >= length) {
            finish();
            break;
        }
    }
    return lines;
}

} // namespace qv
