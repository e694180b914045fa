#include "tags/WMATagIO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

#include "base/Handles.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tests/support/AsfCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/AsfBuild.h"

using namespace qv;
using qvtest::Hex;

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The two-entry example: Hello at 1 s, then World at 2.5 s on a new line.
const std::string ExampleBytes = FromHex(
    "480065006c006c006f00" "0000" "000003e8" "0a00"
    "57006f0072006c006400" "0000" "000009c4" "0000");

std::wstring Row(int index) { return WmaMessage(index); }

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }

} // namespace

// ---- the lyric byte form and the text form -------------------------------

TEST(WmaSyncLyricsText, EncodesTextFormsToTheStoredBytes) {
    struct Case { const wchar_t* text; std::string hex; };
    const Case cases[] = {
        // the example; a CR LF line break gives the same bytes as LF
        {L"[00:01:000]Hello\n[00:02:500]World", Hex(ExampleBytes)},
        {L"[00:01:000]Hello\r\n[00:02:500]World", Hex(ExampleBytes)},
        // text before the first tag is ignored; the last entry keeps its whole text
        {L"intro[00:00:000]Hi", "48006900" "0000" "00000000" "0000"},
        // a tag that ends at the last character gives an entry with empty text
        {L"[00:00:000]A[01:02:003]", "4100" "0000" "00000000" "0000" "0000f233" "0000"},
        // fields that are not digits: no tag there (a sign never makes a negative time)
        {L"[-1:00:000]x[00:0a:000]y[00:00:007]z", "7a00" "0000" "00000007" "0000"},
        {L"no tags at all", ""},
    };
    for (const Case& c : cases) {
        std::string buffer;
        const int n = TextToSyncLyrics(c.text, buffer);
        EXPECT_EQ(c.hex, Hex(buffer)) << Utf8(c.text);
        EXPECT_EQ(static_cast<int>(buffer.size()), n);
    }
    std::string buffer;
    EXPECT_EQ(12, TextToSyncLyrics(L"[00:00:000]Hi", buffer));
    EXPECT_EQ(20, TextToSyncLyrics(L"[00:00:000]Hello!", buffer));
}

TEST(WmaSyncLyricsText, DecodesStoredBytesWithoutReadingPastThem) {
    EXPECT_EQ(L"[00:01:000]Hello\r\n[00:02:500]World", SyncLyricsToText(ExampleBytes));
    struct Case { std::string hex; const wchar_t* text; };
    const Case cases[] = {
        // 100 minutes and more get more minute digits
        {"4100" "0000" "005b8d80" "0000", L"[100:00:000]A"},
        // 65,432 ms
        {"4100" "0000" "0000ff98", L"[01:05:432]A"},
        // a last entry whose time is cut short ends the decoding
        {"4100" "0000" "000003e8" "4200" "0000" "0000", L"[00:01:000]A"},
        {"4100" "0000" "00", L""},
        // no terminator at all
        {"41004200430044004500", L""},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, SyncLyricsToText(FromHex(c.hex))) << c.hex;
    // Every truncation of a real value decodes without reading past its end.
    for (size_t n = 0; n <= ExampleBytes.size(); ++n) SyncLyricsToText(ExampleBytes.substr(0, n));
}

// ---- tags ------------------------------------------------------------------

