// Cross-checks with an independent ID3v2 implementation (python3-mutagen):
// it reads back what this tag writes, and this tag reads what it wrote, in
// ID3v2.3 and ID3v2.4.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "tests/support/TestSupport.h"
#include "tags/Morvessel.h"

using namespace qv;
using namespace qvtest;
using namespace std::string_literals;

namespace {

const std::wstring KoreanSync = L"[00:01:000]Hello[00:01:500] there\n[00:02:500]\uC138\uACC4\n[01:05:030]End";
// All of its text fits in 8 bits, so the writer is expected to store it with encoding 0, while the
// Korean lyrics get encoding 1.
const std::wstring LatinSync = L"[00:00:500]One\n[00:01:250]Two";

// Matches a whole dump line exactly, so key order and spacing must match mutagen's output, but the
// order of lines does not matter.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(ID3v2TagMutagen, ReadsWhatMutagenWrote) {
    const std::string cover = ReadFileBytes(DataFile(L"cover-16x16.jpg"));
    // Both fixtures must give identical values, so v2.3 and v2.4 parsing are held to the same
    // result.
    for (const wchar_t* fixture : {L"mutagen-lyrics-v23.mp3", L"mutagen-lyrics-v24.mp3"}) {
        // Narrows each wchar_t to char, which is enough for the ASCII fixture names.
        SCOPED_TRACE(std::string(fixture, fixture + wcslen(fixture)));
        TID3v2Tag tag;
        ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(DataFile(fixture)));
        EXPECT_EQ(L"Morning Light", tag.Title());
        EXPECT_EQ(L"\uBAA8\uB978 \uAC00\uC218", tag.Artist());
        EXPECT_EQ(L"Demo Album", tag.Album());
        EXPECT_EQ(L"calm", tag.GetUserText(L"mood"));
        // The language code and the description together select which COMM frame is returned.
        EXPECT_EQ(L"\uD55C\uAD6D\uC5B4 comment", tag.GetExtendedComment("kor", L"note"));
        EXPECT_EQ(L"First line\nSecond line", tag.GetUnsyncLyrics("eng", L"plain"));
        // mutagen's UTF-16 SYLT: a byte-order mark per entry, the line feed
        // at the start of an entry's text.
        EXPECT_EQ(KoreanSync, tag.GetSyncLyrics("kor", L"\uAC00\uC0AC"));
        EXPECT_EQ(LatinSync, tag.GetSyncLyrics("eng", L"latin"));
        TMemoryStream picture;
        // The returned string is the MIME type, the bytes go into the stream, and the description
        // picks the APIC frame.
        EXPECT_EQ("image/jpeg", tag.GetPicture(picture, L"front"));
        EXPECT_EQ(cover, picture.Data());
    }
}

TEST(ID3v2TagMutagen, MutagenReadsWhatWeWrote) {
    TempDir dir;
    const std::string cover = ReadFileBytes(DataFile(L"cover-16x16.jpg"));
    // Pairs each fixture with the version line mutagen must print first: the untagged file comes
    // out as v2.3, and the v2.4 fixture keeps v2.4.
    struct Case {
        const wchar_t* fixture;
        const char* version;
    } cases[] = {{L"mp3-cbr-notag.mp3", R"({"version": [2, 3, 0]})"},
                 {L"mp3-ffmpeg-id3v24.mp3", R"({"version": [2, 4, 0]})"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::wstring path = dir.CopyFixture(c.fixture);
        TID3v2Tag tag;
        // The result is ignored because the untagged fixture has no tag to read; the read still
        // sets the version that the write keeps.
        tag.ReadFromFile(path);
        tag.SetTitle(L"\uC81C\uBAA9");
        tag.SetArtist(L"\uBAA8\uB978 \uAC00\uC218");
        tag.SetAlbum(L"Demo Album");
        tag.SetUserText(L"mood", L"calm");
        tag.SetExtendedComment("kor", L"note", L"\uD55C\uAD6D\uC5B4 comment");
        tag.SetLyrics("eng", L"plain", L"First line\nSecond line");
        tag.SetSyncLyrics("kor", L"\uAC00\uC0AC", KoreanSync);
        tag.SetSyncLyrics("eng", L"latin", LatinSync);
        TMemoryStream picture(cover);
        // Picture type 3 must appear as "type": 3, and "size": 223 below must match the cover
        // file's byte count.
        tag.SetPicture("image/jpeg", 3, L"front", &picture);
        ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));

        // The first line is the version, and each later line is one frame as JSON.
        const std::vector<std::string> dump = MutagenID3Dump(path);
        ASSERT_FALSE(dump.empty());
        EXPECT_EQ(c.version, dump[0]);
        // Under the ID3 standard, SYLT format 2 means absolute milliseconds and type 1 means
        // lyrics; USLT text is a plain string, not a list.
        const std::string expected[] = {
            R"({"encoding": 1, "id": "TIT2", "text": ["\uc81c\ubaa9"]})",
            R"({"encoding": 1, "id": "TPE1", "text": ["\ubaa8\ub978 \uac00\uc218"]})",
            R"({"encoding": 0, "id": "TALB", "text": ["Demo Album"]})",
            R"({"desc": "mood", "encoding": 0, "id": "TXXX", "text": ["calm"]})",
            R"({"desc": "note", "encoding": 1, "id": "COMM", "lang": "kor", "text": ["\ud55c\uad6d\uc5b4 comment"]})",
            R"({"desc": "plain", "encoding": 0, "id": "USLT", "lang": "eng", "text": "First line\nSecond line"})",
            R"({"desc": "\uac00\uc0ac", "encoding": 1, "format": 2, "id": "SYLT", "lang": "kor", "text": )"
            R"([["Hello", 1000], [" there", 1500], ["\n\uc138\uacc4", 2500], ["\nEnd", 65030]], "type": 1})",
            R"({"desc": "latin", "encoding": 0, "format": 2, "id": "SYLT", "lang": "eng", "text": )"
            R"([["One", 500], ["\nTwo", 1250]], "type": 1})",
            R"({"desc": "front", "encoding": 0, "id": "APIC", "mime": "image/jpeg", "size": 223, "type": 3})",
        };
        // On a miss, prints the whole dump to show what mutagen actually saw.
        for (auto& line : expected) EXPECT_TRUE(Contains(dump, line)) << line << "\nmutagen:\n" << ::testing::PrintToString(dump);

        // And it reads back here the same.
        TID3v2Tag back;
        // A fresh object, so nothing left from the write can satisfy the checks.
        ASSERT_EQ(MP3ERR_None, back.ReadFromFile(path));
        EXPECT_EQ(KoreanSync, back.GetSyncLyrics("kor", L"\uAC00\uC0AC"));
        EXPECT_EQ(L"\uD55C\uAD6D\uC5B4 comment", back.GetExtendedComment("kor", L"note"));
    }
}

