// The full ID3v2 tag: reading real and crafted files, writing in place or by
// rewriting with cluster padding, removal, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/Streams.h"
#include "base/TextConv.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"
#include "tags/Morvessel.h"

using namespace qv;
using namespace qvtest;
using namespace std::string_literals;

namespace {

uint32_t SyncSafeSize(const std::string& file) {
    return SyncSafeToInt(reinterpret_cast<const uint8_t*>(file.data() + 6)) + 10;
}

// The bytes behind the ID3v2 tag: the audio (and an ID3v1 tag).
std::string AudioOf(const std::string& file) {
    return file.compare(0, 3, "ID3") == 0 ? file.substr(SyncSafeSize(file)) : file;
}

std::string TagHeader(uint8_t major, uint8_t flags, uint32_t size) {
    std::string h = "ID3"s + static_cast<char>(major) + "\x00"s + static_cast<char>(flags) + "\x00\x00\x00\x00"s;
    IntToSyncSafe(size, reinterpret_cast<uint8_t*>(h.data() + 6));
    return h;
}

std::string Frame3(const std::string& id, const std::string& data, const std::string& flags = "\x00\x00"s) {
    std::string f = id + "\x00\x00\x00\x00"s + flags + data;
    f[4] = static_cast<char>(data.size() >> 24);
    f[5] = static_cast<char>(data.size() >> 16);
    f[6] = static_cast<char>(data.size() >> 8);
    f[7] = static_cast<char>(data.size());
    return f;
}

std::string Tag3(const std::string& frames, size_t padding = 0) {
    return TagHeader(3, 0, static_cast<uint32_t>(frames.size() + padding)) + frames + std::string(padding, '\0');
}

uint32_t ClusterOf(const std::wstring& path) {
    DWORD spc = 0, bps = 0, f = 0, t = 0;
    const std::wstring root = path.substr(0, 2) + L"\\";
    return ::GetDiskFreeSpaceW(root.c_str(), &spc, &bps, &f, &t) ? spc * bps : 2048;
}

} // namespace

TEST(ID3v2Tag, ReadsRealFiles) {
    struct Case {
        const wchar_t* file;
        uint8_t major;
        const wchar_t* title;
        const wchar_t* artist;
        const wchar_t* comment;
    } cases[] = {
        {L"mp3-cbr-id3v23.mp3", 3, L"Morning Light", L"Quenvarel Demo", L"fixture"},
        {L"mp3-ffmpeg-id3v24.mp3", 4, L"Morning Light", L"Quenvarel Demo", L""},
        {L"mutagen-lyrics-v23.mp3", 3, L"Morning Light", L"\uBAA8\uB978 \uAC00\uC218", L""},
        {L"mutagen-lyrics-v24.mp3", 4, L"Morning Light", L"\uBAA8\uB978 \uAC00\uC218", L""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
        TID3v2Tag tag;
        ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(DataFile(c.file)));
        EXPECT_TRUE(tag.Exists());
        EXPECT_EQ(c.major, tag.Version().Major);
        EXPECT_EQ(c.title, tag.Title());
        EXPECT_EQ(c.artist, tag.Artist());
        EXPECT_EQ(c.comment, tag.Comment());
        EXPECT_TRUE(tag.UsePadding());
        EXPECT_EQ(SyncSafeSize(ReadFileBytes(DataFile(c.file))), tag.Size());
    }
    TID3v2Tag plain;
    EXPECT_EQ(ID3ERR_NoTag, plain.ReadFromFile(DataFile(L"mp3-cbr-notag.mp3")));
    EXPECT_EQ(MP3ERR_NoFile, plain.ReadFromFile(DataFile(L"no-such-file.mp3")));
}

