#include <gtest/gtest.h>

#include <cmath>

#include "base/ByteOrder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/OggVorbis.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// Offsets of the second page and of the end of page 2 in a file without a
// prefix, from the page headers themselves.
struct PageLayout {
    size_t SecondPage = 0;
    size_t AfterSecondPage = 0;
    std::vector<uint8_t> Lacing;  // the second page's
};

PageLayout Layout(const std::string& file, size_t prefix = 0) {
    PageLayout l;
    const size_t first = prefix;
    l.SecondPage = first + 27 + static_cast<uint8_t>(file[first + 26]) + 30;
    const uint8_t n = static_cast<uint8_t>(file[l.SecondPage + 26]);
    size_t body = 0;
    for (size_t i = 0; i < n; ++i) {
        l.Lacing.push_back(static_cast<uint8_t>(file[l.SecondPage + 27 + i]));
        body += l.Lacing.back();
    }
    l.AfterSecondPage = l.SecondPage + 27 + n + body;
    return l;
}

// ogginfo finds no fault and vorbiscomment lists the comments.
std::string CheckedComments(const std::wstring& path) {
    std::string info;
    const int rc = qvtest::RunHostCommand("ogginfo '" + qvtest::HostPath(path) + "'", &info);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
    std::string comments;
    EXPECT_EQ(qvtest::RunHostCommand("vorbiscomment -l '" + qvtest::HostPath(path) + "'", &comments), 0);
    return comments;
}

} // namespace

