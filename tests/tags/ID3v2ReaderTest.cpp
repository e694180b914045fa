/*
 * Checks the ID3v2 reader, remover and saver against tags built byte by byte and written to
 * temporary files. The helpers in the anonymous namespace build frames of versions 2.2, 2.3 and
 * 2.4 and wrap them in a tag header. Each test appends the Audio bytes so the file goes on past
 * its tag, then reads the file back through TID3v2 and compares fields, sizes and the file's
 * bytes. Several tests also run mutagen on the host as an independent reader. The writing tests
 * check that a refused or failed rewrite leaves the file's bytes and attributes as they were, with
 * no file ending in a tilde beside it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "base/ByteOrder.h"
#include "base/TextConv.h"
#include "tags/ID3v2.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;

namespace {

// The bytes after every tag are four header bytes and 300 of filler, so each file goes on past its
// tag and tests can compare what follows it.
const std::string Audio = "\xFF\xFB\x90\x00" + std::string(300, '\x55');

// Writes v as four bytes of seven bits each, most significant first, with the top bit of every
// byte clear, and drops bits above the 28th. For 267: 267>>21 and 267>>14 give 0, 267>>7 gives 2
// and the low seven bits give 11, so the result is 00 00 02 0B.
std::string Synchsafe(uint32_t v) {
    std::string s;
    for (int shift = 21; shift >= 0; shift -= 7) s.push_back(static_cast<char>((v >> shift) & 0x7F));
    return s;
}

// ID3v2.3 frame (plain size) or ID3v2.4 frame (synchsafe size).
std::string Frame(const std::string& id, const std::string& data, bool synchsafe = false) {
    // A 10-byte header comes before the data: the four-letter id, the data's size (which leaves
    // the header out), then two zero flag bytes.
    std::string f = id;
    if (synchsafe)
        f += Synchsafe(static_cast<uint32_t>(data.size()));
    else
        AppendUInt32BE(f, static_cast<uint32_t>(data.size()));
    return f + std::string(2, '\0') + data;
}

// ID3v2.2 frames have a three-letter id, a three-byte plain size and no flags, so their header is
// six bytes.
std::string Frame22(const std::string& id, const std::string& data) {
    std::string f = id;
    AppendUInt24BE(f, static_cast<uint32_t>(data.size()));
    return f + data;
}

// The ten header bytes are the marker, the major version, a zero revision and zero flags, then the
// synchsafe size of frames plus padding, which leaves the header out. The padding is zero bytes
// after the frames, so Tag(3, f, 50) is 60 + f.size() bytes long.
std::string Tag(int version, const std::string& frames, size_t padding = 0) {
    return "ID3" + std::string(1, static_cast<char>(version)) + std::string(2, '\0') +
           Synchsafe(static_cast<uint32_t>(frames.size() + padding)) + frames + std::string(padding, '\0');
}

// Produces UTF-16 little-endian without a byte-order mark; callers put FF FE in front where the
// frame needs one.
std::string U16(const std::wstring& s) { return WideToUtf16LE(s); }
// One and two zero bytes, the terminators for single-byte and UTF-16 text.
const std::string Z = std::string(1, '\0');
const std::string ZZ = std::string(2, '\0');

} // namespace

using qvtest::TagFile;

TEST(ID3v2Reader, TagSizeFromTheHeader) {
    struct Case { const char* name; std::string header; size_t fileSize; bool exists; int64_t size; };
    const std::string big(400, 'x');
    // Expected sizes count the ten header bytes. 02 01 is 2*128 + 1 = 257, giving 267, and the
    // v2.4 footer flag 0x10 adds ten more for 277. 04 00 is 512 + 10 = 522, past the 400-byte
    // file, so the size reads 0 while the tag still exists. 80 taken whole is 128, giving 138.
    const Case cases[] = {
        {"size bytes 00 00 02 01", std::string("ID3\x03\x00\x00\x00\x00\x02\x01", 10), 400, true, 267},
        {"with a footer", std::string("ID3\x04\x00\x10\x00\x00\x02\x01", 10), 400, true, 277},
        {"larger than the file", std::string("ID3\x03\x00\x00\x00\x00\x04\x00", 10), 400, true, 0},
        // A size byte with its top bit set counts as it stands.
        {"unmasked size byte", std::string("ID3\x03\x00\x00\x00\x00\x00\x80", 10), 400, true, 138},
        {"no ID3v2 header", std::string("\xFF\xFB\x90\x00\x00\x00\x00\x00\x00\x00", 10), 400, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pads each header with zeros to the case's file size, so only the header decides the
        // result.
        std::string bytes = c.header + std::string(c.fileSize - 10, '\0');
        TagFile file(bytes);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(file.path));
        EXPECT_EQ(tag.Exists(), c.exists);
        EXPECT_EQ(tag.Size(), c.size);
    }
    // Files shorter than the ten-byte header (0, 2 and 9 bytes) make the read fail and report no
    // tag.
    for (const std::string& tiny : {std::string(), std::string("ID"), std::string("ID3\x03\x00\x00\x00\x00\x02", 9)}) {
        TagFile file(tiny);
        TID3v2 tag;
        EXPECT_FALSE(tag.ReadFromFile(file.path)) << tiny.size();
        EXPECT_FALSE(tag.Exists());
    }
}

TEST(ID3v2Reader, TextEncodingsOfAllVersions) {
    struct Case { const char* name; std::string tag; };
    const std::wstring title = L"Hello 가";
    // Encoding byte 01 takes a byte-order mark, 02 is UTF-16 big-endian without one, 03 is UTF-8
    // and 00 is single-byte; trailing terminators must not reach the title.
    const Case cases[] = {
        {"v2.3 UTF-16 little-endian", Tag(3, Frame("TIT2", "\x01\xFF\xFE" + U16(title) + ZZ) +
                                                 Frame("TPE1", "\x01\xFF\xFE" + U16(L"Artist")))},
        {"v2.3 UTF-16 big-endian mark", Tag(3, Frame("TIT2", "\x01\xFE\xFF" + WideToUtf16BE(title)) +
                                                   Frame("TPE1", "\x01\xFF\xFE" + U16(L"Artist")))},
        {"v2.4 UTF-8", Tag(4, Frame("TIT2", "\x03" + WideToUtf8(title) + Z, true) +
                                  Frame("TPE1", "\x03" "Artist", true))},
        {"v2.4 UTF-16BE", Tag(4, Frame("TIT2", "\x02" + WideToUtf16BE(title), true) +
                                     Frame("TPE1", "\x02" + WideToUtf16BE(L"Artist"), true))},
        {"v2.2 UTF-16", Tag(2, Frame22("TT2", "\x01\xFF\xFE" + U16(title) + ZZ) + Frame22("TP1", std::string("\x00" "Artist", 7)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(c.tag + Audio);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(file.path));
        EXPECT_TRUE(tag.Exists());
        // With no padding, the reported size is the whole tag: ten header bytes plus the frames.
        EXPECT_EQ(tag.Size(), static_cast<int64_t>(c.tag.size()));
        EXPECT_EQ(tag.Title(), title);
        EXPECT_EQ(tag.Artist(), L"Artist");
    }
}

TEST(ID3v2Reader, FieldRules) {
    // TRCK gives the number before the slash, TDRC its first four characters and TCON the text
    // after the parenthesised number. COMM and USLT skip the encoding byte, a three-letter
    // language and a terminated description, and WXXX skips an empty description. TCOM ends at its
    // first terminator. With no TIT2 or TPE1, the title and artist come from TIT1 and TOPE.
    const std::string frames =
        Frame("TRCK", std::string("\x00" "3/12", 5)) +
        Frame("TDRC", "\x01\xFF\xFE" + U16(L"2009-05-01")) +
        Frame("TCON", std::string("\x00" "(17)Rock", 9)) +
        Frame("COMM", std::string("\x00" "eng" "desc\0" "A comment", 19)) +
        Frame("USLT", "\x01" "kor" "\xFF\xFE" + U16(L"d") + ZZ + "\xFF\xFE" + U16(L"Line one\nLine two")) +
        Frame("WXXX", std::string("\x00" "\0" "http://example.com/", 21)) +
        Frame("TIT1", std::string("\x00" "Group title", 12)) +   // the title's fall-back
        Frame("TOPE", "\x01\xFF\xFE" + U16(L"Original")) +        // artist's fall-back
        Frame("TCOM", std::string("\x00" "Composer\0junk", 14)) +
        Frame("TSIZ", std::string("\x00" "123456", 7)) +
        Frame("TALB", std::string("\x00" "First", 6)) +
        Frame("TALB", std::string("\x00" "Second", 7));            // a later frame replaces
    // The fifty zero bytes of padding after the frames end the walk without disturbing any field
    // read before them.
    TagFile file(Tag(3, frames, 50) + Audio);
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(file.path));
    EXPECT_EQ(tag.Track(), 3);
    EXPECT_EQ(tag.TrackString(), L"3/12");
    EXPECT_EQ(tag.Year(), L"2009");
    EXPECT_EQ(tag.Genre(), L"Rock");
    EXPECT_EQ(tag.Comment(), L"A comment");
    EXPECT_EQ(tag.Lyrics(), L"Line one\nLine two");
    EXPECT_EQ(tag.Link(), L"http://example.com/");
    EXPECT_EQ(tag.Title(), L"Group title");
    EXPECT_EQ(tag.Artist(), L"Original");
    EXPECT_EQ(tag.OrigArtist(), L"Original");
    EXPECT_EQ(tag.Composer(), L"Composer");
    EXPECT_EQ(tag.TSIZ(), L"123456");
    EXPECT_EQ(tag.Album(), L"Second");
}

TEST(ID3v2Reader, LargeV24FrameDoesNotHideTheTitle) {
    // 200 bytes of a private frame: synchsafe 00 00 01 48, which read as a
    // plain number would be 328 and skip the title.
    const std::string frames = Frame("PRIV", std::string(200, 'p'), true) +
                               Frame("TIT2", "\x03" "After the picture", true) + Frame("TPE1", "\x03" "Band", true);
    // All three frames carry synchsafe sizes, as version 4 expects, so reading them as plain
    // numbers would land inside the private frame's data.
    TagFile file(Tag(4, frames, 10) + Audio);
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(file.path));
    EXPECT_EQ(tag.Title(), L"After the picture");
    EXPECT_EQ(tag.Artist(), L"Band");
}

TEST(ID3v2Reader, PlainFrameSizesInAnID3v24Tag) {
    // Some writers put plain numbers in ID3v2.4 frame sizes. 300 bytes of a
    // private frame: 00 00 01 2C, which read as synchsafe would be 172 and
    // end the walk inside the frame's data.
    const std::string frames = Frame("TIT2", std::string("\x00" "Kept", 5)) +
                               Frame("PRIV", std::string("owner\0", 6) + std::string(294, '\0')) +
                               Frame("TPE1", std::string("\x00" "Band", 5)) +
                               Frame("TALB", std::string("\x00" "Record", 7));
    // The header says version 4 but every frame size is plain. The text frames are under 128
    // bytes, where both readings agree, so only PRIV tells the two readings apart.
    TagFile file(Tag(4, frames, 50) + Audio);
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(file.path));
    EXPECT_EQ(tag.Title(), L"Kept");
    EXPECT_EQ(tag.Artist(), L"Band");
    EXPECT_EQ(tag.Album(), L"Record");
    // mutagen reads the same three values from this file, so another reader accepts the layout
    // too.
    EXPECT_EQ(qvtest::RunHostPython("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                    "print(t['TIT2'], t['TPE1'], t['TALB'], sep='|')\n",
                                    file.path),
              "Kept|Band|Record\n");
}

TEST(ID3v2Reader, ExtendedHeaderIsPassedOver) {
    const std::string frames = Frame("TIT2", std::string("\x00" "Behind", 7));
    struct Case { int version; std::string ext; };
    // The v2.3 extended header's size (6) leaves out its own four bytes, so it spans 10 bytes; the
    // v2.4 size counts itself, so it spans 6. Both lie inside the tag's counted size, ahead of the
    // frames.
    const Case cases[] = {
        {3, std::string("\x00\x00\x00\x06" "\x00\x00" "\x00\x00\x00\x00", 10)},  // size without itself
        {4, std::string("\x00\x00\x00\x06" "\x01\x00", 6)},                          // size with itself
    };
    for (const Case& c : cases) {
        std::string tag = Tag(c.version, c.ext + frames, 20);
        // Byte 5 is the header's flags byte, and 0x40 marks an extended header after the ten
        // header bytes.
        tag[5] = 0x40;
        TagFile file(tag + Audio);
        TID3v2 id3;
        ASSERT_TRUE(id3.ReadFromFile(file.path));
        EXPECT_EQ(id3.Title(), L"Behind") << c.version;
    }
}

TEST(ID3v2Reader, KoreanEightBitTitle) {
    // The title is stored in the system's ANSI code page with encoding byte 00, so it reads back
    // as Korean only where that page is 949.
    if (GetACP() != 949) GTEST_SKIP() << "needs code page 949";
    const std::string title = WideToAnsi(L"아침 햇살");
    TagFile file(Tag(3, Frame("TIT2", std::string(1, '\0') + title) + Frame("TPE1", std::string(1, '\0') + "Band")) + Audio);
    TID3v2 tag;
    ASSERT_TRUE(tag.ReadFromFile(file.path));
    EXPECT_EQ(tag.Title(), L"아침 햇살");
}

TEST(ID3v2Reader, BrokenFramesEndTheWalkPromptly) {
    struct Case { const char* name; std::string frames; };
    // The sizes are built by hand: 0xFFFFFFF0 has its top bit set, and 5000 runs far past the
    // tag's end.
    std::string topBit = "TPE1";
    AppendUInt32BE(topBit, 0xFFFFFFF0u);
    std::string pastTag = "TPE1";
    AppendUInt32BE(pastTag, 5000);
    const Case cases[] = {
        {"size with its top bit set", topBit + ZZ + std::string("\x00" "Band", 5)},
        {"size past the tag", pastTag + ZZ + std::string("\x00" "Band", 5)},
        {"many empty frames", [] {
             std::string s;
             // Each empty frame is ten bytes of header, so the walk has to keep advancing through
             // 200000 bytes and still finish.
             for (int i = 0; i < 20000; ++i) s += Frame("ABCD", "");
             return s;
         }()},
        {"lower-case frame id", Frame("tpe1", std::string("\x00" "Band", 5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TIT2 comes first and must survive each broken frame after it; anything after the break
        // is never read, so the artist stays empty.
        const std::string bytes = Tag(3, Frame("TIT2", std::string("\x00" "Kept", 5)) + c.frames) + Audio;
        TagFile file(bytes);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(file.path));
        EXPECT_EQ(tag.Title(), L"Kept");
        EXPECT_EQ(tag.Artist(), L"");
        // Reading must leave the file's bytes unchanged.
        EXPECT_EQ(file.Bytes(), bytes);
    }
}

TEST(ID3v2Reader, FixturesAgreeWithMutagen) {
    for (const wchar_t* name : {L"mp3-cbr-id3v23.mp3", L"mp3-ffmpeg-id3v24.mp3", L"mp3-id3v23-id3v1.mp3"}) {
        SCOPED_TRACE(name);
        const std::wstring path = qvtest::DataFile(name);
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        const std::string expected = qvtest::RunHostPython(
            "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
            "print(t.version[1], t.size, t['TIT2'], t['TPE1'], t['TALB'], sep='|')\n",
            path);
        // mutagen prints the major version, the tag's size including its header and the three text
        // frames, joined by bars; this line builds the same text from TID3v2 for a UTF-8
        // comparison.
        const std::wstring ours = std::to_wstring(tag.VersionID()) + L"|" + std::to_wstring(tag.Size()) + L"|" +
                                  tag.Title() + L"|" + tag.Artist() + L"|" + tag.Album() + L"\n";
        EXPECT_EQ(WideToUtf8(ours), expected);
    }
}

TEST(ID3v2Reader, RemoveRewritesTheFileWithoutItsTag) {
    const std::string tag = Tag(3, Frame("TIT2", std::string("\x00" "T", 2)), 100);
    TagFile file(tag + Audio);
    TID3v2 id3;
    // Removal rewrites the file to just the bytes after the tag and leaves no tilde file beside
    // it.
    ASSERT_TRUE(id3.RemoveFromFile(file.path));
    EXPECT_EQ(file.Bytes(), Audio);
    EXPECT_FALSE(qvtest::FileExists(file.path + L"~"));
    // No tag, or a tag larger than the file: nothing is touched.
    EXPECT_FALSE(id3.RemoveFromFile(file.path));
    EXPECT_EQ(file.Bytes(), Audio);
    // Size bytes 7F 7F 7F read as synchsafe give 127*16384 + 127*128 + 127 = 2097151, far past the
    // 314-byte file, so removal must refuse and leave the file alone.
    const std::string oversized = std::string("ID3\x03\x00\x00\x00\x7F\x7F\x7F", 10) + Audio;
    TagFile bad(oversized);
    EXPECT_FALSE(id3.RemoveFromFile(bad.path));
    EXPECT_EQ(bad.Bytes(), oversized);
    qvtest::TempDir dir;
    // A path with no file behind it fails as well.
    EXPECT_FALSE(id3.RemoveFromFile(dir.File(L"missing.mp3")));
}

TEST(ID3v2Reader, SaveWritesAnID3v23TagOthersRead) {
    struct Case { const char* name; std::string before; int64_t tagSize; };
    // Without room, a new tag takes 4096 bytes. The third old tag is 10 + 14 + 1000 = 1024 bytes
    // and is reused at that size, while tags of 30 and 6010 bytes are rebuilt at 4096.
    const Case cases[] = {
        {"no tag: a 4096-byte tag in front", "", 4096},
        {"small old tag: rebuilt at 4096", Tag(3, "", 20), 4096},
        {"old tag large enough: written in place", Tag(3, Frame("TIT2", std::string("\x00" "Old", 4)), 1000), 1024},
        {"old tag above 4096: rebuilt", Tag(3, "", 6000), 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(c.before + Audio);
        TID3v2 tag;
        // Leading and trailing spaces are cut on saving, as the read-back title shows.
        tag.SetTitle(L"  New title 가 ");
        tag.SetArtist(L"Artist");
        tag.SetTrackString(L"4/9");
        tag.SetComment(L"Comment text");
        tag.SetLyrics(L"la la");
        tag.SetLink(L"http://example.com/");
        ASSERT_TRUE(tag.SaveToFile(file.path));
        const std::string bytes = file.Bytes();
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), c.tagSize + static_cast<int64_t>(Audio.size()));
        // The audio after the tag must come through byte for byte.
        EXPECT_EQ(bytes.substr(static_cast<size_t>(c.tagSize)), Audio);

        TID3v2 back;
        ASSERT_TRUE(back.ReadFromFile(file.path));
        EXPECT_EQ(back.VersionID(), 3);
        EXPECT_EQ(back.Size(), c.tagSize);
        EXPECT_EQ(back.Title(), L"New title 가");
        EXPECT_EQ(back.Track(), 4);
        EXPECT_EQ(back.Comment(), L"Comment text");
        EXPECT_EQ(back.Lyrics(), L"la la");
        EXPECT_EQ(back.Link(), L"http://example.com/");

        // mutagen reads the saved tag to check that another reader accepts what was written.
        const std::string oracle = qvtest::RunHostPython(
            "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
            "print(t['TIT2'], t['TPE1'], t['TRCK'], t.getall('COMM')[0].text[0], t.getall('USLT')[0].text,"
            " t.getall('WXXX')[0].url, sep='|')\n",
            file.path);
        EXPECT_EQ(oracle, WideToUtf8(L"New title 가|Artist|4/9|Comment text|la la|http://example.com/\n"));
    }
}

TEST(ID3v2Reader, ARefusedRewriteKeepsTheReadOnlyAttribute) {
    // No tag to remove, or another program reads the file and lets nobody
    // write: the file keeps its bytes and its attributes.
    const std::string tagged = Tag(3, Frame("TIT2", std::string("\x00" "T", 2)), 100) + Audio;
    for (const std::string& bytes : {Audio, tagged}) {
        TagFile file(bytes);
        // Each file is made read-only, and the test checks the attribute is still set after the
        // refused calls return.
        ASSERT_TRUE(SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_READONLY));
        // For the tagged file, a second handle opened with FILE_SHARE_READ alone stops any other
        // opener from writing, so removal and saving must fail. The untagged file has nothing to
        // remove and needs no handle.
        HANDLE other = bytes == Audio ? INVALID_HANDLE_VALUE
                                      : CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr);
        TID3v2 tag;
        EXPECT_FALSE(tag.RemoveFromFile(file.path));
        if (other != INVALID_HANDLE_VALUE) {
            tag.SetTitle(L"New");
            EXPECT_FALSE(tag.SaveToFile(file.path));
            CloseHandle(other);
        }
        EXPECT_TRUE(GetFileAttributesW(file.path.c_str()) & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(file.Bytes(), bytes);
        EXPECT_FALSE(qvtest::FileExists(file.path + L"~"));
        // Windows will not delete a read-only file, so the attribute is cleared again.
        SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}