TEST(WmaTagWriter, WritesTheTwelveFieldsAndTheReaderGetsThemBack) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    TTagsData tags;
    tags.Title = L"새벽 기차";
    tags.Author = L"  Quenvarel Trio ";
    tags.Album = L"Demo Album 2";
    tags.Track = L"3";
    tags.Year = L"2026";
    tags.Genre = L"Ambient";
    tags.CopyRight = L"(c) nobody";
    tags.Comments = L"A comment";
    tags.Composer = L"작곡가";
    tags.Encoder = L"by hand";
    tags.Url = L"http://127.0.0.1/";
    tags.Lyrics = L"Line one\r\nLine two";
    ASSERT_TRUE(WriteWmaTags(file, tags));
    EXPECT_EQ(0u, boxes.Count());

    TWMAProperty info;
    ASSERT_TRUE(ReadWmaFile(file, info));
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(tags.Title, info.Tag.Title);
    EXPECT_EQ(L"Quenvarel Trio", info.Tag.Author);
    EXPECT_EQ(tags.Album, info.Tag.Album);
    EXPECT_EQ(tags.Track, info.Tag.Track);
    EXPECT_EQ(tags.Year, info.Tag.Year);
    EXPECT_EQ(tags.Genre, info.Tag.Genre);
    EXPECT_EQ(tags.CopyRight, info.Tag.CopyRight);
    EXPECT_EQ(tags.Comments, info.Tag.Comments);
    EXPECT_EQ(tags.Composer, info.Tag.Composer);
    EXPECT_EQ(tags.Encoder, info.Tag.Encoder);
    EXPECT_EQ(tags.Url, info.Tag.Url);
    EXPECT_EQ(tags.Lyrics, info.Tag.Lyrics);

    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("cd", "string", "Title", Utf8(tags.Title))) << check.Output;
    EXPECT_TRUE(check.Has("ecd", "string", "WM/AlbumTitle", "Demo Album 2"));   // modified in place
    EXPECT_TRUE(check.Has("ecd", "string", "WM/Composer", Utf8(tags.Composer)));
    EXPECT_TRUE(check.Has("ecd", "string", "title", "Night Train"));             // ffmpeg's copy is not a field

    std::string out;
    ASSERT_EQ(0, qvtest::RunHostCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 '" +
                                        qvtest::HostPath(file) + "'", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("album=Demo Album 2")) << out;
    EXPECT_NE(std::string::npos, out.find("copyright=(c) nobody")) << out;
    EXPECT_NE(std::string::npos, out.find("=2026")) << out;

    // An empty Year deletes the attribute; blanks only leave an empty string;
    // nothing is added for a field that has no attribute and no value.
    tags.Year.clear();
    tags.Genre = L"   ";
    tags.Url.clear();
    tags.Lyrics.clear();
    ASSERT_TRUE(WriteWmaTags(file, tags));
    const qvtest::TAsfCheck after = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(after.Ok) << after.Output;
    EXPECT_EQ(0, after.Count("WM/Year"));
    EXPECT_TRUE(after.Has("ecd", "string", "WM/Genre", ""));
    EXPECT_EQ(0, after.Count("WM/AuthorURL"));
    const std::string written = qvtest::ReadFileBytes(file);
    ASSERT_TRUE(WriteWmaTags(file, tags));   // the same tag again changes nothing
    EXPECT_EQ(written, qvtest::ReadFileBytes(file));
    EXPECT_EQ(0u, boxes.Count());
}

TEST(WmaTagWriter, LeavesAttributesTheUserDidNotChange) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    // mutagen's file: a numeric WM/TrackNumber, a genre " Ambient " stored
    // under a lower-case name, IsVBR, a picture and lyrics.
    const std::wstring file = dir.CopyFixture(L"wma-mutagen-typed.wma");
    const std::wstring original = dir.CopyFixture(L"wma-mutagen-typed.wma", L"original.wma");
    TWMAProperty info;
    ASSERT_TRUE(ReadWmaFile(file, info));
    EXPECT_EQ(L"", info.Tag.Track);
    info.Tag.Title = L"Changed Title";
    ASSERT_TRUE(WriteWmaTags(file, info.Tag));
    EXPECT_EQ(0u, boxes.Count());

    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("*", "dword", "WM/TrackNumber", "5")) << check.Output;   // still the DWORD
    EXPECT_TRUE(check.Has("*", "string", "wm/genre", " Ambient "));                 // not rewritten
    EXPECT_TRUE(check.Has("*", "bool", "IsVBR", "1"));
    EXPECT_TRUE(check.Has("cd", "string", "Title", "Changed Title"));
    EXPECT_EQ(2, check.Count("WM/Picture"));
    EXPECT_EQ(1, check.Count("WM/Lyrics_Synchronised"));

    // A track number typed by the user replaces the numeric one.
    info.Tag.Track = L"7";
    ASSERT_TRUE(WriteWmaTags(file, info.Tag));
    ASSERT_TRUE(ReadWmaFile(file, info));
    EXPECT_EQ(L"7", info.Tag.Track);
    EXPECT_EQ(1, qvtest::CheckAsfFile(file, original).Count("WM/TrackNumber"));
}