TEST(OggVorbisReader, FixturesAgreeWithAPageWalkOfTheirOwn) {
    // Expected values come from walking the pages with a separate script
    // (HashStart: the file offset just after the last comment field + 12)
    // and from vorbiscomment. The checksum offset follows a straight read of
    // the comment fields from the file: when the comment packet continues
    // on a later page, that read takes the page header for field bytes, its
    // lengths run to the end of the file (19,039 bytes) and HashStart is the
    // file size + 12, as the service's stored checksums have it; the
    // comments themselves are still rebuilt whole from the pages.
    struct Case {
        const wchar_t* file;
        int64_t hashStart;
        const wchar_t* title;
        const wchar_t* artist;
        int channels;
        uint16_t nominal;
        int64_t size;
        bool id3v2;
        const wchar_t* vendor;
    } cases[] = {
        {L"ogg-oggenc.ogg", 246, L"Evening Rain", L"Quenvarel Demo", 1, 48, 5091, false,
         L"Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
        {L"ogg-ffmpeg.ogg", 229, L"Harbour Lights", L"Quenvarel Demo", 2, 64, 6966, false, L"ffmpeg"},
        {L"ogg-id3v2-prefix.ogg", 1280, L"Evening Rain", L"Quenvarel Demo", 1, 48, 6125, true,
         L"Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
        {L"ogg-multipage-comment.ogg", 19039 + 12, L"Evening Rain", L"Quenvarel Demo", 1, 48, 19039, false,
         L"Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
        // The nominal rate stored as -2: not set, so 0 (not 35,127 kbit/s).
        {L"ogg-nominal-unset.ogg", 244, L"Unset Rate", L"Quenvarel Demo", 1, 0, 5090, false,
         L"Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
    };
    for (const Case& c : cases) {
        // ogginfo reads the nominal rate as we should, and finds the file
        // sound (it takes an ID3v2 prefix for a hole in the data).
        std::string info;
        const int rc = qvtest::RunHostCommand("ogginfo '" + qvtest::HostPath(qvtest::DataFile(c.file)) + "'", &info);
        if (!c.id3v2) {
            EXPECT_EQ(rc, 0) << info;
            EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        }
        EXPECT_NE(info.find(c.nominal > 0 ? "Nominal bitrate: " + std::to_string(c.nominal) + ".000000 kb/s"
                                          : std::string("Nominal bitrate not set")),
                  std::string::npos)
            << info;

        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(qvtest::DataFile(c.file))) << c.file;
        EXPECT_EQ(ogg.HashStart(), c.hashStart) << c.file;
        EXPECT_EQ(ogg.Title, c.title) << c.file;
        EXPECT_EQ(ogg.Artist, c.artist) << c.file;
        EXPECT_EQ(ogg.Album, L"Demo Album") << c.file;
        EXPECT_EQ(ogg.ChannelModeID(), c.channels) << c.file;
        EXPECT_EQ(ogg.SampleRate(), 44100) << c.file;
        EXPECT_EQ(ogg.BitRateNominal(), c.nominal) << c.file;
        EXPECT_EQ(ogg.Samples(), 44100u) << c.file;
        EXPECT_DOUBLE_EQ(ogg.Duration(), 1.0) << c.file;
        EXPECT_EQ(ogg.FileSize(), c.size) << c.file;
        EXPECT_EQ(ogg.ID3v2(), c.id3v2) << c.file;
        EXPECT_EQ(ogg.Vendor(), c.vendor) << c.file;
        EXPECT_TRUE(ogg.Valid()) << c.file;
        EXPECT_EQ(ogg.Encoder(), c.vendor) << c.file;  // not a release of the encoder table
        EXPECT_DOUBLE_EQ(ogg.Ratio(), static_cast<double>(c.size) / (44100.0 * c.channels * 2 + 44) * 100);
        EXPECT_EQ(ogg.BitRate(), static_cast<uint16_t>(std::nearbyint((c.size - (c.id3v2 ? 1034 : 0)) / 125.0)));
    }
}

TEST(OggVorbisReader, CommentMapping) {
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(qvtest::DataFile(L"ogg-comments.ogg")));
    EXPECT_EQ(ogg.Title, L"Second");       // a later TITLE replaces an earlier one
    EXPECT_EQ(ogg.Artist, L"Band B");      // PERFORMER without ARTIST
    EXPECT_EQ(ogg.Track, 3);               // "3/12"
    EXPECT_EQ(ogg.TrackString(), L"3");
    EXPECT_EQ(ogg.Comment, L"kept");
    EXPECT_EQ(ogg.Lyrics, L"가사 한 줄");
    EXPECT_EQ(ogg.ExtraTag, std::wstring(L"MOOD=calm\0MOOD=happy", 20));
    EXPECT_EQ(ogg.ChannelMode(), L"Mono");
    ogg.SetTrackString(L"x");
    EXPECT_EQ(ogg.Track, 0);
    ogg.SetTrackString(L"12/14");
    EXPECT_EQ(ogg.Track, 12);
}

TEST(OggVorbisReader, EncoderNamesAReleaseByItsVendorString) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-oggenc.ogg");
    const struct {
        const char* vendor;
        const wchar_t* release;
    } cases[] = {
        {"Xiph.Org libVorbis I 20020717", L"1.0"},
        {"Xiph.Org libVorbis I 20040629", L"1.1"},
        {"Xiphophorus libVorbis I 20000508", L"1.0 beta 1 or beta 2"},
        {"Some Encoder 1.2", L"Some Encoder 1.2"},
    };
    for (const auto& c : cases) {
        const std::wstring script = dir.File(L"vendor.py");
        ASSERT_TRUE(qvtest::WriteFileBytes(script, "from mutagen.oggvorbis import OggVorbis\n"
                                                   "f = OggVorbis('" + qvtest::HostPath(path) + "')\n"
                                                   "f.tags.vendor = '" + c.vendor + "'\nf.save()\n"));
        ASSERT_EQ(qvtest::RunHostCommand("/usr/bin/python3 '" + qvtest::HostPath(script) + "'"), 0);
        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        EXPECT_EQ(ogg.Encoder(), c.release) << c.vendor;
    }
}

TEST(OggVorbisReader, CommentContinuingOverPagesIsRebuiltFromTheLacing) {
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(qvtest::DataFile(L"ogg-multipage-comment.ogg")));
    std::wstring expected;
    for (int i = 0; i < 330; ++i) {
        wchar_t line[64];
        swprintf(line, 64, L"[%02d:00.00] line %d of the long lyrics\n", i % 60, i);
        expected += line;
    }
    EXPECT_EQ(ogg.Lyrics, Trim(expected));
    EXPECT_EQ(ogg.ExtraTag, L"ZZLAST=end");
}

