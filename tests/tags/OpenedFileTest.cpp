// Opening a file once for the reader, the stored lyrics and the checksum: a
// reader given a stream over the open file finds what it finds from the
// file's name, also after another reader went over the same stream.
#include <gtest/gtest.h>

#include <string>

#include "base/CachedFileStream.h"
#include "base/Streams.h"
#include "tags/AsfMetadataEditor.h"
#include "tags/FLACfile.h"
#include "tags/MPEGaudio.h"
#include "tags/Morvessel.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using namespace std::string_literals;

namespace {

// The frames of a tag as text: IDs, and the stored lyrics of the lyric frames.
std::wstring FramesText(const TID3v2Tag& tag) {
    std::wstring text;
    // Each frame ID is widened one byte per character and ended by ";", so two tags give the same
    // text only with the same frames in the same order.
    for (const auto& frame : tag.Frames) text += std::wstring(frame->FrameIDString().begin(), frame->FrameIDString().end()) + L";";
    // Only a lyric frame whose language and description can be read adds a "description=lyrics"
    // line; the language is used for the lookup but is not put into the text.
    for (TID3v2Frame* frame : tag.GetAllLyricFrames()) {
        std::string language;
        std::wstring description;
        if (frame->GetCommentsLangNDesc(language, description))
            text += description + L"=" + frame->GetCommentsLyrics(language, description) + L"\n";
    }
    return text;
}

} // namespace

// For each fixture, reading by name is the reference; the stream side opens the file once and
// hands the same TCachedFileStream first to the MPEG reader, then to the ID3v2 reader.
TEST(OpenedFile, Mp3ReadersOverOneStreamMatchReadingByName) {
    qvtest::TempDir dir;
    for (const wchar_t* name : {L"mp3-cbr-id3v23.mp3", L"mp3-cbr-notag.mp3", L"mp3-ffmpeg-id3v24.mp3",
                                L"mp3-id3v23-id3v1.mp3", L"mp3-vbr-id3v1.mp3", L"mp3-mpeg25-8khz.mp3",
                                L"mutagen-lyrics-v23.mp3", L"mutagen-lyrics-v24.mp3"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        const std::wstring path = dir.CopyFixture(name);
        TMPEGaudio byName;
        // Reading by name must succeed for every listed fixture, including the one without a tag,
        // or this test stops here.
        ASSERT_TRUE(byName.ReadFromFile(path));
        TID3v2Tag tagByName;
        // The tag result is kept rather than asserted, since a file may have no ID3v2 tag; the
        // stream read only has to give the same code.
        const TMP3Error tagResult = tagByName.ReadFromFile(path);

        TCachedFileStream file(path);
        TMPEGaudio fromStream;
        ASSERT_TRUE(fromStream.ReadFromStream(file));
        TID3v2Tag tagFromStream;  // after the MPEG reader, on the same stream
        // This read starts wherever the MPEG reader left the stream, so a matching result shows
        // the tag reader does not depend on that position.
        EXPECT_EQ(tagFromStream.ReadFromStream(file), tagResult);

        EXPECT_EQ(fromStream.Valid(), byName.Valid());
        EXPECT_EQ(fromStream.MPEGStart(), byName.MPEGStart());
        EXPECT_EQ(fromStream.MPEGEnd(), byName.MPEGEnd());
        EXPECT_EQ(fromStream.FileLength(), byName.FileLength());
        EXPECT_EQ(fromStream.BitRate(), byName.BitRate());
        EXPECT_EQ(fromStream.SampleRate(), byName.SampleRate());
        EXPECT_EQ(fromStream.VendorID(), byName.VendorID());
        EXPECT_EQ(fromStream.ID3v2().Title(), byName.ID3v2().Title());
        EXPECT_EQ(fromStream.ID3v2().Artist(), byName.ID3v2().Artist());
        EXPECT_EQ(fromStream.ID3v1().Title(), byName.ID3v1().Title());
        // Comparing FramesText covers every frame ID and every readable lyric, not only the title
        // and artist checked above.
        EXPECT_EQ(FramesText(tagFromStream), FramesText(tagByName));
    }
}

// A v2.3 tag unsynchronised as a whole is undone before its frames are read:
// from a stream that holds the bytes in memory as from one that does not.
TEST(OpenedFile, UnsynchronisedTagReadsAlikeFromEveryStream) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"mp3-cbr-notag.mp3");
    std::string picture;
    // 50 repetitions of five bytes give a 250-byte picture full of FF followed by E0, 00 or FF,
    // the pairs that ID3v2 unsynchronisation has to alter.
    for (int i = 0; i < 50; ++i) picture += "\xFF\xE0\xFF\x00\xFF"s;
    {
        TID3v2Tag tag;
        // The fixture has no tag, so the read result is ignored; the tag is built from empty.
        tag.ReadFromFile(path);
        // The flag is set before the frames are added and written, so the whole tag is
        // unsynchronised on disk.
        tag.SetFlgUnsynch(true);
        TMemoryStream bytes(picture);
        // The description "sync" is the key the picture is fetched by below.
        tag.SetPicture("image/png", 3, L"sync", &bytes);
        tag.SetTitle(L"unsynced");
        ASSERT_EQ(tag.WriteToFile(path), MP3ERR_None);
    }
    // The braces above end the writing tag's life before these three streams open the written
    // file.
    TCachedFileStream cached(path);
    TMemoryStream memory(qvtest::ReadFileBytes(path));
    // The plain stream opens the file read-only, denying writes to others.
    TFileStream plain(path, fmOpenRead | fmShareDenyWrite);
    for (TStream* stream : std::initializer_list<TStream*>{&cached, &memory, &plain}) {
        TID3v2Tag tag;
        ASSERT_EQ(tag.ReadFromStream(*stream), MP3ERR_None);
        EXPECT_TRUE(tag.FlgUnsynch());
        EXPECT_EQ(tag.Title(), L"unsynced");
        TMemoryStream out;
        // The MIME type comes back as the result; out must hold exactly the original 250 bytes,
        // which only happens once unsynchronisation is undone.
        EXPECT_EQ(tag.GetPicture(out, L"sync"), "image/png");
        EXPECT_EQ(out.Data(), picture);
    }
}