TEST(WmaTagWriter, FailuresAreShownAndLeaveTheFileUnchanged) {
    qvtest::TempDir dir;
    TTagsData tags;
    tags.Title = L"X";
    {
        // Missing file: row 15 with the name.
        qvtest::MessageBoxRecorder boxes;
        const std::wstring missing = dir.File(L"missing.wma");
        EXPECT_FALSE(WriteWmaTags(missing, tags));
        EXPECT_EQ(0u, SyncLyricsCount(missing));
        ASSERT_EQ(2u, boxes.Count());
        EXPECT_EQ(missing + L"\r\n\r\n" + Row(wmFileNotFound), boxes.Calls()[0].Text);
    }
    {
        // A header with a size past its parent: the open fails with row 13
        // and the file name, nothing is written.
        qvtest::MessageBoxRecorder boxes;
        const std::wstring file = dir.File(L"crafted.wma");
        const std::string bytes =
            asftest::File(asftest::AudioStream(1) + asftest::HeaderExtension(asftest::Obj(asftest::kMetadataLibrary, "", 900)), 2);
        ASSERT_TRUE(qvtest::WriteFileBytes(file, bytes));
        EXPECT_FALSE(WriteWmaTags(file, tags));
        EXPECT_FALSE(WriteSyncLyrics(file, L"*", L"[00:00:000]Hello!"));
        ASSERT_EQ(2u, boxes.Count());
        EXPECT_EQ(Row(wmFileOpenFailed) + L",\r\n\r\n" + file, boxes.Calls()[0].Text);
        EXPECT_EQ(L"Error", boxes.Calls()[0].Caption);
        EXPECT_EQ(bytes, qvtest::ReadFileBytes(file));
    }
    {
        // Read-only file: the write error is shown with its code.
        qvtest::MessageBoxRecorder boxes;
        const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma", L"readonly.wma");
        const std::string before = qvtest::ReadFileBytes(file);
        ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
        EXPECT_FALSE(WriteWmaTags(file, tags));
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(Row(wmFileWrite) + L"($C00D0018).", boxes.Calls()[0].Text);
        EXPECT_EQ(before, qvtest::ReadFileBytes(file));
    }
}

// Files the reader rejects are refused by every writer and kept byte-identical:
// a header whose object count is one lower than its objects (a walk by the
// count never sees the Extended Content Description at its end; a save would
// have added a second one under a count matching neither), and one whose only
// stream is not audio.
TEST(WmaTagWriter, FilesTheReaderRejectsAreRefusedByEveryWriter) {
    qvtest::TempDir dir;
    TTagsData tags;
    tags.Title = L"X";
    tags.Album = L"Y";
    TMemoryStream picture(std::string("JPEGDATA"));
    struct Writer { const char* Name; std::function<bool(const std::wstring&)> Write; };
    const Writer writers[] = {
        {"tags", [&](const std::wstring& f) { return WriteWmaTags(f, tags); }},
        {"add lyrics", [](const std::wstring& f) { return WriteSyncLyrics(f, L"by Quenvarel2", L"[00:01:000]Hi"); }},
        {"delete lyrics", [](const std::wstring& f) { return WriteSyncLyrics(f, L"*", L""); }},
        {"add picture", [&](const std::wstring& f) { return WriteWmaPicture(f, 3, L"image/jpeg", L"", &picture); }},
        {"delete picture", [](const std::wstring& f) { return WriteWmaPicture(f, 3, L"image/jpeg", L"", nullptr); }},
    };
    for (const wchar_t* fixture : {L"wma-count-low.wma", L"wma-no-audio-stream.wma"}) {
        const std::wstring file = dir.CopyFixture(fixture);
        const std::string before = qvtest::ReadFileBytes(file);
        TWMAProperty info;
        EXPECT_FALSE(ReadWmaFile(file, info)) << Utf8(fixture);
        for (const Writer& w : writers) {
            SCOPED_TRACE(Utf8(fixture) + " " + w.Name);
            qvtest::MessageBoxRecorder boxes;
            EXPECT_FALSE(w.Write(file));
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ(Row(wmFileOpenFailed) + L",\r\n\r\n" + file, boxes.Calls()[0].Text);
            EXPECT_EQ(before, qvtest::ReadFileBytes(file));
        }
    }
    EXPECT_EQ(2u, qvtest::FolderNames(dir.Path()).size());
}

// ---- synchronised lyrics ---------------------------------------------------