TEST(ID3v2Tag, PaddingAsRead) {
    TempDir dir;
    const std::string audio = ReadFileBytes(DataFile(L"mp3-cbr-notag.mp3"));
    const std::string frames = Frame3("TIT2", "\x00" "A"s);
    // Zero padding counts 10 more; a full tag meets the audio and reports 10.
    struct Case {
        size_t padding;
        uint32_t reported;
    } cases[] = {{100, 110}, {0, 10}};
    for (auto& c : cases) {
        WriteFileBytes(dir.File(L"a.mp3"), Tag3(frames, c.padding) + audio);
        TID3v2Tag tag;
        ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(dir.File(L"a.mp3")));
        EXPECT_EQ(c.reported, tag.PaddingSize());
        EXPECT_TRUE(tag.UsePadding());
        EXPECT_EQ(1u, tag.Frames.size());
    }
}

TEST(ID3v2Tag, VersionsFlagsAndUnsynchronisedTags) {
    TempDir dir;
    const std::string audio = "\xFF\xFB\x90\x00"s + std::string(400, '\x55');
    // v2.2 tag, 3-character frames.
    const std::string v22frame = "TT2"s + "\x00\x00\x06"s + "\x00" "Title"s;
    // v2.3 tag with unsynchronisation: the frame data FF E0 is stored FF 00 E0.
    const std::string v23frame = "TIT2"s + "\x00\x00\x00\x03"s + "\x00\x00"s + "\x00" "\xFF\x00\xE0"s;
    // v2.3 extended header (6 bytes after its size field) before the frames.
    const std::string ext = "\x00\x00\x00\x06"s + std::string(6, '\0');
    const std::string ext23frame = Frame3("TIT2", "\x00" "Ext"s);
    struct Case {
        const char* name;
        std::string file;
        std::wstring title;
        bool unsync;
    } cases[] = {
        {"v2.2", TagHeader(2, 0, static_cast<uint32_t>(v22frame.size())) + v22frame + audio, L"Title", false},
        {"v2.3 unsynchronised", TagHeader(3, 0x80, static_cast<uint32_t>(v23frame.size())) + v23frame + audio,
         AnsiToWide("\xFF\xE0"s), true},
        {"v2.3 extended header", TagHeader(3, 0x40, static_cast<uint32_t>(ext.size() + ext23frame.size() + 20)) + ext +
                                     ext23frame + std::string(20, '\0') + audio,
         L"Ext", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.File(L"v.mp3");
        WriteFileBytes(path, c.file);
        TID3v2Tag tag;
        ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
        EXPECT_EQ(c.title, tag.Title());
        EXPECT_EQ(c.unsync, tag.FlgUnsynch());
        // Written back (a new artist makes it larger: rewritten), it reads
        // back the same, in the same version, and keeps the audio.
        tag.SetArtist(L"Somebody");
        ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
        const std::string written = ReadFileBytes(path);
        EXPECT_EQ(c.file[3], written[3]);
        EXPECT_EQ(audio, AudioOf(written));
        TID3v2Tag back;
        ASSERT_EQ(MP3ERR_None, back.ReadFromFile(path));
        EXPECT_EQ(c.title, back.Title());
        EXPECT_EQ(L"Somebody", back.Artist());
    }
}

// A tag with room to spare is written over the old one; otherwise the file
// is rebuilt with padding up to a cluster boundary.
TEST(ID3v2Tag, InPlaceOrRewriteWithClusterPadding) {
    TempDir dir;
    const std::wstring path = dir.CopyFixture(L"mutagen-lyrics-v23.mp3");
    const std::string original = ReadFileBytes(path);
    const uint32_t oldSize = SyncSafeSize(original);

    TID3v2Tag tag;
    ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
    tag.SetAlbum(L"Other");
    ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    std::string written = ReadFileBytes(path);
    EXPECT_EQ(original.size(), written.size());
    EXPECT_EQ(oldSize, tag.Size());
    EXPECT_EQ(oldSize - tag.DataSize(), tag.PaddingSize());
    EXPECT_EQ(AudioOf(original), AudioOf(written));

    // A picture larger than the padding: rewritten, tag + audio + the room
    // for an ID3v1 tag end on a cluster.
    TMemoryStream picture(std::string(5000, '\x42'));
    tag.SetPicture("image/jpeg", 4, L"back", &picture);
    ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    written = ReadFileBytes(path);
    const uint32_t cluster = ClusterOf(path);
    EXPECT_EQ(tag.Size(), tag.DataSize() + tag.PaddingSize());
    EXPECT_EQ(0u, (written.size() + 128) % cluster);
    EXPECT_GE(tag.PaddingSize(), 1u);
    EXPECT_LE(tag.PaddingSize(), cluster);
    EXPECT_EQ(AudioOf(original), AudioOf(written));
    EXPECT_FALSE(FileExists(path + L"~"));

    // With an ID3v1 tag at the end the allowance is 0.
    const std::wstring v1 = dir.CopyFixture(L"mp3-id3v23-id3v1.mp3");
    TID3v2Tag withV1;
    ASSERT_EQ(MP3ERR_None, withV1.ReadFromFile(v1));
    withV1.SetPicture("image/jpeg", 3, L"", &picture);
    ASSERT_EQ(MP3ERR_None, withV1.WriteToFile(v1));
    EXPECT_EQ(0u, ReadFileBytes(v1).size() % cluster);

    // Exactly 30 bytes of room or less is not enough for writing in place.
    const std::wstring tight = dir.File(L"tight.mp3");
    const std::string frames = Frame3("TIT2", "\x00" "A"s);
    WriteFileBytes(tight, Tag3(frames, 30) + AudioOf(original));
    TID3v2Tag t;
    ASSERT_EQ(MP3ERR_None, t.ReadFromFile(tight));
    ASSERT_EQ(MP3ERR_None, t.WriteToFile(tight));
    EXPECT_EQ(0u, (ReadFileBytes(tight).size() + 128) % cluster);
    WriteFileBytes(tight, Tag3(frames, 31) + AudioOf(original));
    ASSERT_EQ(MP3ERR_None, t.ReadFromFile(tight));
    ASSERT_EQ(MP3ERR_None, t.WriteToFile(tight));
    EXPECT_EQ(Tag3(frames, 31).size() + AudioOf(original).size(), ReadFileBytes(tight).size());
}

TEST(ID3v2Tag, NewTagWithoutPaddingAndEmptyTag) {
    TempDir dir;
    const std::wstring path = dir.CopyFixture(L"mp3-cbr-notag.mp3");
    const std::string audio = ReadFileBytes(path);
    TID3v2Tag tag;  // never read: no padding
    tag.SetTitle(L"T");
    ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    EXPECT_EQ(0u, tag.PaddingSize());
    EXPECT_EQ(Tag3(Frame3("TIT2", "\x00" "T"s)) + audio, ReadFileBytes(path));

    // A tag without frames is written with a title of one blank.
    TID3v2Tag empty;
    ASSERT_EQ(MP3ERR_None, empty.WriteToFile(path));
    EXPECT_EQ(Tag3(Frame3("TIT2", "\x00 "s)) + audio, ReadFileBytes(path));

    EXPECT_EQ(MP3ERR_NoFile, empty.WriteToFile(dir.File(L"missing.mp3")));
    EXPECT_FALSE(FileExists(dir.File(L"missing.mp3")));
}

TEST(ID3v2Tag, FileThatIsOnlyATag) {
    TempDir dir;
    const std::wstring path = dir.File(L"tag.mp3");
    const std::string frames = Frame3("TIT2", "\x00" "Only"s);
    WriteFileBytes(path, Tag3(frames));
    TID3v2Tag tag;
    ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
    EXPECT_EQ(L"Only", tag.Title());
    EXPECT_EQ(10u, tag.PaddingSize());
    tag.SetArtist(L"Artist");
    ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    TID3v2Tag back;
    ASSERT_EQ(MP3ERR_None, back.ReadFromFile(path));
    EXPECT_EQ(L"Artist", back.Artist());
    EXPECT_EQ(MP3ERR_None, back.RemoveFromFile(path));
    EXPECT_EQ(""s, ReadFileBytes(path));

    // The same through a stream, rewritten with a larger tag and removed.
    TMemoryStream stream(Tag3(frames));
    TID3v2Tag inStream;
    ASSERT_EQ(MP3ERR_None, inStream.ReadFromStream(stream));
    TMemoryStream picture(std::string(3000, 'p'));
    inStream.SetPicture("image/png", 3, L"", &picture);
    ASSERT_EQ(MP3ERR_None, inStream.WriteToStream(stream));
    EXPECT_EQ(SyncSafeSize(stream.Data()), static_cast<uint32_t>(stream.Size()));
    ASSERT_EQ(MP3ERR_None, inStream.RemoveFromStream(stream));
    EXPECT_EQ(0, stream.Size());
}

// Adding and removing a large tag leaves the audio exactly as it was.
TEST(ID3v2Tag, AudioUnchangedAfterAddingAndRemovingALargeTag) {
    TempDir dir;
    for (const wchar_t* fixture : {L"mp3-cbr-notag.mp3", L"mp3-cbr-id3v23.mp3", L"mp3-id3v23-id3v1.mp3"}) {
        const std::wstring path = dir.CopyFixture(fixture);
        const std::string original = ReadFileBytes(path);
        TID3v2Tag tag;
        tag.ReadFromFile(path);
        TMemoryStream picture(std::string(300 * 1024, '\xFF'));
        tag.SetPicture("image/jpeg", 3, L"big", &picture);
        tag.SetSyncLyrics("kor", L"", L"[00:01:000]\uAC00\n[00:02:000]\uB098");
        ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
        EXPECT_GT(ReadFileBytes(path).size(), original.size() + 300 * 1024);
        EXPECT_EQ(AudioOf(original), AudioOf(ReadFileBytes(path)));
        ASSERT_EQ(MP3ERR_None, tag.RemoveFromFile(path));
        EXPECT_EQ(AudioOf(original), ReadFileBytes(path));
        EXPECT_EQ(ID3ERR_NoTag, tag.RemoveFromFile(path));
    }
}

TEST(ID3v2Tag, StreamOperations) {
    const std::string audio = ReadFileBytes(DataFile(L"mp3-cbr-notag.mp3"));
    TMemoryStream stream(Tag3(Frame3("TIT2", "\x00" "A"s), 200) + audio);
    TID3v2Tag tag;
    ASSERT_EQ(MP3ERR_None, tag.ReadFromStream(stream));
    tag.SetArtist(L"B");
    ASSERT_EQ(MP3ERR_None, tag.WriteToStream(stream));  // in place
    EXPECT_EQ(Tag3(Frame3("TIT2", "\x00" "A"s), 200).size() + audio.size(), static_cast<size_t>(stream.Size()));
    TMemoryStream picture(std::string(4000, 'p'));
    tag.SetPicture("image/png", 3, L"", &picture);
    ASSERT_EQ(MP3ERR_None, tag.WriteToStream(stream));  // rewritten
    EXPECT_EQ(audio, AudioOf(stream.Data()));
    TID3v2Tag back;
    ASSERT_EQ(MP3ERR_None, back.ReadFromStream(stream));
    EXPECT_EQ(L"B", back.Artist());
    ASSERT_EQ(MP3ERR_None, back.RemoveFromStream(stream));
    EXPECT_EQ(audio, stream.Data());
    EXPECT_EQ(ID3ERR_NoTag, back.RemoveFromStream(stream));
}

// Frames behind one that cannot be parsed are kept when the tag is saved.
TEST(ID3v2Tag, SaveKeepsBytesAfterAnUnreadableFrame) {
    TempDir dir;
    const std::wstring path = dir.File(L"a.mp3");
    const std::string audio = ReadFileBytes(DataFile(L"mp3-cbr-notag.mp3"));
    const std::string rest = Frame3("tit2", "\x00" "lower"s) + Frame3("TPE1", "\x00" "Kept"s);
    WriteFileBytes(path, Tag3(Frame3("TIT2", "\x00" "A"s) + rest, 64) + audio);
    TID3v2Tag tag;
    ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
    EXPECT_EQ(1u, tag.Frames.size());
    tag.SetAlbum(L"New");
    ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    const std::string written = ReadFileBytes(path);
    EXPECT_NE(std::string::npos, written.find(rest));
    EXPECT_EQ(audio, AudioOf(written));
}

// Crafted tags end promptly in an error code, a save after them is refused,
// and the file keeps every byte.
TEST(ID3v2Tag, CraftedTagsFailCleanly) {
    TempDir dir;
    const std::string audio = "\xFF\xFB\x90\x00"s + std::string(300, '\x11');
    const std::string good = Frame3("TIT2", "\x00" "A"s);
    std::string manyEmpty;
    for (int i = 0; i < 2000; ++i) manyEmpty += Frame3("TXXX", "");
    struct Case {
        const char* name;
        std::string file;
        TMP3Error read;
    } cases[] = {
        {"huge frame size", Tag3(good + "TALB"s + "\x7F\xFF\xFF\xFF"s + "\x00\x00"s + "x"s) + audio, MP3ERR_SRead},
        {"frame larger than the tag", Tag3(good + Frame3("TALB", std::string(50, 'a')).substr(0, 30)) + audio,
         MP3ERR_SRead},
        {"truncated tag", TagHeader(3, 0, 5000) + good, MP3ERR_SRead},
        {"huge tag size in a small file", TagHeader(4, 0, 0x0FFFFFFF) + good + audio, MP3ERR_SRead},
        {"bad v2.4 unsynchronisation",
         TagHeader(4, 0, 12) + "TIT2"s + "\x00\x00\x00\x02"s + "\x00\x03"s /* unsync + length */ + "\xFF\x00"s +
             audio,
         MP3ERR_SRead},
        {"extended header larger than the tag", TagHeader(3, 0x40, 20) + "\x00\x00\x10\x00"s + std::string(16, 0) +
                                                    audio,
         MP3ERR_SRead},
        {"v2.2 compression", TagHeader(2, 0x40, 20) + std::string(20, 0) + audio, ID3ERR_Compression},
        {"short file", "ID3\x03"s, MP3ERR_SRead},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = dir.File(L"crafted.mp3");
        WriteFileBytes(path, c.file);
        TID3v2Tag tag;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.read, tag.ReadFromFile(path));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        tag.SetTitle(L"Replaced");
        EXPECT_NE(MP3ERR_None, tag.WriteToFile(path));
        EXPECT_EQ(c.file, ReadFileBytes(path));
    }
    // Zero-size frames are only empty frames; a version the reader does not
    // know is no tag to replace.
    const std::wstring path = dir.File(L"zero.mp3");
    WriteFileBytes(path, Tag3(manyEmpty) + audio);
    TID3v2Tag zero;
    EXPECT_EQ(MP3ERR_None, zero.ReadFromFile(path));
    EXPECT_EQ(2000u, zero.Frames.size());
    WriteFileBytes(path, "ID3\x05\x00\x00\x00\x00\x00\x10"s + audio);
    EXPECT_EQ(ID3ERR_Invalid_Header, zero.ReadFromFile(path));
    EXPECT_FALSE(zero.Exists());

    // Removing a tag that runs past the end of the file is refused too.
    const std::string truncated = TagHeader(3, 0, 5000) + good;
    WriteFileBytes(path, truncated);
    EXPECT_EQ(MP3ERR_SRead, zero.RemoveFromFile(path));
    EXPECT_EQ(truncated, ReadFileBytes(path));
}