// Unsynchronised tags: the whole tag in v2.3, each frame in v2.4. mutagen
// undoes it and finds the picture bytes unchanged.
TEST(ID3v2TagMutagen, UnsynchronisedTagsInteroperate) {
    TempDir dir;
    std::string bytes;
    // 100 copies of 5 bytes give the 500 bytes checked in the dump; both FF E0 and FF 00 need
    // unsynchronisation bytes inserted.
    for (int i = 0; i < 100; ++i) bytes += "\xFF\xE0\xFF\x00\xFF"s;
    for (const wchar_t* fixture : {L"mp3-cbr-notag.mp3", L"mp3-ffmpeg-id3v24.mp3"}) {
        SCOPED_TRACE(std::string(fixture, fixture + wcslen(fixture)));
        const std::wstring path = dir.CopyFixture(fixture);
        TID3v2Tag tag;
        tag.ReadFromFile(path);
        tag.SetFlgUnsynch(true);
        TMemoryStream picture(bytes);
        tag.SetPicture("image/png", 3, L"sync", &picture);
        // U+00FF puts a byte FF at the start of the title text when it is stored in 8 bits.
        tag.SetTitle(L"\u00FFunsynced");
        ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
        const std::string file = ReadFileBytes(path);
        // Takes the tag size from the syncsafe header bytes 6 to 9 and searches that span from the
        // start of the file; no FF E0 pair may remain after unsynchronisation.
        EXPECT_EQ(std::string::npos, file.substr(0, SyncSafeToInt(reinterpret_cast<const uint8_t*>(file.data() + 6)))
                                         .find("\xFF\xE0"s));

        const std::vector<std::string> dump = MutagenID3Dump(path);
        EXPECT_TRUE(Contains(dump, R"({"desc": "sync", "encoding": 0, "id": "APIC", "mime": "image/png", "size": 500, "type": 3})"))
            << ::testing::PrintToString(dump);
        // 8-bit where the code page holds the letter, UTF-16 elsewhere.
        const bool title = std::any_of(dump.begin(), dump.end(), [](const std::string& line) {
            return line.find(R"("id": "TIT2", "text": ["\u00ffunsynced"]})") != std::string::npos;
        });
        EXPECT_TRUE(title) << ::testing::PrintToString(dump);

        TID3v2Tag back;
        ASSERT_EQ(MP3ERR_None, back.ReadFromFile(path));
        // The unsynchronisation flag must survive the round trip.
        EXPECT_TRUE(back.FlgUnsynch());
        TMemoryStream out;
        EXPECT_EQ("image/png", back.GetPicture(out, L"sync"));
        // After unsynchronisation is undone, the picture must equal the original 500 bytes.
        EXPECT_EQ(bytes, out.Data());
        EXPECT_EQ(L"\u00FFunsynced", back.Title());
    }
}