TEST(WmaSyncLyrics, ReadsOnlyAcceptableLyrics) {
    qvtest::MessageBoxRecorder boxes;
    const std::wstring file = qvtest::DataFile(L"wma-sync-lyrics.wma");
    EXPECT_EQ(4u, SyncLyricsCount(file));
    // "demo" stands in the extended content description, the other three
    // (mutagen keeps them in the Metadata Library) follow it.
    std::wstring descriptor, text;
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(L"demo", descriptor);
    EXPECT_EQ(L"[00:01:000]Hello\r\n[00:02:500]World", text);
    // Time-stamp format 1 and five bytes of data are not read, silently; a
    // length past the value is cut to the bytes present.
    EXPECT_FALSE(ReadSyncLyrics(file, 1, descriptor, text));
    EXPECT_FALSE(ReadSyncLyrics(file, 2, descriptor, text));
    EXPECT_EQ(L"", text);
    ASSERT_TRUE(ReadSyncLyrics(file, 3, descriptor, text));
    EXPECT_EQ(L"cut", descriptor);
    EXPECT_EQ(L"[00:03:000]Hi", text);
    EXPECT_EQ(0u, boxes.Count());

    EXPECT_FALSE(ReadSyncLyrics(file, 4, descriptor, text));
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(Row(wmInvalidSyncLyricsIndex) + L" (4).", boxes.Calls()[0].Text);
    EXPECT_FALSE(ReadSyncLyrics(qvtest::DataFile(L"wma-ffmpeg.wma"), 0, descriptor, text));
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ(Row(wmNoSyncLyrics), boxes.Calls()[1].Text);
    EXPECT_EQ(L"Confirm", boxes.Calls()[1].Caption);
}

TEST(WmaSyncLyrics, AddReplaceAndDelete) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    std::wstring descriptor, text;

    // Deleting when there is nothing saves nothing and succeeds.
    EXPECT_TRUE(WriteSyncLyrics(file, L"*", L" \r\n"));
    EXPECT_EQ(qvtest::ReadFileBytes(original), qvtest::ReadFileBytes(file));

    ASSERT_TRUE(WriteSyncLyrics(file, L"by Quenvarel2", L"[00:01:000]Hello\n[00:02:500]World"));
    ASSERT_TRUE(WriteSyncLyrics(file, L"second", L"[00:05:000]Second one"));
    EXPECT_EQ(2u, SyncLyricsCount(file));
    qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("ecd", "binary", "WM/Lyrics_Synchronised",
                          "lyrics fmt=2 ct=1 desc=by Quenvarel2 len=36 hex=" + Hex(ExampleBytes))) << check.Output;

    // Replace by descriptor, then the first one through "*", which keeps
    // the stored descriptor.
    ASSERT_TRUE(WriteSyncLyrics(file, L"second", L"[00:06:000]Second, changed"));
    ASSERT_TRUE(WriteSyncLyrics(file, L"*", L"[00:00:500]First, changed"));
    EXPECT_EQ(2u, SyncLyricsCount(file));
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(L"by Quenvarel2", descriptor);
    EXPECT_EQ(L"[00:00:500]First, changed", text);
    ASSERT_TRUE(ReadSyncLyrics(file, 1, descriptor, text));
    EXPECT_EQ(L"[00:06:000]Second, changed", text);

    // Too little lyric data is refused with row 20 and changes nothing.
    const std::string before = qvtest::ReadFileBytes(file);
    EXPECT_FALSE(WriteSyncLyrics(file, L"*", L"[00:00:000]Hi"));
    EXPECT_FALSE(WriteSyncLyrics(file, L"*", L"no time tag in this text at all"));
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ(Row(wmInvalidSyncLyricsData), boxes.Calls()[0].Text);
    EXPECT_EQ(before, qvtest::ReadFileBytes(file));

    // A blank text with "*" deletes only the first.
    ASSERT_TRUE(WriteSyncLyrics(file, L"*", L""));
    EXPECT_EQ(1u, SyncLyricsCount(file));
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(L"second", descriptor);
    check = qvtest::CheckAsfFile(file, original);
    EXPECT_TRUE(check.Ok) << check.Output;
    EXPECT_EQ(2u, boxes.Count());
}