// A new tag, never read from the file, over an old tag whose header claims
// more bytes than the file holds: the save is refused before anything is
// written (in place or by a rewrite that would keep "the audio behind it").
TEST(ID3v2Tag, NewTagOverAHeaderLongerThanTheFileIsRefused) {
    TempDir dir;
    const std::string file = TagHeader(3, 0, 5000) + Frame3("TIT2", "\x00" "A"s) + "\xFF\xFB\x90\x00"s +
                             std::string(300, '\x11');
    for (bool padding : {false, true}) {
        SCOPED_TRACE(padding);
        const std::wstring path = dir.File(L"claims-more.mp3");
        WriteFileBytes(path, file);
        TID3v2Tag tag;
        tag.SetUsePadding(padding);
        tag.SetTitle(L"New");
        EXPECT_EQ(MP3ERR_SRead, tag.WriteToFile(path));
        EXPECT_EQ(file, ReadFileBytes(path));
        TMemoryStream stream(file);
        EXPECT_EQ(MP3ERR_SRead, tag.WriteToStream(stream));
        EXPECT_EQ(file, stream.Data());
    }
    EXPECT_EQ(std::vector<std::wstring>{L"claims-more.mp3"}, FolderNames(dir.Path()));
}

// A write error part-way through an in-place write puts the old tag back:
// the file is byte-identical afterwards.
TEST(ID3v2Tag, FailedInPlaceWriteLeavesTheFileAsItWas) {
    TempDir dir;
    const std::wstring path = dir.CopyFixture(L"mutagen-lyrics-v23.mp3");
    const std::string original = ReadFileBytes(path);
    for (int64_t failAfter : {0, 10, 200}) {
        SCOPED_TRACE(failAfter);
        TID3v2Tag tag;
        ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
        tag.SetTitle(std::wstring(150, L'T'));  // moves every frame behind the title
        {
            TFileStream file(path, fmOpenReadWrite | fmShareDenyWrite);
            FailingStream stream(file);
            stream.FailAfterWriting = failAfter;
            EXPECT_EQ(MP3ERR_SWrite, tag.WriteToStream(stream));
            EXPECT_TRUE(stream.Failed());
        }
        EXPECT_EQ(original, ReadFileBytes(path));
    }
    // The same change without a failure is made in place.
    TID3v2Tag tag;
    ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
    tag.SetTitle(std::wstring(150, L'T'));
    ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    EXPECT_EQ(original.size(), ReadFileBytes(path).size());
    EXPECT_EQ(AudioOf(original), AudioOf(ReadFileBytes(path)));
}