TEST(OggVorbisReader, DamagedFilesReturnPromptlyWithAClearResult) {
    const std::string good = qvtest::ReadFileBytes(qvtest::DataFile(L"ogg-oggenc.ogg"));
    const PageLayout layout = Layout(good);
    const size_t vendorLength = layout.SecondPage + 27 + layout.Lacing.size() + 7;
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"crafted.ogg");

    // A vendor length of almost 4 GB: the comments are not read, the rest is.
    std::string hugeLength = good;
    PutUInt32LE(hugeLength, vendorLength, 0xFFFFFFF0u);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, hugeLength));
    TOggVorbis ogg;
    EXPECT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Title, L"");
    EXPECT_EQ(ogg.SampleRate(), 44100);
    EXPECT_FALSE(ogg.SaveTag(path));
    EXPECT_EQ(qvtest::ReadFileBytes(path), hugeLength);

    // A comment count of 4 billion with the packet's real comments behind it.
    std::string hugeCount = good;
    const uint32_t vendorSize = ReadUInt32LE(good, vendorLength);
    PutUInt32LE(hugeCount, vendorLength + 4 + vendorSize, 0xFFFFFFFFu);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, hugeCount));
    EXPECT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Title, L"Evening Rain");
    EXPECT_FALSE(ogg.SaveTag(path));
    EXPECT_EQ(qvtest::ReadFileBytes(path), hugeCount);

    // Cut inside the identification header, or not Ogg at all: False, reset.
    for (const std::string& bytes : {good.substr(0, 40), std::string(100, 'x'), std::string()}) {
        ASSERT_TRUE(qvtest::WriteFileBytes(path, bytes));
        ogg.Title = L"stale";
        EXPECT_FALSE(ogg.ReadFromFile(path));
        EXPECT_EQ(ogg.Title, L"");
        EXPECT_EQ(ogg.SampleRate(), 0);
        EXPECT_FALSE(ogg.SaveTag(path));
        EXPECT_EQ(qvtest::ReadFileBytes(path), bytes);
    }

    // Only the header pages: no granule position, so the duration comes
    // from the nominal bit rate: size / 48 / 1 / 125 * 2. A rate that is not
    // set (stored as -2) gives no duration at all.
    const std::string headers = good.substr(0, layout.AfterSecondPage);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, headers));
    EXPECT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Samples(), 0u);
    EXPECT_DOUBLE_EQ(ogg.Duration(), static_cast<double>(headers.size()) / 48 / 1 / 125 * 2);
    EXPECT_EQ(ogg.HashStart(), 246);
    const std::string unset = qvtest::ReadFileBytes(qvtest::DataFile(L"ogg-nominal-unset.ogg"));
    ASSERT_TRUE(qvtest::WriteFileBytes(path, unset.substr(0, Layout(unset).AfterSecondPage)));
    EXPECT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Samples(), 0u);
    EXPECT_EQ(ogg.BitRateNominal(), 0);
    EXPECT_EQ(ogg.Duration(), 0.0);
    EXPECT_EQ(ogg.BitRate(), 0);
    EXPECT_FALSE(ogg.Valid());

    // No comment header (its mark damaged): True, no comments, and the
    // checksum offset is 12 (nothing was read as comments).
    std::string noComments = good;
    noComments[layout.SecondPage + 27 + layout.Lacing.size() + 1] = 'V';
    ASSERT_TRUE(qvtest::WriteFileBytes(path, noComments));
    EXPECT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Artist, L"");
    EXPECT_EQ(ogg.HashStart(), 12);
    EXPECT_EQ(ogg.SampleRate(), 44100);

    // Cut inside the comment packet: the comments are not read, the file is
    // not written.
    const std::string cut = good.substr(0, layout.SecondPage + 27 + layout.Lacing.size() + 40);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, cut));
    EXPECT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Title, L"");
    EXPECT_FALSE(ogg.SaveTag(path));
    EXPECT_EQ(qvtest::ReadFileBytes(path), cut);

    // A missing file is False, not an exception.
    EXPECT_FALSE(ogg.ReadFromFile(dir.File(L"absent.ogg")));
    EXPECT_FALSE(ogg.SaveTag(dir.File(L"absent.ogg")));
}