TEST(WmaSyncLyrics, UnacceptableLyricsAreNeverReplaced) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-sync-lyrics.wma");
    const std::wstring original = dir.CopyFixture(L"wma-sync-lyrics.wma", L"original.wma");
    ASSERT_TRUE(WriteSyncLyrics(file, L"fmt1", L"[00:00:000]Hello!"));
    ASSERT_TRUE(WriteSyncLyrics(file, L"short", L""));   // nothing acceptable to delete
    EXPECT_EQ(5u, SyncLyricsCount(file));
    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("*", "binary", "WM/Lyrics_Synchronised", "lyrics fmt=1 ct=1 desc=fmt1 len=36 hex=" + Hex(ExampleBytes)));
    EXPECT_TRUE(check.Has("*", "binary", "WM/Lyrics_Synchronised", "lyrics fmt=2 ct=1 desc=short len=5 hex=4100000000"));
    EXPECT_EQ(0u, boxes.Count());
}

// Replacing stored lyrics is one save: when the new file cannot take the
// old one's place (here another program holds the file open just then), the
// old lyrics stay, not none. A remove-then-add would have saved the removal
// before the failing save.
TEST(WmaSyncLyrics, ReplaceThatFailsAtTheLastStepKeepsTheOldLyrics) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-sync-lyrics.wma");
    const std::string before = qvtest::ReadFileBytes(file);
    const std::wstring newText = L"[00:01:000]Replaced line\r\n[00:02:000]Second line";
    const std::string newBytes = WideToUtf16LE(L"Replaced line");

    // Every save is let through until one carries the new lyrics; that one
    // finds the file held open without delete sharing.
    UniqueFileHandle holder;
    int saves = 0;
    SetBeforeReplaceHook([&](const std::wstring& newFile, const std::wstring& target) {
        ++saves;
        if (qvtest::ReadFileBytes(newFile).find(newBytes) == std::string::npos) return;
        holder.reset(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    });
    const bool replaced = ReplaceSyncLyrics(file, L"by Quenvarel2", newText);
    SetBeforeReplaceHook(nullptr);
    ASSERT_TRUE(holder) << "no save carried the new lyrics";
    holder.reset();

    EXPECT_FALSE(replaced);
    EXPECT_EQ(1, saves);
    EXPECT_TRUE(before == qvtest::ReadFileBytes(file)) << "the file changed";
    std::wstring descriptor, text;
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(L"demo", descriptor);
    EXPECT_EQ(L"[00:01:000]Hello\r\n[00:02:500]World", text);
    EXPECT_EQ(4u, SyncLyricsCount(file));
    EXPECT_EQ(1u, qvtest::FolderNames(dir.Path()).size());   // no new file left beside it
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(Row(wmFileWrite) + L"($C00D0018).", boxes.Calls()[0].Text);

    // With the file free again the same replace goes through.
    ASSERT_TRUE(ReplaceSyncLyrics(file, L"by Quenvarel2", newText));
    ASSERT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_EQ(newText, text);
    EXPECT_EQ(4u, SyncLyricsCount(file));
}

// ---- pictures --------------------------------------------------------------

TEST(WmaPictures, StoredByTypeMimeAndDescriptionSmallAndLarge) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    TMemoryStream cover(qvtest::ReadFileBytes(qvtest::DataFile(L"cover-16x16.jpg")));
    std::string bigBytes(90000, '\0');
    for (size_t i = 0; i < bigBytes.size(); ++i) bigBytes[i] = static_cast<char>(i * 13 % 251);
    TMemoryStream big(bigBytes);

    ASSERT_TRUE(WriteWmaPicture(file, 3, L"image/jpeg", L"Front", &cover));
    ASSERT_TRUE(WriteWmaPicture(file, 4, L"image/png", L"Back side", &big));
    EXPECT_EQ(2u, WmaPictureCount(file));
    qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("ecd", "binary", "WM/Picture", "*")) << check.Output;   // small: extended content
    EXPECT_TRUE(check.Has("mdl", "binary", "WM/Picture", "*"));                  // large: metadata library
    TWMAProperty info;
    ASSERT_TRUE(ReadWmaFile(file, info));
    EXPECT_EQ(2, info.Tag.NumPictures);

    std::wstring description = L"*";
    TMemoryStream out(std::string(200000, 'x'));
    ASSERT_TRUE(ReadWmaPicture(file, 4, L"image/png", description, &out));
    EXPECT_EQ(L"Back side", description);
    EXPECT_EQ(bigBytes, out.Data().substr(0, bigBytes.size()));
    EXPECT_EQ(200000, out.Size());   // longer content is not cut
    description = L"Front";
    TMemoryStream front;
    ASSERT_TRUE(ReadWmaPicture(file, 3, L"image/jpeg", description, &front));
    EXPECT_EQ(cover.Data(), front.Data());

    // No match: a wrong description, MIME case or type gives False silently.
    for (auto [type, mime, desc] : {std::tuple{3u, L"image/jpeg", L"Back"}, std::tuple{3u, L"image/JPEG", L"*"},
                                    std::tuple{5u, L"image/jpeg", L"*"}}) {
        std::wstring d = desc;
        TMemoryStream none;
        EXPECT_FALSE(ReadWmaPicture(file, type, mime, d, &none));
    }
    EXPECT_EQ(0u, boxes.Count());

    // Replace the large one with a small one, then delete the front cover.
    TMemoryStream small(std::string("PNGDATA"));
    ASSERT_TRUE(WriteWmaPicture(file, 4, L"image/png", L"Back side", &small));
    ASSERT_TRUE(WriteWmaPicture(file, 3, L"image/jpeg", L"*", nullptr));
    EXPECT_EQ(1u, WmaPictureCount(file));
    check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("ecd", "binary", "WM/Picture", "picture type=4 mime=image/png desc=Back side len=7 *")) << check.Output;
    EXPECT_EQ(1, check.Count("WM/Picture"));
    EXPECT_EQ(0u, boxes.Count());
}