TEST(ID3v2Tag, LockedFileIsReportedAndUntouched) {
    TempDir dir;
    const std::wstring path = dir.CopyFixture(L"mp3-cbr-id3v23.mp3");
    const std::string original = ReadFileBytes(path);
    TID3v2Tag tag;
    ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
    tag.SetTitle(L"Changed");
    {
        TFileStream holder(path, fmOpenReadWrite | fmShareDenyWrite);
        EXPECT_EQ(MP3ERR_FOpenRW, tag.WriteToFile(path));
        EXPECT_EQ(MP3ERR_FOpenRW, tag.RemoveFromFile(path));
    }
    EXPECT_EQ(original, ReadFileBytes(path));
    EXPECT_FALSE(FileExists(path + L"~"));
}

namespace {
// A stream whose every read fails with something other than a stream error.
class TFailingStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { throw std::runtime_error("device gone"); }
    int64_t Write(const void*, int64_t) override { throw std::runtime_error("device gone"); }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    int64_t Size() override { return 4096; }
    void SetSize(int64_t) override {}
};
}

// Unforeseen failures become ID3ERR_Unclassified and one message box without
// owner that shows the failure's text.
TEST(ID3v2Tag, UnforeseenFailuresAreShown) {
    MessageBoxRecorder boxes;
    TFailingStream stream;
    TID3v2Tag tag;
    EXPECT_EQ(ID3ERR_Unclassified, tag.ReadFromStream(stream));
    TID3v2Tag fresh;
    EXPECT_EQ(ID3ERR_Unclassified, fresh.WriteToStream(stream));
    EXPECT_EQ(ID3ERR_Unclassified, fresh.RemoveFromStream(stream));
    const auto calls = boxes.Calls();
    ASSERT_EQ(3u, calls.size());
    const wchar_t* captions[] = {L"Error", L"Error Error", L"Error"};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(nullptr, calls[i].Owner);
        EXPECT_EQ(L"device gone", calls[i].Text);
        EXPECT_EQ(captions[i], calls[i].Caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND), calls[i].Type & ~0xFu);
    }
}