TEST(OggVorbisReader, TextWithoutEqualsAfterTheVendorIsDropped) {
    // Rebuild the oggenc file's comment packet with "junk" as a comment.
    std::string file = qvtest::ReadFileBytes(qvtest::DataFile(L"ogg-oggenc.ogg"));
    const PageLayout layout = Layout(file);
    ASSERT_EQ(layout.Lacing[0], 135);  // comment packet, then the setup header
    const size_t packet = layout.SecondPage + 27 + layout.Lacing.size();
    const size_t countAt = packet + 7 + 4 + ReadUInt32LE(file, packet + 7);
    // Replace the first comment ("title=Evening Rain", 18 bytes) by
    // "junk" padded with blanks, which are trimmed.
    ASSERT_EQ(file.substr(countAt + 8, 18), "title=Evening Rain");
    file.replace(countAt + 8, 18, "junk              ");
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"a.ogg"), file));
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(dir.File(L"a.ogg")));
    EXPECT_EQ(ogg.Title, L"");
    EXPECT_EQ(ogg.ExtraTag, L"");
    EXPECT_EQ(ogg.Vendor(), L"Xiph.Org libVorbis I 20200704 (Reducing Environment)");
    EXPECT_EQ(ogg.Artist, L"Quenvarel Demo");
}

// --- Writing -----------------------------------------------------------------

TEST(OggVorbisWriter, SavedFilePassesOgginfoAndKeepsTheAudioPages) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-oggenc.ogg");
    const std::string before = qvtest::ReadFileBytes(path);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ogg.Title = L"  Rain at Dusk \t";
    ogg.Lyrics = std::wstring(600, L'l');
    ogg.Track = 7;
    ogg.Date = L"2026";
    ogg.Genre = L"장르";
    ogg.ExtraTag = std::wstring(L"MOOD=calm\0no equals sign\0Tempo=slow", 35);
    ASSERT_TRUE(ogg.SaveTag(path));

    const std::string comments = CheckedComments(path);
    EXPECT_EQ(comments,
              "TITLE=Rain at Dusk\nARTIST=Quenvarel Demo\nALBUM=Demo Album\nTRACKNUMBER=7\nDATE=2026\n"
              "GENRE=장르\nLYRICS=" + std::string(600, 'l') + "\nMOOD=calm\nTempo=slow\n");
    const std::string after = qvtest::ReadFileBytes(path);
    const PageLayout oldLayout = Layout(before), newLayout = Layout(after);
    // Setup header and audio pages byte for byte; the setup header's lacing
    // values follow the comment packet's new ones.
    EXPECT_EQ(after.substr(newLayout.AfterSecondPage), before.substr(oldLayout.AfterSecondPage));
    EXPECT_EQ(after.substr(0, newLayout.SecondPage), before.substr(0, oldLayout.SecondPage));
    ASSERT_GE(newLayout.Lacing.size(), 4u);
    EXPECT_EQ(newLayout.Lacing[0], 255);
    EXPECT_EQ(newLayout.Lacing[1], 255);
    EXPECT_EQ(std::vector<uint8_t>(newLayout.Lacing.end() - (oldLayout.Lacing.size() - 1), newLayout.Lacing.end()),
              std::vector<uint8_t>(oldLayout.Lacing.begin() + 1, oldLayout.Lacing.end()));

    TOggVorbis again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.Title, L"Rain at Dusk");
    EXPECT_EQ(again.Track, 7);
    EXPECT_EQ(again.ExtraTag, std::wstring(L"MOOD=calm\0TEMPO=slow", 20));
    // Just after the last comment (before the framing byte), plus 12.
    size_t commentPacket = 0;
    for (uint8_t v : newLayout.Lacing) {
        commentPacket += v;
        if (v < 255) break;
    }
    EXPECT_EQ(again.HashStart(),
              static_cast<int64_t>(newLayout.SecondPage + 27 + newLayout.Lacing.size() + commentPacket - 1 + 12));
    EXPECT_FALSE(qvtest::FileExists(path + L"~"));
}