TEST(WmaPictures, InvalidArgumentsAreRefusedBeforeTheFileIsTouched) {
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::string before = qvtest::ReadFileBytes(file);
    TMemoryStream data(std::string("DATA"));
    struct Case { uint32_t type; const wchar_t* mime; std::wstring message; };
    const Case cases[] = {
        {21, L"image/jpeg", Row(wmInvalidPictureType) + L" (21)."},
        {3, L"   ", Row(wmNoMime)},
        {3, L"image/x", Row(wmInvalidMime) + L" (image/x)."},
        {3, L"IMAGE/JPEG", Row(wmInvalidMime) + L" (IMAGE/JPEG)."},
        {3, L"text/plain", Row(wmInvalidMime) + L" (text/plain)."},
    };
    for (const Case& c : cases) {
        qvtest::MessageBoxRecorder boxes;
        EXPECT_FALSE(WriteWmaPicture(file, c.type, c.mime, L"", &data)) << Utf8(c.mime);
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(c.message, boxes.Calls()[0].Text);
        EXPECT_EQ(L"Confirm", boxes.Calls()[0].Caption);
    }
    EXPECT_EQ(before, qvtest::ReadFileBytes(file));
}

// A picture source that says it holds far more than a header may and counts
// what is read from it.
class TOversizedPicture : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override {
        BytesRead += count;
        return 0;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin) override { return offset; }
    int64_t Size() override { return 1ll << 32; }
    void SetSize(int64_t) override {}
    int64_t BytesRead = 0;
};

TEST(WmaPictures, OversizedPictureIsRefusedWithoutBeingRead) {
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::string before = qvtest::ReadFileBytes(file);
    TOversizedPicture data;
    qvtest::MessageBoxRecorder boxes;
    EXPECT_FALSE(WriteWmaPicture(file, 3, L"image/jpeg", L"Front", &data));
    EXPECT_EQ(0, data.BytesRead);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(0u, boxes.Calls()[0].Text.find(Row(wmIllegalParameter)));
    EXPECT_EQ(before, qvtest::ReadFileBytes(file));
    EXPECT_FALSE(qvtest::FileExists(file + L"~"));
}

// ---- the editor lock -------------------------------------------------------

TEST(WmaEditorLock, HeldFromOpenToClose) {
    qvtest::MessageBoxRecorder boxes;
    const std::wstring file = qvtest::DataFile(L"wma-ffmpeg.wma");
    ASSERT_TRUE(OpenWmaEditor(file));
    EXPECT_EQ(0, FindAttributeIndex(L"title"));
    EXPECT_EQ(-1, FindAttributeIndex(L"WM/Nothing"));
    // Another thread waits for the lock.
    std::atomic<bool> done{false};
    std::atomic<int> count{-1};
    std::thread other([&] {
        count = AttributeCount(file, L"Title");
        done = true;
    });
    ::Sleep(200);
    EXPECT_FALSE(done.load());
    CloseWmaEditor();
    other.join();
    EXPECT_EQ(2, count.load());
    EXPECT_EQ(-1, FindAttributeIndex(L"title"));   // closed
    EXPECT_EQ(0u, boxes.Count());
}
