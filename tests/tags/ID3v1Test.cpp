/*
 * Checks the ID3v1 reader and writer together with the Lyrics3 v2.00 block that may sit before the
 * ID3v1 block. Each test builds a temporary file from Audio plus tag bytes made by ID3v1Bytes.h,
 * runs TID3v1 on it, and checks the parsed fields, the exact bytes and the file left behind. After
 * a save, a second TID3v1 reads the file, so every value checked comes from the disk. The globals
 * ID3v1UnknownGenreAsOther and ID3v1KeepFileDate outlive a test, so they are set only around the
 * one call that needs them. Windows handles, attributes and file times drive the locked and
 * read-only cases, and mutagen on the host reads one written file.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "base/TextConv.h"
#include "tags/CommonQMT.h"
#include "tags/ID3v1.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/ID3v1Bytes.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;

namespace {

// Audio body for every file: four fixed bytes, then 200 bytes of 0x55. It holds no TAG or LYRICS
// marks, so any block the reader finds comes from the test, and a saved file's prefix can be
// compared with it exactly.
const std::string Audio = "\xFF\xFB\x90\x00" + std::string(200, '\x55');

} // namespace

using qvtest::ID3v1Block;
using qvtest::Lyrics3Block;
using qvtest::TagFile;

// The genre byte 255 means no genre, so Genre() is empty. With no Lyrics3 block, TagSize() is the
// bare 128 bytes.
TEST(ID3v1, ReadsTheFixtureWrittenByLame) {
    TID3v1 tag;
    ASSERT_TRUE(tag.ReadFromFile(qvtest::DataFile(L"mp3-vbr-id3v1.mp3")));
    EXPECT_TRUE(tag.Exists());
    EXPECT_FALSE(tag.ExistsLyrics2());
    EXPECT_EQ(tag.Title(), "Morning Light");
    EXPECT_EQ(tag.Artist(), "Quenvarel Demo");
    EXPECT_EQ(tag.Album(), "Demo Album");
    EXPECT_EQ(tag.Year(), "2026");
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_EQ(tag.Genre(), "");
    EXPECT_EQ(tag.TagSize(), 128);
}

TEST(ID3v1, VersionAndTrackFromTheCommentsLastBytes) {
    // b125 and b126 become the comment's last two bytes, at block offsets 125 and 126 (97 + 28 and
    // 97 + 29); version, track and comment are what the reader must derive from them.
    struct Case { char b125, b126; uint8_t version; uint8_t track; const char* comment; };
    const Case cases[] = {
        {'\0', '\x05', 2, 5, "twenty-eight characters here"},
        {' ', ' ', 1, 0, "twenty-eight characters here"},
        // A full 30-character comment whose 29th character is a blank stays a comment.
        {' ', 'x', 1, 0, "twenty-eight characters here x"},
        {'\0', '\0', 1, 0, "twenty-eight characters here"},
    };
    for (const Case& c : cases) {
        // Traced: '\0' then '\x05' reads as version 2, track 5, with the comment cut to its 28
        // characters. Two blanks read as version 1, track 0, and are trimmed away. Two NULs are
        // padding. A blank before 'x' leaves the full 30 characters as comment.
        std::string comment = std::string("twenty-eight characters here") + c.b125 + c.b126;
        TagFile file(Audio + ID3v1Block("T", comment));
        TID3v1 tag;
        ASSERT_TRUE(tag.ReadFromFile(file.path));
        // The two bytes are streamed as ints so a failure names the case that broke.
        EXPECT_EQ(tag.VersionID(), c.version) << int(c.b125) << "/" << int(c.b126);
        EXPECT_EQ(tag.Track(), c.track);
        EXPECT_EQ(tag.Comment(), c.comment);
    }
}

TEST(ID3v1, Lyrics3FieldsReplaceTheBlockValues) {
    // Each field is a three-letter name, a five-digit length and that many bytes. ETT has 19
    // characters and overrides the block's title "Short". AUT's leading blank is trimmed. LYR's
    // lone CR and lone LF both come back as CR LF, and its final line break is dropped.
    const std::string fields = "IND0000210"
                               "ETT00019Twenty Char Title!!"
                               "AUT00004 Bob"
                               "LYR00007x\ry\r\nz\n"
                               "IMG00005a.jpg";
    TagFile file(Audio + Lyrics3Block(fields) + ID3v1Block("Short", "c"));
    TID3v1 tag;
    ASSERT_TRUE(tag.ReadFromFile(file.path));
    EXPECT_TRUE(tag.ExistsLyrics2());
    EXPECT_EQ(tag.Title(), "Twenty Char Title!!");
    EXPECT_EQ(tag.Writer, "Bob");
    EXPECT_EQ(tag.Lyrics, "x\r\ny\r\nz");
    EXPECT_TRUE(tag.HasLyrics());
    EXPECT_EQ(tag.Image(), "a.jpg");
    // Lyrics2Size() covers the whole Lyrics3 block, including its six-digit size and the LYRICS200
    // end mark. TagSize() adds the 128 ID3v1 bytes.
    EXPECT_EQ(tag.Lyrics2Size(), static_cast<int64_t>(Lyrics3Block(fields).size()));
    EXPECT_EQ(tag.TagSize(), tag.Lyrics2Size() + 128);
}

TEST(ID3v1, SaveReadRemoveRoundTrips) {
    // lyrics3 says whether the save must have written a Lyrics3 block: only the cases with lyrics
    // or a writer do. The "track" comment is exactly 28 characters, the most that fits next to a
    // track number.
    struct Case { const char* name; std::string title, artist, comment, lyrics, writer; uint8_t track; bool lyrics3; };
    const std::string title45(45, 'T');
    const Case cases[] = {
        {"plain", "Title", "Artist", "Comment", "", "", 0, false},
        {"track", "Title", "Artist", "A comment of 28 characters..", "", "", 7, false},
        {"long title with lyrics", title45, "Artist", "", "la la\r\nla", "", 0, true},
        {"author only", "Title", "Artist", "", "", "Someone", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(Audio);
        TID3v1 tag;
        tag.SetTitle(c.title);
        tag.SetArtist(c.artist);
        tag.SetAlbum("Album");
        // The year is set with a trailing blank; it must read back as "2024".
        tag.SetYear("2024 ");
        tag.SetComment(c.comment);
        tag.SetTrack(c.track);
        tag.SetGenre("rock");
        tag.Lyrics = c.lyrics;
        tag.Writer = c.writer;
        ASSERT_TRUE(tag.SaveToFile(file.path));
        ASSERT_TRUE(tag.SaveToFile(file.path));  // a second save replaces, never stacks
        const std::string bytes = file.Bytes();
        // The save must append after the audio and never touch it.
        EXPECT_EQ(bytes.substr(0, Audio.size()), Audio);

        TID3v1 back;
        ASSERT_TRUE(back.ReadFromFile(file.path));
        EXPECT_TRUE(back.Exists());
        EXPECT_EQ(back.ExistsLyrics2(), c.lyrics3);
        EXPECT_EQ(back.Title(), c.title);
        EXPECT_EQ(back.Artist(), c.artist);
        EXPECT_EQ(back.Album(), "Album");
        EXPECT_EQ(back.Year(), "2024");
        EXPECT_EQ(back.Comment(), c.comment);
        EXPECT_EQ(back.Track(), c.track);
        // A nonzero track makes the block version 2, and "rock" maps to genre id 17.
        EXPECT_EQ(back.VersionID(), c.track ? 2 : 1);
        EXPECT_EQ(back.GenreID(), 17);
        EXPECT_EQ(back.Lyrics, c.lyrics);
        EXPECT_EQ(back.Writer, c.writer);
        // The file must be exactly audio plus one TagSize(), which shows the second save replaced
        // the first blocks and did not stack them.
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), static_cast<int64_t>(Audio.size()) + back.TagSize());

        // Removing only the Lyrics3 block keeps the ID3v1 block.
        ASSERT_TRUE(back.RemoveFromFile(file.path, true));
        // With the Lyrics3 block gone, the long title falls back to the 30 characters kept in the
        // ID3v1 block, and the file is audio plus 128 bytes.
        TID3v1 v1only;
        ASSERT_TRUE(v1only.ReadFromFile(file.path));
        EXPECT_TRUE(v1only.Exists());
        EXPECT_FALSE(v1only.ExistsLyrics2());
        EXPECT_EQ(v1only.Title(), c.title.substr(0, 30));
        EXPECT_EQ(file.Bytes().size(), Audio.size() + 128);

        // Removing both blocks must leave exactly the audio.
        ASSERT_TRUE(v1only.RemoveFromFile(file.path, false));
        EXPECT_EQ(file.Bytes(), Audio);
        ASSERT_TRUE(v1only.RemoveFromFile(file.path, false));  // nothing left to remove
        EXPECT_EQ(file.Bytes(), Audio);
    }
}

TEST(ID3v1, WrittenBytesOfALyrics3Block) {
    TagFile file(Audio);
    TID3v1 tag;
    tag.SetTitle("Title");
    tag.Lyrics = "a";
    ASSERT_TRUE(tag.SaveToFile(file.path));
    const std::string bytes = file.Bytes();
    // The Lyrics3 block is 45 bytes: LYRICSBEGIN (11), the IND field (10), LYR carrying one byte
    // (9), the size 000030 that counts those first 30 bytes, and the 9-byte end mark.
    EXPECT_EQ(bytes.substr(Audio.size(), 45), "LYRICSBEGININD0000210LYR00001a000030LYRICS200");
    const std::string block = bytes.substr(Audio.size() + 45);
    ASSERT_EQ(block.size(), 128u);
    // The ID3v1 block follows, with the title zero-padded. The genre byte is 255 because no genre
    // was set.
    EXPECT_EQ(block.substr(0, 8), std::string("TAGTitle"));
    EXPECT_EQ(block[8], '\0');
    EXPECT_EQ(static_cast<uint8_t>(block[127]), 255);

    // A 40-character title alone does not make a Lyrics3 block: the file
    // keeps its first 30 characters.
    TagFile plain(Audio);
    // No lyrics or writer is set, so the extra 10 characters are dropped rather than kept in an
    // ETT field.
    TID3v1 longTitle;
    longTitle.SetTitle(std::string(40, 'L'));
    ASSERT_TRUE(longTitle.SaveToFile(plain.path));
    EXPECT_EQ(plain.Bytes().size(), Audio.size() + 128);
    TID3v1 back;
    ASSERT_TRUE(back.ReadFromFile(plain.path));
    EXPECT_EQ(back.Title(), std::string(30, 'L'));
}

TEST(ID3v1, GenreNames) {
    TID3v1 tag;
    // Names match regardless of case. Unknown and empty names give 255.
    const std::pair<const char*, int> cases[] = {
        {"rock", 17}, {"BLUES", 0}, {"Synthpop", 147}, {"No Such Genre", 255}, {"", 255}};
    for (const auto& [name, id] : cases) {
        tag.SetGenre(name);
        EXPECT_EQ(tag.GenreID(), id) << name;
    }
    tag.SetGenreID(147);
    EXPECT_EQ(tag.Genre(), "Synthpop");
    // 148 has no name in the table, so Genre() is empty.
    tag.SetGenreID(148);
    EXPECT_EQ(tag.Genre(), "");
    // With the flag on, an unknown name maps to 12 instead of 255. The flag is cleared before the
    // check, so a failing check cannot leave it set for later tests.
    ID3v1UnknownGenreAsOther = true;
    tag.SetGenre("No Such Genre");
    ID3v1UnknownGenreAsOther = false;
    EXPECT_EQ(tag.GenreID(), 12);
}

TEST(ID3v1, BrokenLyrics3BlocksAreNoBlockAndTheFileIsKept) {
    const std::string v1 = ID3v1Block("Plain", "c");
    struct Case { const char* name; std::string tail; };
    // Each tail has a flaw in a different part of the Lyrics3 trailer: the size points before the
    // start of the file, the begin mark is wrong, a field's length runs past the block, the size
    // has a non-digit, or the trailer is not followed by an ID3v1 block. The last tail drops the
    // 11-byte LYRICSBEGIN mark.
    const Case cases[] = {
        {"size points before the file", "999999LYRICS200" + v1},
        {"no LYRICSBEGIN where the size points", "LYRICSBOGUS" + std::string("IND0000210") + "000021LYRICS200" + v1},
        {"field length past the block", Lyrics3Block("ETT99999abc") + v1},
        {"size not a number", "LYRICSBEGIN" + std::string("ETT00003abc") + "00x022LYRICS200" + v1},
        {"trailer without ID3v1", Lyrics3Block("ETT00003abc").substr(11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(Audio + c.tail);
        const std::string before = file.Bytes();
        TID3v1 tag;
        // A bad Lyrics3 block must not fail the read; the block is simply treated as absent.
        ASSERT_TRUE(tag.ReadFromFile(file.path));
        EXPECT_FALSE(tag.ExistsLyrics2());
        EXPECT_EQ(tag.Lyrics2Size(), 0);
        // Only the last case has no ID3v1 block, so Exists() is false there and no title is
        // checked.
        if (tag.Exists()) {
            EXPECT_EQ(tag.Title(), "Plain");
        }
        // Reading never rewrites the file, even when the block is damaged.
        EXPECT_EQ(file.Bytes(), before);
    }
}

TEST(ID3v1, TinyAndMissingFiles) {
    // An empty file, two bytes, and a bare "TAG" shorter than a 128-byte block: each reads as no
    // tag, and removing changes nothing.
    for (const std::string& bytes : {std::string(), std::string("\xFF\xFB", 2), std::string("TAG")}) {
        TagFile file(bytes);
        TID3v1 tag;
        EXPECT_TRUE(tag.ReadFromFile(file.path));
        EXPECT_FALSE(tag.Exists());
        EXPECT_TRUE(tag.RemoveFromFile(file.path, false));
        EXPECT_EQ(file.Bytes(), bytes);
    }
    qvtest::TempDir dir;
    TID3v1 tag;
    // A missing file fails both read and save, and the save must not create it.
    EXPECT_FALSE(tag.ReadFromFile(dir.File(L"missing.mp3")));
    EXPECT_FALSE(tag.SaveToFile(dir.File(L"missing.mp3")));
    EXPECT_FALSE(qvtest::FileExists(dir.File(L"missing.mp3")));
}

TEST(ID3v1, WritingIntoAReadOnlyFileKeepsItReadOnlyAndKeepsItsDate) {
    TagFile file(Audio);
    FILETIME old{};
    {
        // Sets a known last-write time before the file is made read-only. The local time is
        // converted to UTC so it compares directly with what GetFileAttributesExW reports.
        HANDLE h = CreateFileW(file.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SYSTEMTIME st{2001, 2, 0, 3, 4, 5, 6, 0};
        FILETIME local;
        SystemTimeToFileTime(&st, &local);
        LocalFileTimeToFileTime(&local, &old);
        SetFileTime(h, nullptr, nullptr, &old);
        CloseHandle(h);
    }
    SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_READONLY);
    // The result is kept in saved so the global is cleared before the ASSERT, which could
    // otherwise return with it still set.
    ID3v1KeepFileDate = true;
    TID3v1 tag;
    tag.SetTitle("Kept");
    const bool saved = tag.SaveToFile(file.path);
    ID3v1KeepFileDate = false;
    ASSERT_TRUE(saved);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(file.path.c_str(), GetFileExInfoStandard, &data));
    // The save must put back the exact earlier write time and the read-only attribute.
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old), 0);
    EXPECT_EQ(file.Bytes().size(), Audio.size() + 128);
    // The attribute is back once the date is.
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    // Removing the blocks too.
    ASSERT_TRUE(tag.RemoveFromFile(file.path, false));
    // Removal also has to get past the read-only attribute and then restore it.
    EXPECT_EQ(file.Bytes().size(), Audio.size());
    EXPECT_TRUE(GetFileAttributesW(file.path.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(ID3v1, KoreanTextIsCutOnACharacterBoundary) {
    // The case data assumes two bytes per Korean syllable, which holds only under code page 949.
    if (GetACP() != 949) GTEST_SKIP() << "needs code page 949";
    const std::string hangul15 = WideToAnsi(L"가나다라마바사아자차카타파하가");  // 30 bytes
    ASSERT_EQ(hangul15.size(), 30u);
    struct Case { std::string title; std::string stored; };
    const Case cases[] = {
        {hangul15, hangul15},
        {"a" + hangul15, "a" + hangul15.substr(0, 28)},  // the 15th syllable would be split
        {hangul15 + "b", hangul15},
    };
    for (const Case& c : cases) {
        TagFile file(Audio);
        TID3v1 tag;
        tag.SetTitle(c.title);
        tag.SetArtist(WideToAnsi(L"가수"));
        tag.SetComment("a" + hangul15.substr(0, 28));
        // With a track, the comment has 28 bytes. "a" plus 28 bytes would split the 14th syllable
        // at byte 28, so "a" plus 26 is stored.
        tag.SetTrack(9);  // the comment then has 28 bytes
        tag.SetYear("1" + WideToAnsi(L"년도"));  // four bytes would split the second syllable
        // The setter cuts at once: "1" plus two syllables is 5 bytes, and the 4-byte limit would
        // split the second syllable, so 3 bytes remain.
        EXPECT_EQ(tag.Year(), "1" + WideToAnsi(L"년"));
        ASSERT_TRUE(tag.SaveToFile(file.path));
        TID3v1 back;
        ASSERT_TRUE(back.ReadFromFile(file.path));
        EXPECT_EQ(back.Title(), c.stored);
        EXPECT_EQ(AnsiToWide(back.Artist()), L"가수");
        EXPECT_EQ(back.Comment(), "a" + hangul15.substr(0, 26));
        EXPECT_EQ(back.Track(), 9);
        EXPECT_EQ(back.Year(), "1" + WideToAnsi(L"년"));
    }
}

TEST(ID3v1, MutagenReadsWhatWeWrite) {
    TagFile file(Audio);
    TID3v1 tag;
    tag.SetTitle("Oracle Title");
    tag.SetArtist("Oracle Artist");
    tag.SetTrack(4);
    tag.SetGenre("Jazz");
    ASSERT_TRUE(tag.SaveToFile(file.path));
    // The script parses the file's last 128 bytes and prints four fields joined by '|'.
    // RunHostPython returns "exit N: ..." when Python fails, so a missing mutagen shows up in the
    // mismatch message.
    EXPECT_EQ(qvtest::RunHostPython("import sys\nfrom mutagen.id3 import ParseID3v1\n"
                                    "f = ParseID3v1(open(sys.argv[1], 'rb').read()[-128:])\n"
                                    "print(f['TIT2'], f['TPE1'], f['TRCK'], f['TCON'].genres[0], sep='|')\n",
                                    file.path),
              "Oracle Title|Oracle Artist|4|Jazz\n");
}

TEST(ID3v1, AFileOthersHoldOpenForWritingIsLeftAlone) {
    const std::string bytes = Audio + ID3v1Block("Old", "c");
    TagFile file(bytes);
    // This handle holds write access and shares only reading, so any open by TID3v1 that lets
    // others write conflicts with it.
    HANDLE other = CreateFileW(file.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    TID3v1 tag;
    EXPECT_FALSE(tag.ReadFromFile(file.path));  // reading denies writers, so it cannot open
    tag.SetTitle("New");
    // Save and removal need write access, which the other handle blocks; both must fail and leave
    // the bytes unchanged.
    EXPECT_FALSE(tag.SaveToFile(file.path));
    EXPECT_FALSE(tag.RemoveFromFile(file.path, false));
    CloseHandle(other);
    EXPECT_EQ(file.Bytes(), bytes);
    // SetFileDate gives a nonzero result for a path that does not exist.
    EXPECT_NE(SetFileDate(file.path + L".missing", FileAge(file.path)), 0);
}

TEST(ID3v1, ARefusedWriteKeepsTheReadOnlyAttribute) {
    // Another program reads the file and lets nobody write: the save and the
    // removal fail, and the file keeps its bytes and its attributes.
    for (const std::string& bytes : {Audio, Audio + ID3v1Block("Old", "c")}) {
        TagFile file(bytes);
        ASSERT_TRUE(SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_READONLY));
        // This handle shares only reading, so the save's write open is refused even though the
        // read-only attribute could be lifted.
        HANDLE other = CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        TID3v1 tag;
        tag.SetTitle("New");
        EXPECT_FALSE(tag.SaveToFile(file.path));
        // Removal is checked only when the file has a block to remove.
        if (bytes != Audio) {
            EXPECT_FALSE(tag.RemoveFromFile(file.path, false));
        }
        CloseHandle(other);
        // The failed save must not leave the attribute cleared.
        EXPECT_TRUE(GetFileAttributesW(file.path.c_str()) & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(file.Bytes(), bytes);
        // Clears the attribute so the file does not stay read-only after the case.
        SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}