TEST(OggVorbisWriter, UnchangedSaveKeepsTheSizeAndWhatTheUserDidNotChange) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-comments.ogg");
    const std::string before = qvtest::ReadFileBytes(path);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ASSERT_TRUE(ogg.SaveTag(path));
    // Both TITLE values and "3/12" stay; PERFORMER, shown as the artist,
    // becomes ARTIST; DESCRIPTION beside COMMENT stays.
    EXPECT_EQ(CheckedComments(path),
              "TITLE=First\nTITLE=Second\nARTIST=Band B\nTRACKNUMBER=3/12\nCOMMENT=kept\nDESCRIPTION=also\n"
              "LYRICS=가사 한 줄\nMOOD=calm\nMOOD=happy\n");

    // With ARTIST present, PERFORMER is kept beside it; a changed track is
    // written as the number.
    const std::wstring both = dir.CopyFixture(L"ogg-oggenc.ogg", L"both.ogg");
    ASSERT_EQ(qvtest::RunHostCommand("vorbiscomment -a -t 'PERFORMER=Band B' -t 'TRACKNUMBER=3/12' '" +
                                     qvtest::HostPath(both) + "'"),
              0);
    ASSERT_TRUE(ogg.ReadFromFile(both));
    EXPECT_EQ(ogg.Artist, L"Quenvarel Demo");
    ogg.Track = 4;
    ogg.Title = L"Third";
    ASSERT_TRUE(ogg.SaveTag(both));
    EXPECT_EQ(CheckedComments(both),
              "TITLE=Third\nARTIST=Quenvarel Demo\nALBUM=Demo Album\nTRACKNUMBER=4\nPERFORMER=Band B\n");

    // The oggenc file saved unchanged keeps its size (its names were lower
    // case and are written upper case: same length).
    const std::wstring plain = dir.CopyFixture(L"ogg-oggenc.ogg");
    ASSERT_TRUE(ogg.ReadFromFile(plain));
    ASSERT_TRUE(ogg.SaveTag(plain));
    EXPECT_EQ(qvtest::ReadFileBytes(plain).size(), 5091u);
    CheckedComments(plain);
}

TEST(OggVorbisWriter, PacketOfExactly510BytesIsLacedAs255_255_0) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-oggenc.ogg");
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    // Packet: 7 + 4 + vendor (52) + 4 + three comments of the file
    // (4 + 18, 4 + 21, 4 + 16) + 4 + "LYRICS=" + text; with the framing
    // byte S = packet + 1.
    const size_t fixed = 7 + 4 + 52 + 4 + (4 + 18) + (4 + 21) + (4 + 16) + 4 + 7;
    ogg.Lyrics = std::wstring(509 - fixed, L'x');
    ASSERT_TRUE(ogg.SaveTag(path));
    const PageLayout layout = Layout(qvtest::ReadFileBytes(path));
    ASSERT_GE(layout.Lacing.size(), 3u);
    EXPECT_EQ(layout.Lacing[0], 255);
    EXPECT_EQ(layout.Lacing[1], 255);
    EXPECT_EQ(layout.Lacing[2], 0);
    CheckedComments(path);
    TOggVorbis again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.Lyrics, ogg.Lyrics);
}

TEST(OggVorbisWriter, RefusesWhatThePageModelCannotHoldAndLeavesTheFileUnchanged) {
    qvtest::TempDir dir;
    struct Case {
        const wchar_t* fixture;
        size_t lyrics;
    } cases[] = {
        {L"ogg-multipage-comment.ogg", 10},  // the comment packet continues past page 2
        {L"ogg-oggenc.ogg", 70000},          // more than 255 lacing values
    };
    for (const Case& c : cases) {
        const std::wstring path = dir.CopyFixture(c.fixture);
        const std::string before = qvtest::ReadFileBytes(path);
        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        ogg.Lyrics = std::wstring(c.lyrics, L'y');
        EXPECT_FALSE(ogg.SaveTag(path)) << c.fixture;
        EXPECT_EQ(qvtest::ReadFileBytes(path), before) << c.fixture;
        EXPECT_FALSE(qvtest::FileExists(path + L"~"));
    }
}