TEST(OpenedFile, OggAndFlacReadersOverOneStreamMatchReadingByName) {
    qvtest::TempDir dir;
    for (const wchar_t* name : {L"ogg-oggenc.ogg", L"ogg-comments.ogg", L"ogg-multipage-comment.ogg",
                                L"ogg-id3v2-prefix.ogg", L"ogg-ffmpeg.ogg"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        const std::wstring path = dir.CopyFixture(name);
        TOggVorbis byName, fromStream;
        // The Ogg result by name is not asserted, so a fixture that fails must fail the same way
        // over the stream.
        const bool read = byName.ReadFromFile(path);
        TCachedFileStream file(path);
        EXPECT_EQ(fromStream.ReadFromStream(file), read);
        EXPECT_EQ(fromStream.Valid(), byName.Valid());
        EXPECT_EQ(fromStream.HashStart(), byName.HashStart());
        EXPECT_EQ(fromStream.Samples(), byName.Samples());
        EXPECT_EQ(fromStream.Artist, byName.Artist);
        EXPECT_EQ(fromStream.Title, byName.Title);
        EXPECT_EQ(fromStream.Lyrics, byName.Lyrics);
        EXPECT_EQ(fromStream.ExtraTag, byName.ExtraTag);
    }
    for (const wchar_t* name : {L"flac-picture.flac", L"flac-comments.flac", L"flac-nopadding.flac"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        const std::wstring path = dir.CopyFixture(name);
        TFLACfile byName, fromStream;
        ASSERT_TRUE(byName.ReadFromFile(path));
        TCachedFileStream file(path);
        // The FLAC stream overload also takes the path, which the reader keeps as its file name.
        ASSERT_TRUE(fromStream.ReadFromStream(file, path));
        EXPECT_EQ(fromStream.Valid(), byName.Valid());
        EXPECT_EQ(fromStream.Samples(), byName.Samples());
        EXPECT_EQ(fromStream.NumBlocks(), byName.NumBlocks());
        EXPECT_EQ(fromStream.NumPictures(), byName.NumPictures());
        EXPECT_EQ(fromStream.Artist, byName.Artist);
        EXPECT_EQ(fromStream.Title, byName.Title);
        EXPECT_EQ(fromStream.ExtraTag, byName.ExtraTag);
        EXPECT_EQ(fromStream.FileName(), path);  // kept for saving
    }
}

TEST(OpenedFile, WmaReaderAndStoredLyricsOverOneStreamMatchReadingByName) {
    qvtest::TempDir dir;
    // The recorder stays active for the whole test, so message boxes from the reads are recorded
    // instead of shown.
    qvtest::MessageBoxRecorder boxes;
    for (const wchar_t* name : {L"wma-sync-lyrics.wma", L"wma-ffmpeg.wma", L"wma-mutagen-typed.wma"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        const std::wstring path = dir.CopyFixture(name);
        TWMAProperty byName, fromStream;
        const bool read = ReadWmaFile(path, byName);
        std::wstring descriptorByName, textByName;
        // The && skips the lyrics read by name when the file has no synchronised lyrics, leaving
        // lyrics false.
        const bool lyrics = byName.Tag.NumSyncLyrics > 0 && ReadSyncLyrics(path, 0, descriptorByName, textByName);

        TCachedFileStream file(path);
        EXPECT_EQ(ReadWmaFile(file, fromStream), read);
        EXPECT_EQ(fromStream.Valid, byName.Valid);
        EXPECT_EQ(fromStream.HeaderSize, byName.HeaderSize);
        EXPECT_EQ(fromStream.Duration, byName.Duration);
        EXPECT_EQ(fromStream.Tag.Author, byName.Tag.Author);
        EXPECT_EQ(fromStream.Tag.Title, byName.Tag.Title);
        EXPECT_EQ(fromStream.Tag.NumSyncLyrics, byName.Tag.NumSyncLyrics);
        if (byName.Tag.NumSyncLyrics > 0) {
            std::wstring descriptor, text;
            // The lyrics are read from the same stream that ReadWmaFile has just gone over.
            EXPECT_EQ(ReadSyncLyrics(file, 0, descriptor, text), lyrics);
            EXPECT_EQ(descriptor, descriptorByName);
            EXPECT_EQ(text, textByName);
            // For these fixtures, the text is empty exactly when the lyrics read failed.
            EXPECT_EQ(text.empty(), !lyrics);
        }
    }
    // The stored lyrics of the first file are read both ways.
    TCachedFileStream file(dir.File(L"wma-sync-lyrics.wma"));
    std::wstring descriptor, text;
    EXPECT_TRUE(ReadSyncLyrics(file, 0, descriptor, text));
    // The stored lyrics must contain at least one "]".
    EXPECT_NE(text.find(L"]"), std::wstring::npos);
}

// A header cut short: the stream overloads fail as the ones by name do,
// and the file stays as it was.
TEST(OpenedFile, DamagedWmaFailsAlikeOverAStream) {
    qvtest::TempDir dir;
    const std::string whole = qvtest::ReadFileBytes(qvtest::DataFile(L"wma-sync-lyrics.wma"));
    const std::wstring path = dir.File(L"cut.wma");
    // Only the first 1000 bytes are kept, which cuts the header short.
    const std::string cut = whole.substr(0, 1000);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, cut));
    // The recorder starts after the file is written, so it only counts boxes from the three calls
    // below.
    qvtest::MessageBoxRecorder boxes;
    TCachedFileStream file(path);
    TWMAProperty info;
    EXPECT_FALSE(ReadWmaFile(file, info));
    EXPECT_FALSE(info.Valid);
    TAsfMetadataEditor editor;
    // The editor's stream overload must return the same open error as opening by name and leave
    // the editor closed.
    EXPECT_EQ(editor.Open(file, path), WmaErrFileOpenFailed);
    EXPECT_FALSE(editor.IsOpen());
    // Both strings start as "old" so the checks below show that a failed read clears them.
    std::wstring descriptor = L"old", text = L"old";
    EXPECT_FALSE(ReadSyncLyrics(file, 0, descriptor, text));
    EXPECT_TRUE(descriptor.empty());
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(boxes.Count(), 1u);  // the editor's "cannot open" message, as by name
    // None of the failing calls may write to the file: its bytes must still equal the 1000-byte
    // cut.
    EXPECT_EQ(qvtest::ReadFileBytes(path), cut);
}