// Issue 35: a comment packet with one length too large (the fuzz shape; see
// tests/data/make_damaged_comment_fixtures.sh). The fields run over the
// comments behind the bad length into the zero bytes mutagen leaves in the
// packet, and no framing bit follows the last of them: libvorbis and ogginfo
// refuse the stream. The reader still reads what it can, keeps a text only
// up to a zero byte in it (so no comment is made from the lengths and texts
// a value swallowed), and the save is refused with the file unchanged.
TEST(OggVorbisWriter, CommentLengthsThatDoNotEndAtTheFramingBitAreNotSaved) {
    qvtest::TempDir dir;
    struct Case {
        const wchar_t* fixture;
        const wchar_t* title;  // what the reader gives
        std::wstring extra;
        const wchar_t* vendor;
    } cases[] = {
        // "MOOD=calm" 265 bytes long: its value would hold "calm\n\0\0\0mood=happy
        // \f\0\0\0title=Second..."; TITLE=First came before it.
        {L"ogg-comment-length-too-large.ogg", L"First", L"MOOD=calm",
         L"Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
        // The vendor length swallows the whole list; the count reads as 0.
        {L"ogg-vendor-length-too-large.ogg", L"", L"", L"Xiph.Org libVorbis I 20200704 (Reducing Environment)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qvtest::HostPath(c.fixture));
        const std::wstring path = dir.CopyFixture(c.fixture);
        const std::string before = qvtest::ReadFileBytes(path);
        std::string info;
        qvtest::RunHostCommand("ogginfo '" + qvtest::HostPath(path) + "'", &info);
        EXPECT_NE(info.find("Could not decode Vorbis header packet 1"), std::string::npos) << info;

        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        EXPECT_EQ(ogg.Title, c.title);
        EXPECT_EQ(ogg.ExtraTag, c.extra);
        EXPECT_EQ(ogg.Vendor(), c.vendor);
        EXPECT_TRUE(ogg.Valid());
        ogg.Title = L"Asked";
        EXPECT_FALSE(ogg.SaveTag(path));
        EXPECT_EQ(qvtest::ReadFileBytes(path), before);
        EXPECT_FALSE(qvtest::FileExists(path + L"~"));
        EXPECT_FALSE(ogg.ClearTag(path));
        EXPECT_EQ(qvtest::ReadFileBytes(path), before);
    }

    // The last comment's length 256 too large: its value ends in zero bytes,
    // which are trimmed, so nothing but the missing framing bit tells.
    std::string lastTooLarge = qvtest::ReadFileBytes(qvtest::DataFile(L"ogg-comments.ogg"));
    const PageLayout layout = Layout(lastTooLarge);
    const size_t packet = layout.SecondPage + 27 + layout.Lacing.size();
    size_t at = packet + 7 + 4 + ReadUInt32LE(lastTooLarge, packet + 7) + 4;
    for (int i = 0; i < 8; ++i) at += 4 + ReadUInt32LE(lastTooLarge, at);
    ASSERT_EQ(lastTooLarge.substr(at + 4, 7), "LYRICS=");
    PutUInt32LE(lastTooLarge, at, ReadUInt32LE(lastTooLarge, at) + 256);
    const std::wstring path = dir.File(L"last.ogg");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, lastTooLarge));
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Lyrics, L"가사 한 줄");
    EXPECT_EQ(ogg.Title, L"Second");
    ogg.Title = L"Asked";
    EXPECT_FALSE(ogg.SaveTag(path));
    EXPECT_EQ(qvtest::ReadFileBytes(path), lastTooLarge);
}

// A sound packet (libvorbis reads it) with a comment that holds a zero byte:
// "MOOD=calm", a zero byte, "title=Hidden". The extra text joins its entries
// with U+0000, so that value kept whole would come out of a save as a TITLE
// comment of its own, behind the saved one. The reader keeps the text up to
// the zero byte, as vorbiscomment shows it, and the file is not saved; nor is
// a field of the object that holds U+0000 (it would not read back).
TEST(OggVorbisWriter, ACommentHoldingAZeroByteIsNotSplitIntoComments) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-comment-zero-byte.ogg");
    const std::string before = qvtest::ReadFileBytes(path);
    EXPECT_EQ(CheckedComments(path),
              "TITLE=First\nPERFORMER=Band B\nTRACKNUMBER=3/12\nMOOD=calm\nmood=happy\ntitle=Second\n"
              "COMMENT=kept\nDESCRIPTION=also\nLYRICS=가사 한 줄\n");
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Title, L"Second");
    EXPECT_EQ(ogg.ExtraTag, std::wstring(L"MOOD=calm\0MOOD=happy", 20));
    ogg.Title = L"Asked";
    EXPECT_FALSE(ogg.SaveTag(path));
    EXPECT_EQ(qvtest::ReadFileBytes(path), before);
    EXPECT_FALSE(qvtest::FileExists(path + L"~"));

    const std::wstring plain = dir.CopyFixture(L"ogg-oggenc.ogg");
    const std::string plainBefore = qvtest::ReadFileBytes(plain);
    ASSERT_TRUE(ogg.ReadFromFile(plain));
    ogg.Title = std::wstring(L"Asked\0TITLE=Hidden", 18);
    EXPECT_FALSE(ogg.SaveTag(plain));
    EXPECT_EQ(qvtest::ReadFileBytes(plain), plainBefore);
    // Entries of the extra text are what U+0000 separates: each is a comment.
    ogg.Title = L"Asked";
    ogg.ExtraTag = std::wstring(L"MOOD=calm\0TEMPO=slow", 20);
    ASSERT_TRUE(ogg.SaveTag(plain));
    TOggVorbis again;
    ASSERT_TRUE(again.ReadFromFile(plain));
    EXPECT_EQ(again.Title, L"Asked");
    EXPECT_EQ(again.ExtraTag, std::wstring(L"MOOD=calm\0TEMPO=slow", 20));
}

TEST(OggVorbisWriter, LockedFileFailsCleanlyAndReadOnlyFileIsSavedStayingReadOnly) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-oggenc.ogg");
    const std::string before = qvtest::ReadFileBytes(path);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ogg.Title = L"Locked";
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        TFileStream lock(path, fmOpenRead | fmShareDenyWrite);
        EXPECT_FALSE(ogg.SaveTag(path));
    }
    EXPECT_EQ(qvtest::ReadFileBytes(path), before);
    EXPECT_FALSE(qvtest::FileExists(path + L"~"));
    // The failed save put the read-only attribute back.
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));

    // Saved, and the song stays read-only.
    EXPECT_TRUE(ogg.SaveTag(path));
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(CheckedComments(path).find("TITLE=Locked"), std::string::npos);
}

TEST(OggVorbisWriter, ClearTagKeepsTheVendor) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"ogg-ffmpeg.ogg");
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ASSERT_TRUE(ogg.ClearTag(path));
    EXPECT_EQ(CheckedComments(path), "");
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Vendor(), L"ffmpeg");
    EXPECT_EQ(ogg.Title, L"");
}

TEST(OggCrc, MatchesTheChecksumsOfRealPages) {
    const std::string file = qvtest::ReadFileBytes(qvtest::DataFile(L"ogg-ffmpeg.ogg"));
    size_t pos = 0;
    int pages = 0;
    while (pos + 27 <= file.size() && file.compare(pos, 4, "OggS") == 0) {
        const uint8_t n = static_cast<uint8_t>(file[pos + 26]);
        size_t body = 0;
        for (size_t i = 0; i < n; ++i) body += static_cast<uint8_t>(file[pos + 27 + i]);
        std::string page = file.substr(pos, 27 + n + body);
        const uint32_t stored = ReadUInt32LE(page, 22);
        PutUInt32LE(page, 22, 0);
        EXPECT_EQ(OggCrc(page), stored) << "page " << pages;
        pos += page.size();
        ++pages;
    }
    EXPECT_GE(pages, 3);
}

TEST(OggVorbisReader, ChecksumOffsetAgreesWithAStraightReadWrittenApart) {
    // tests/support/ogg_hash_start.py reads the comment fields straight from
    // the file, page headers and all, as the checksum offset is defined.
    for (const wchar_t* name : {L"ogg-oggenc.ogg", L"ogg-ffmpeg.ogg", L"ogg-id3v2-prefix.ogg",
                                L"ogg-multipage-comment.ogg", L"ogg-comments.ogg", L"ogg-nominal-unset.ogg",
                                // Damaged comment lengths: the offset is still where the lengths lead.
                                L"ogg-comment-length-too-large.ogg", L"ogg-vendor-length-too-large.ogg",
                                L"ogg-comment-zero-byte.ogg"}) {
        SCOPED_TRACE(qvtest::HostPath(name));
        std::string out;
        ASSERT_EQ(qvtest::RunHostCommand("python3 '" + qvtest::HostPath(qvtest::SourceDir()) +
                                             "/tests/support/ogg_hash_start.py' '" +
                                             qvtest::HostPath(qvtest::DataFile(name)) + "'",
                                         &out),
                  0)
            << out;
        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(qvtest::DataFile(name)));
        EXPECT_EQ(ogg.HashStart(), std::stoll(out));
    }
}
