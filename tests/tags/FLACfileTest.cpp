/*
 * Tests the FLAC tag reader and writer against byte layouts the test builds itself and against
 * fixture files. The helpers walk and render metadata blocks independently of the unit. That gives
 * every test a second view of the file to compare with the object. Synthetic files reuse the
 * STREAMINFO body and audio frames of one real fixture, so flac and metaflac can verify the
 * result. Each test reads a file into a TFLACfile, changes fields or pictures, saves, and then
 * checks three things: the bytes on disk, what the reference tools report, and that the object's
 * block table follows the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/ByteOrder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/FLACfile.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// A block as the test sees it, independent of the unit.
struct Block {
    // Only the low seven bits of the header byte; the last-block flag is kept separately in
    // Walk::Last.
    uint8_t Type;
    // Block payload without its 4-byte header.
    std::string Body;
};

// Result of walking the metadata chain. Blocks and Last have the same length and share one index.
struct Walk {
    size_t Start = 0;  // first block header
    std::vector<Block> Blocks;
    // The header's last-block flag for each block. A well-formed chain has it set on the final
    // entry only.
    std::vector<bool> Last;
    // Offset just past the block that carried the last-block flag; everything from here on is
    // audio frames.
    size_t AudioStart = 0;
};

// Walks 4-byte headers (flag bit, 7-bit type, 24-bit big-endian length) from start, which defaults
// to just past "fLaC". It stops only at a header whose last-block flag is set.
Walk WalkBlocks(const std::string& file, size_t start = 4) {
    Walk w;
    w.Start = start;
    size_t p = start;
    for (;;) {
        // at() throws std::out_of_range if the chain runs past the end of the file without a
        // last-block flag.
        const uint8_t h = static_cast<uint8_t>(file.at(p));
        const uint32_t length = ReadUInt24BE(file, p + 1);
        // substr clips the body at the end of the file, but the offset still advances by the
        // declared length.
        w.Blocks.push_back({static_cast<uint8_t>(h & 0x7F), file.substr(p + 4, length)});
        w.Last.push_back((h & 0x80) != 0);
        p += 4 + length;
        // The flag is tested after the block is recorded, so the last block is part of the walk.
        if (h & 0x80) break;
    }
    w.AudioStart = p;
    return w;
}

// Inverse of WalkBlocks: writes each block with its header and sets the last-block flag on the
// final block only. An empty list gives an empty string.
std::string Render(const std::vector<Block>& blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // For three blocks, indexes 0 and 1 get the bare type and index 2 gets Type | 0x80.
        out.push_back(static_cast<char>(blocks[i].Type | (i + 1 == blocks.size() ? 0x80 : 0)));
        AppendUInt24BE(out, static_cast<uint32_t>(blocks[i].Body.size()));
        out += blocks[i].Body;
    }
    return out;
}

// Vorbis comment body as FLAC stores it: 32-bit little-endian lengths, with a vendor string, then
// a count, then length-prefixed "NAME=value" entries, and no framing byte.
std::string CommentBody(const std::string& vendor, const std::vector<std::string>& comments) {
    std::string b;
    AppendUInt32LE(b, static_cast<uint32_t>(vendor.size()));
    b += vendor;
    AppendUInt32LE(b, static_cast<uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        AppendUInt32LE(b, static_cast<uint32_t>(c.size()));
        b += c;
    }
    return b;
}

// The stream info and audio frames of a real file with metadata blocks of
// the test's choosing: the result decodes with flac -t.
struct RealStream {
    std::string StreamInfo;
    std::string Audio;
};

// Takes the first block's body from the no-padding fixture as STREAMINFO. The audio is everything
// after the last metadata block.
RealStream ShortStream() {
    const std::string file = qvtest::ReadFileBytes(qvtest::DataFile(L"flac-nopadding.flac"));
    const Walk w = WalkBlocks(file);
    // Assumes the fixture's first block is STREAMINFO, as the format requires.
    return {w.Blocks[0].Body, file.substr(w.AudioStart)};
}

// Builds "fLaC", STREAMINFO and the given blocks, then the real audio. An optional prefix, such as
// an ID3v2 tag, goes in front of the marker.
std::string FlacFile(std::vector<Block> after, const std::string& prefix = std::string()) {
    const RealStream s = ShortStream();
    // after is a by-value copy, so inserting STREAMINFO here leaves the caller's list alone.
    after.insert(after.begin(), Block{FlacStreamInfo, s.StreamInfo});
    return prefix + "fLaC" + Render(after) + s.Audio;
}

// sizeWithHeader counts the 4-byte header, so Padding(100) has a 96-byte body. It needs a value of
// at least 4.
Block Padding(size_t sizeWithHeader) { return {FlacPadding, std::string(sizeWithHeader - 4, '\0')}; }
Block Comments(const std::vector<std::string>& comments) {
    return {FlacVorbisComment, CommentBody("test vendor", comments)};
}

// flac decodes the file without error (frames and MD5) and metaflac lists it.
void ExpectSoundFlac(const std::wstring& path) {
    std::string out;
    // flac -t decodes every frame and checks the MD5 in STREAMINFO. Its output is attached to the
    // failure message.
    EXPECT_EQ(qvtest::RunHostCommand("flac -t -s '" + qvtest::HostPath(path) + "'", &out), 0) << out;
    EXPECT_EQ(qvtest::RunHostCommand("metaflac --list '" + qvtest::HostPath(path) + "' >/dev/null", &out), 0)
        << out;
}

// Only the exit status counts; both output streams are discarded.
bool MetaflacReads(const std::wstring& path) {
    return qvtest::RunHostCommand("metaflac --list '" + qvtest::HostPath(path) + "' >/dev/null 2>&1") == 0;
}

std::string ExportedTags(const std::wstring& path) {
    std::string out;
    EXPECT_EQ(qvtest::RunHostCommand("metaflac --export-tags-to=- '" + qvtest::HostPath(path) + "'", &out), 0);
    return out;
}

// The exit status is ignored. The returned text keeps metaflac's trailing newline, which the tests
// compare against.
std::string Vendor(const std::wstring& path) {
    std::string out;
    qvtest::RunHostCommand("metaflac --show-vendor-tag '" + qvtest::HostPath(path) + "'", &out);
    return out;
}

class FlacTest : public ::testing::Test {
protected:
    // Writes the bytes into the test's temporary directory and returns the path even when the
    // write failed; the EXPECT reports that failure.
    std::wstring Write(const std::string& bytes, const std::wstring& name = L"t.flac") {
        const std::wstring path = FDir.File(name);
        EXPECT_TRUE(qvtest::WriteFileBytes(path, bytes));
        return path;
    }
    // One temporary directory per test. The same name overwrites an earlier file in it.
    qvtest::TempDir FDir;
};

} // namespace

// Pins the reader to the values metaflac reports for the picture fixture, including each block's
// offset and size.
TEST_F(FlacTest, PictureFixtureAgreesWithMetaflac) {
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(qvtest::DataFile(L"flac-picture.flac")));
    EXPECT_TRUE(flac.Valid());
    EXPECT_EQ(flac.SampleRate(), 22050);
    EXPECT_EQ(flac.Channels(), 1);
    EXPECT_EQ(flac.BitsPerSample(), 16);
    EXPECT_EQ(flac.Samples(), 44100);
    EXPECT_DOUBLE_EQ(flac.Duration(), 2.0);
    EXPECT_EQ(flac.FileSize(), 22075);
    EXPECT_EQ(flac.Vendor(), L"reference libFLAC 1.4.2 20221022");
    EXPECT_EQ(flac.Artist, L"Quenvarel Demo");
    EXPECT_EQ(flac.Title, L"River Song");
    EXPECT_EQ(flac.Album, L"Demo Album");
    const TFLAC_MD5 md5 = {0x42, 0x96, 0x3f, 0x32, 0x90, 0x14, 0x9a, 0x96,
                           0x0d, 0x51, 0x9a, 0xa3, 0x20, 0xc7, 0xa2, 0x17};
    EXPECT_EQ(flac.MD5Signature(), md5);
    // Blocks: STREAMINFO, SEEKTABLE, VORBIS_COMMENT, PICTURE, PADDING.
    const int64_t positions[] = {4, 42, 64, 173, 447};
    // The sizes include the 4-byte header, so each position is the previous one plus its size:
    // 4+38=42, 42+22=64, 64+109=173, 173+274=447. The padding ends at 447+4100=4547.
    const uint32_t sizes[] = {38, 22, 109, 274, 4100};
    ASSERT_EQ(flac.NumBlocks(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(flac.BlockTable()[i].BlockPos, positions[i]);
        EXPECT_EQ(flac.BlockTable()[i].BlockSize, sizes[i]);
    }
    // Bit rate is audio bytes over duration in kbit/s: (22075-4547)/2/125 = 70.112, rounded to 70.
    EXPECT_EQ(flac.BitRate(), static_cast<uint16_t>(std::nearbyint((22075 - 4547) / 2.0 / 125)));

    ASSERT_EQ(flac.NumPictures(), 1u);
    uint32_t type = 0;
    std::string mime;
    std::wstring description;
    TPictureInfo info;
    TMemoryStream data(std::string(300, 'z'));  // longer content is not truncated
    // The stream starts with 300 bytes. GetPicture writes the picture over its start instead of
    // replacing the content.
    ASSERT_TRUE(flac.GetPicture(0, type, mime, description, info, data));
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(mime, "image/jpeg");
    EXPECT_EQ(description, L"Cover");
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.Height, 16u);
    EXPECT_EQ(info.BitsPerPixel, 24u);
    const std::string jpeg = qvtest::ReadFileBytes(qvtest::DataFile(L"cover-16x16.jpg"));
    EXPECT_EQ(data.Data().substr(0, jpeg.size()), jpeg);
    // The image is shorter than 300 bytes, so the 'z' tail survives and the size stays 300.
    EXPECT_EQ(data.Size(), 300);
    // Only one picture exists, so index 1 is out of range and returns false.
    EXPECT_FALSE(flac.GetPicture(1, type, mime, description, info, data));
    // "*" matches any description. The MIME type is compared case-sensitively, and no match gives
    // -1.
    EXPECT_EQ(flac.GetPictureNo(3, "image/jpeg", L"*"), 0);
    EXPECT_EQ(flac.GetPictureNo(3, "image/JPEG", L"*"), -1);
    EXPECT_EQ(flac.GetPictureNo(3, "image/jpeg", L"Back"), -1);
}

TEST_F(FlacTest, CommentMapping) {
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(qvtest::DataFile(L"flac-comments.flac")));
    // The fixture holds TITLE=First and TITLE=Second; the later value is the one mapped to Title.
    EXPECT_EQ(flac.Title, L"Second");
    EXPECT_EQ(flac.Track, L"3/12");
    EXPECT_EQ(flac.Album, L"앨범");
    // Unmapped comments go into ExtraTag joined by U+0000, case kept. MOOD and mood stay two
    // entries.
    EXPECT_EQ(flac.ExtraTag, std::wstring(L"MOOD=calm\0mood=happy", 20));

    // A comment without "=" after the vendor is ignored.
    const std::wstring path = Write(FlacFile({{FlacVorbisComment, CommentBody("v", {"junk", "GENRE=Folk"})}}));
    // The same object is reused. The reread replaces every field from the earlier file; Vendor and
    // ExtraTag show nothing carried over.
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.Vendor(), L"v");
    EXPECT_EQ(flac.Genre, L"Folk");
    EXPECT_EQ(flac.ExtraTag, L"");
}

TEST_F(FlacTest, StreamInfoAndPrefixArithmetic) {
    // Sample rate, channels, bits from bytes 10..13; a 36-bit sample count.
    RealStream s = ShortStream();
    std::string info = s.StreamInfo;
    const char fields[] = {'\x0A', '\xC4', '\x42', '\xF5', '\x00', '\x00', '\x00', '\x10'};
    // Overwrites 8 bytes starting at body offset 10 with the test's field bytes; the rest of the
    // real STREAMINFO stays.
    info.replace(10, 8, fields, 8);
    const std::string file = "fLaC" + Render({{FlacStreamInfo, info}}) + s.Audio;
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(Write(file)));
    EXPECT_EQ(flac.SampleRate(), 44100);
    EXPECT_EQ(flac.Channels(), 2);
    EXPECT_EQ(flac.BitsPerSample(), 16);
    // The expected count needs more than 32 bits, so the reader must keep the top bits of the
    // 36-bit field.
    EXPECT_EQ(flac.Samples(), 0x500000010ll);

    // An ID3v2 tag of size field 0,0,2,0: "fLaC" at 266; with a footer at 276.
    const std::string id3 = std::string("ID3\x03\x00", 5);
    // ID3v2 sizes are synchsafe, 7 bits per byte: 0,0,2,0 gives 2*128 = 256 bytes after the
    // 10-byte header, so "fLaC" is at 266. The footer flag 0x10 adds 10 more, giving 276.
    const std::string sizeField("\x00\x00\x02\x00", 4);
    struct Case {
        char flags;
        size_t marker;
    } cases[] = {{'\x00', 266}, {'\x10', 276}};
    // Each case checks that the reader skips the tag, footer included, and finds the first block
    // right after "fLaC".
    for (const Case& c : cases) {
        // The prefix is 10 header bytes plus marker-10 zeros, so "fLaC" starts exactly at marker.
        const std::string prefix = id3 + c.flags + sizeField + std::string(c.marker - 10, '\0');
        ASSERT_TRUE(flac.ReadFromFile(Write(FlacFile({}, prefix))));
        // The first block header follows the 4-byte marker.
        EXPECT_EQ(flac.BlockTable()[0].BlockPos, static_cast<int64_t>(c.marker + 4));
    }
    // A size beyond the file fails.
    EXPECT_FALSE(flac.ReadFromFile(Write(id3 + '\0' + std::string("\x7F\x7F\x7F\x7F", 4) + "fLaC")));
}

// Each damaged file must make ReadFromFile fail, clear the object, and refuse both save calls
// without touching the file. An absent file fails too.
TEST_F(FlacTest, DamagedFilesGiveFalseAndStayUnchanged) {
    const std::string good = FlacFile({Comments({"TITLE=x"}), Padding(100)});
    const Walk w = WalkBlocks(good);
    std::string hugeComment = good;  // vendor length of almost 4 GB
    // Offset 4+38+4 is "fLaC", the whole STREAMINFO block, then the comment header. That is where
    // the body's vendor length starts.
    PutUInt32LE(hugeComment, 4 + 38 + 4, 0xFFFFFFF0u);
    std::string blockBeyond = good;  // the padding's length runs past the file
    // Skips the comment block to the padding header; +1 is the high byte of its 24-bit length,
    // which becomes far larger than the file.
    blockBeyond[4 + 38 + w.Blocks[1].Body.size() + 4 + 1] = '\x7F';
    std::string picture;  // data length beyond the picture block
    // Picture body fields in order: type 3, empty MIME, empty description, four 32-bit image
    // fields, then the data length.
    AppendUInt32BE(picture, 3);
    AppendUInt32BE(picture, 0);
    AppendUInt32BE(picture, 0);
    for (int i = 0; i < 4; ++i) AppendUInt32BE(picture, 1);
    // A data length of 0x7FFFFFFF with only "abc" behind it.
    AppendUInt32BE(picture, 0x7FFFFFFF);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"vendor length 4 GB", hugeComment},
        {"block beyond the file", blockBeyond},
        {"picture data beyond its block", FlacFile({{FlacPicture, picture + "abc"}})},
        {"truncated in the metadata", good.substr(0, 60)},
        {"no last-block flag before the end", good.substr(0, w.AudioStart - 50)},
        {"not FLAC", std::string(100, 'f')},
        {"empty", std::string()},
    };
    // A fresh object per case, so any state left over would come from the failed read itself.
    for (const Case& c : cases) {
        const std::wstring path = Write(c.bytes);
        TFLACfile flac;
        // A field set before the read must be cleared by the failed read, not kept.
        flac.Title = L"stale";
        EXPECT_FALSE(flac.ReadFromFile(path)) << c.name;
        EXPECT_EQ(flac.Title, L"") << c.name;
        EXPECT_FALSE(flac.Valid()) << c.name;
        EXPECT_EQ(flac.FileName(), L"") << c.name;
        // With no file loaded, SaveTag() has no target and fails. SaveTag(path) below names one
        // and must still fail on these bytes.
        EXPECT_FALSE(flac.SaveTag()) << c.name;
        flac.Title = L"new";
        EXPECT_FALSE(flac.SaveTag(path)) << c.name;
        // Neither save may write anything to the damaged file.
        EXPECT_EQ(qvtest::ReadFileBytes(path), c.bytes) << c.name;
    }
    TFLACfile flac;
    EXPECT_FALSE(flac.ReadFromFile(FDir.File(L"absent.flac")));
}

// --- Saving the tag -------------------------------------------------------------

TEST_F(FlacTest, SaveTagPathsKeepTheAudioAndPassFlac) {
    // Every saved file must end with exactly these frames.
    const std::string audio = ShortStream().Audio;
    // In the cases, sizes include the header and 0 means not checked. Growing by 3 fits a 9-byte
    // padding, leaving 6, but the 8-byte padding forces a rewrite that keeps it at 8. A shrink of
    // 10 becomes a new 10-byte PADDING, while a shrink of 3 cannot hold a header. An emptied tag
    // turns the comment block into padding: 100+4+(4+11+4+4+9) = 136 bytes.
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::wstring newTitle;
        bool sameSize;             // changed in place
        std::vector<uint8_t> types;  // block types after the save
        std::vector<size_t> sizes;   // their sizes, header included (0: not checked)
    } cases[] = {
        // TITLE=abc -> TITLE=abcdef: 3 bytes longer, padding 1,000 -> 997.
        {"grow into padding", {Comments({"TITLE=abc"}), Padding(1000)}, L"abcdef", true,
         {0, 4, 1}, {38, 0, 997}},
        {"grow by 3 with 9-byte padding", {Comments({"TITLE=abc"}), Padding(9)}, L"abcdef", true,
         {0, 4, 1}, {38, 0, 6}},
        {"grow by 3 with 8-byte padding", {Comments({"TITLE=abc"}), Padding(8)}, L"abcdef", false,
         {0, 4, 1}, {38, 0, 8}},
        // Shrinking by 10 with SEEKTABLE last: a 10-byte PADDING block.
        {"shrink with seek table last", {Comments({"TITLE=0123456789abc"}), {FlacSeekTable, std::string(18, '\0')}},
         L"abc", true, {0, 4, 3, 1}, {38, 0, 22, 10}},
        {"shrink by 3 without padding", {Comments({"TITLE=abcdef"}), {FlacSeekTable, std::string(18, '\0')}},
         L"abc", false, {0, 4, 3}, {38, 0, 22}},
        {"new comments into padding", {Padding(200)}, L"abc", true, {0, 4, 1}, {38, 0, 0}},
        {"new comments, padding of 5 bytes", {Padding(5)}, L"abc", false, {0, 4, 1}, {38, 0, 5}},
        {"new comments, stream info alone", {}, L"abc", false, {0, 4}, {38, 0}},
        {"empty tag removes the comments", {Comments({"TITLE=abc"}), Padding(100)}, L"", true, {0, 1},
         {38, 100 + 4 + (4 + 11 + 4 + 4 + 9)}},
        {"empty tag, comments last", {Padding(100), Comments({"TITLE=abc"})}, L"", true, {0, 1, 1}, {38, 100, 0}},
    };
    // Each case reads the built file, changes only Title, saves to the loaded path, and checks
    // size, block order, audio and tool output.
    for (const Case& c : cases) {
        const std::string before = FlacFile(c.blocks);
        const std::wstring path = Write(before);
        TFLACfile flac;
        ASSERT_TRUE(flac.ReadFromFile(path)) << c.name;
        flac.Title = c.newTitle;
        ASSERT_TRUE(flac.SaveTag()) << c.name;
        const std::string after = qvtest::ReadFileBytes(path);
        // sameSize separates an in-place change from a rewrite of the whole file.
        EXPECT_EQ(after.size() == before.size(), c.sameSize) << c.name;
        const Walk w = WalkBlocks(after);
        // Audio bytes must survive both paths unchanged.
        EXPECT_EQ(after.substr(w.AudioStart), audio) << c.name;
        ASSERT_EQ(w.Blocks.size(), c.types.size()) << c.name;
        for (size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(w.Blocks[i].Type, c.types[i]) << c.name << " block " << i;
            // Size 0 skips the check, used where the comment body size depends on the writer's
            // output.
            if (c.sizes[i]) {
                EXPECT_EQ(w.Blocks[i].Body.size() + 4, c.sizes[i]) << c.name << " block " << i;
            }
        }
        ExpectSoundFlac(path);
        // The builder writes no other comments, so an empty Title leaves metaflac nothing to
        // export.
        EXPECT_EQ(ExportedTags(path), c.newTitle.empty() ? "" : "TITLE=" + WideToUtf8(c.newTitle) + "\n") << c.name;
        // The object follows the file.
        EXPECT_EQ(flac.NumBlocks(), c.types.size()) << c.name;
        // FileSize must be updated after a rewrite changes the length.
        EXPECT_EQ(flac.FileSize(), static_cast<int64_t>(after.size())) << c.name;
        // A rewrite must not leave its "~" temporary file behind.
        EXPECT_FALSE(qvtest::FileExists(path + L"~")) << c.name;
    }
}

// Other readers step over a block by its own layout; only at the last one
// they stop without looking. A block whose layout does not fill its length
// (the fixture's seek table: 55 points and 6 bytes more, 996 bytes) reads for
// them only while it is last. A save keeps every such block where it stood,
// with its length, puts the room it frees in front of it, and refuses what it
// cannot place so: the reference tools read the file after a save exactly
// when they read it before.
TEST_F(FlacTest, BlocksOtherReadersCannotStepOverStayWhereTheyStood) {
    // The fixture's seek table is 55 points of 18 bytes each (990), plus the 6 extra bytes.
    const std::string fixture = qvtest::ReadFileBytes(qvtest::DataFile(L"flac-odd-seektable-last.flac"));
    const Block seekTable = WalkBlocks(fixture).Blocks.back();
    // Guards the assumption that the last block of the fixture is the odd seek table.
    ASSERT_EQ(seekTable.Body.size(), 996u);
    std::string pictureBody;  // a picture of 3 data bytes, then 2 bytes its fields do not cover
    // Type 3, empty MIME and description, 1x1 at 24 bits, 0 colours, then a data length of 3.
    for (uint32_t field : {3u, 0u, 0u, 1u, 1u, 24u, 0u, 3u}) AppendUInt32BE(pictureBody, field);
    // "xy" is the 2-byte tail the picture fields do not account for.
    const Block picture{FlacPicture, pictureBody + "abc" + "xy"};
    const RealStream s = ShortStream();
    // STREAMINFO with 6 extra bytes is odd the same way. Built alone, it is also the last block.
    const Block streamInfo{FlacStreamInfo, s.StreamInfo + std::string(6, '\0')};
    const std::string cover = qvtest::ReadFileBytes(qvtest::DataFile(L"cover-16x16.jpg"));
    // The picture case leaves the comments untouched, so metaflac must still export the fixture's
    // own tags.
    const std::string fixtureTags = "TITLE=Seek table last\nARTIST=Quenvarel Demo\n";

    struct Case {
        const char* name;
        std::string bytes;
        Block odd;
        std::wstring title;  // the new title, the artist emptied; unless a picture is added
        bool addPicture;
        bool saved;
        const char* tags;  // metaflac's tags after the save; nullptr: it reads the file neither before nor after
    } cases[] = {
        {"seek table last, comments shrink", fixture, seekTable, L"Short", false, true, "TITLE=Short\n"},
        {"seek table last, comments grow", fixture, seekTable, L"A title longer than all the comments were",
         false, true, "TITLE=A title longer than all the comments were\n"},
        {"seek table last, comments removed", fixture, seekTable, L"", false, true, ""},
        {"seek table last, picture added", fixture, seekTable, L"", true, true, fixtureTags.c_str()},
        {"seek table before padding", FlacFile({seekTable, Comments({"TITLE=abcdef"}), Padding(100)}), seekTable,
         L"abc", false, true, nullptr},
        {"seek table before the comments", FlacFile({seekTable, Comments({"TITLE=0123456789abc"})}), seekTable,
         L"abc", false, true, nullptr},
        {"picture last", FlacFile({Comments({"TITLE=0123456789abc"}), picture}), picture, L"abc", false, true,
         "TITLE=abc\n"},
        // The comments could only go behind the stream info.
        {"stream info alone", "fLaC" + Render({streamInfo}) + s.Audio, streamInfo, L"abc", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = Write(c.bytes);
        const Walk before = WalkBlocks(c.bytes);
        // Whether the odd block was last before the save; the block is matched by its body bytes.
        const bool oddLast = before.Blocks.back().Body == c.odd.Body;
        // The tags field states whether the reference tools read the file; this confirms it before
        // any save.
        ASSERT_EQ(MetaflacReads(path), c.tags != nullptr);
        TFLACfile flac;
        ASSERT_TRUE(flac.ReadFromFile(path));
        bool saved = false;
        // The picture case changes no text fields, so only the picture path is exercised.
        if (c.addPicture) {
            TMemoryStream data(cover);
            saved = flac.SavePicture(3, "image/jpeg", L"", TPictureInfo{16, 16, 24, 0}, data);
        } else {
            flac.Title = c.title;
            flac.Artist = L"";
            saved = flac.SaveTag();
        }
        // The stream-info case must be refused, because placing comments behind it would take away
        // its last position.
        ASSERT_EQ(saved, c.saved);
        const std::string after = qvtest::ReadFileBytes(path);
        EXPECT_FALSE(qvtest::FileExists(path + L"~"));
        // A refused save must leave the file byte for byte as it was.
        if (!c.saved) {
            EXPECT_EQ(after, c.bytes);
            continue;
        }
        const Walk w = WalkBlocks(after);
        // The audio after the save must equal the audio before, compared from each walk's own
        // start.
        EXPECT_EQ(after.substr(w.AudioStart), c.bytes.substr(before.AudioStart));
        // Finds the odd block in the new chain by type and body, so its length and content must be
        // kept whole.
        const auto odd = std::find_if(w.Blocks.begin(), w.Blocks.end(),
                                      [&](const Block& b) { return b.Type == c.odd.Type && b.Body == c.odd.Body; });
        ASSERT_NE(odd, w.Blocks.end());
        // The odd block must stay last exactly when it was last before.
        EXPECT_EQ(odd + 1 == w.Blocks.end(), oddLast);
        EXPECT_EQ(MetaflacReads(path), c.tags != nullptr);
        if (c.tags) {
            ExpectSoundFlac(path);
            EXPECT_EQ(ExportedTags(path), c.tags);
        }
    }
}

// A save with no field changed must reproduce the comments as they were, with the same size, both
// TITLE values and the vendor.
TEST_F(FlacTest, SavingKeepsVendorRepeatedNamesAndExtras) {
    const std::wstring path = FDir.CopyFixture(L"flac-comments.flac");
    const std::string before = qvtest::ReadFileBytes(path);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    ASSERT_TRUE(flac.SaveTag());
    // Unchanged content fits the same block, so nothing grows or moves.
    EXPECT_EQ(qvtest::ReadFileBytes(path).size(), before.size());
    // Writing order seen here: mapped fields first, then the ExtraTag entries as stored.
    EXPECT_EQ(ExportedTags(path),
              "TITLE=First\nTITLE=Second\nALBUM=앨범\nTRACKNUMBER=3/12\nMOOD=calm\nmood=happy\n");
    EXPECT_EQ(Vendor(path), "reference libFLAC 1.4.2 20221022\n");
    ExpectSoundFlac(path);

    // Surrounding spaces are trimmed, so the file gets TITLE=Third.
    flac.Title = L"  Third ";
    flac.Artist = L"가수";
    // The second ExtraTag entry has no "=", so the save drops it and only MOOD=calm reaches the
    // file.
    flac.ExtraTag = std::wstring(L"MOOD=calm\0no equals", 19);
    ASSERT_TRUE(flac.SaveTag());
    EXPECT_EQ(ExportedTags(path), "TITLE=Third\nARTIST=가수\nALBUM=앨범\nTRACKNUMBER=3/12\nMOOD=calm\n");
    EXPECT_EQ(Vendor(path), "reference libFLAC 1.4.2 20221022\n");
    ExpectSoundFlac(path);
}

// Issue 35: two VORBIS_COMMENT blocks (the format allows one). The reader
// takes the comments of both, a later value of a name over an earlier one; a
// save writes every field into the first block and removes the other, so the
// file reads back with the fields saved, for us and for metaflac (which
// reads the first block only).
namespace {
// Counts VORBIS_COMMENT blocks by walking the chain; the function throws on a malformed file.
int CommentBlocks(const std::string& file) {
    int count = 0;
    for (const Block& b : WalkBlocks(file).Blocks) count += b.Type == FlacVorbisComment;
    return count;
}
} // namespace

// Covers the merge on save, the file size staying the same, and the reread, first with the fixture
// and then with comments split over two blocks.
TEST_F(FlacTest, TwoCommentBlocksAreMergedIntoOneBySave) {
    // The fixture: an empty comment block, then one with TITLE and ARTIST; no
    // padding.
    const std::wstring path = FDir.CopyFixture(L"flac-two-comment-blocks.flac");
    const std::string before = qvtest::ReadFileBytes(path);
    // Guards the fixture's shape before the merge is tested.
    ASSERT_EQ(CommentBlocks(before), 2);
    EXPECT_EQ(ExportedTags(path), "");  // metaflac reads the first block
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.Title, L"Short");
    EXPECT_EQ(flac.Artist, L"Quenvarel Demo");
    flac.Title = L"Asked";
    ASSERT_TRUE(flac.SaveTag());
    const std::string after = qvtest::ReadFileBytes(path);
    EXPECT_EQ(CommentBlocks(after), 1);
    // No padding exists, so the growth must fit in the room the removed block frees.
    EXPECT_EQ(after.size(), before.size());  // the removed block's room holds the growth
    EXPECT_EQ(after.substr(WalkBlocks(after).AudioStart), before.substr(WalkBlocks(before).AudioStart));
    ExpectSoundFlac(path);
    EXPECT_EQ(ExportedTags(path), "TITLE=Asked\nARTIST=Quenvarel Demo\n");
    EXPECT_EQ(Vendor(path), "reference libFLAC 1.4.2 20221022\n");
    TFLACfile again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.Title, L"Asked");
    EXPECT_EQ(again.Artist, L"Quenvarel Demo");
    // The object's block table after the save must match a fresh read of the file.
    EXPECT_EQ(flac.NumBlocks(), again.NumBlocks());  // the object follows the file

    // Comments in both blocks, padding behind: every comment is kept, in
    // place; a picture behind the blocks keeps its data.
    std::string pictureBody;
    // Same picture layout as before: three data bytes and nothing beyond them.
    for (uint32_t field : {3u, 0u, 0u, 1u, 1u, 24u, 0u, 3u}) AppendUInt32BE(pictureBody, field);
    const std::wstring both =
        Write(FlacFile({Comments({"TITLE=Old", "MOOD=calm"}), Comments({"TITLE=Short", "ARTIST=B", "mood=happy"}),
                        {FlacPicture, pictureBody + "abc"}, Padding(200)}),
              L"both.flac");
    // The merge must happen in place, within this size.
    const size_t size = qvtest::ReadFileBytes(both).size();
    ASSERT_TRUE(flac.ReadFromFile(both));
    EXPECT_EQ(flac.Title, L"Short");
    // Both MOOD and mood are kept, from the first and second block, in file order.
    EXPECT_EQ(flac.ExtraTag, std::wstring(L"MOOD=calm\0mood=happy", 20));
    ASSERT_TRUE(flac.SaveTag());
    EXPECT_EQ(CommentBlocks(qvtest::ReadFileBytes(both)), 1);
    EXPECT_EQ(qvtest::ReadFileBytes(both).size(), size);
    // Title was not changed, so both TITLE values stay, the first block's entries ahead of the
    // second's.
    EXPECT_EQ(ExportedTags(both), "TITLE=Old\nTITLE=Short\nARTIST=B\nMOOD=calm\nmood=happy\n");
    ASSERT_TRUE(again.ReadFromFile(both));
    EXPECT_EQ(again.Title, L"Short");
    EXPECT_EQ(again.Artist, L"B");
    EXPECT_EQ(again.ExtraTag, std::wstring(L"MOOD=calm\0mood=happy", 20));
    ASSERT_EQ(flac.NumPictures(), 1u);
    TMemoryStream data;
    uint32_t type = 0;
    std::string mime;
    std::wstring description;
    TPictureInfo info;
    ASSERT_TRUE(flac.GetPicture(0, type, mime, description, info, data));
    // The picture behind the merged blocks still returns its three data bytes.
    EXPECT_EQ(data.Data(), "abc");

    // Changing Title replaces both stored TITLE values with the one new value.
    flac.Title = L"Asked";
    ASSERT_TRUE(flac.SaveTag());
    EXPECT_EQ(ExportedTags(both), "TITLE=Asked\nARTIST=B\nMOOD=calm\nmood=happy\n");
    ASSERT_TRUE(again.ReadFromFile(both));
    EXPECT_EQ(again.Title, L"Asked");
    ExpectSoundFlac(both);

    // Emptied: both blocks go.
    const std::wstring emptied = Write(FlacFile({Comments({"TITLE=Old"}), Padding(50), Comments({"TITLE=New"})}),
                                       L"emptied.flac");
    // Comments come before and after a padding block here; emptying the tag must remove both
    // comment blocks.
    ASSERT_TRUE(again.ReadFromFile(emptied));
    again.Title = L"";
    ASSERT_TRUE(again.SaveTag());
    EXPECT_EQ(CommentBlocks(qvtest::ReadFileBytes(emptied)), 0);
    EXPECT_EQ(ExportedTags(emptied), "");
    ExpectSoundFlac(emptied);
}

// A comment holding a zero byte: "MOOD=calm", a zero byte, "TITLE=Hidden".
// The extra text joins its entries with U+0000, so that text kept whole would
// come out of a save as a TITLE comment of its own. The reader keeps it up to
// the zero byte, and the file is not saved; nor is a field of the object that
// holds U+0000.
TEST_F(FlacTest, ACommentHoldingAZeroByteIsNotSplitIntoComments) {
    // The second comment holds a zero byte inside its declared length.
    const std::string bytes =
        FlacFile({Comments({"TITLE=Shown", std::string("MOOD=calm\0TITLE=Hidden", 22)}), Padding(100)});
    const std::wstring path = Write(bytes);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.Title, L"Shown");
    // ExtraTag stops at the zero byte; the rest of that comment never reaches the object.
    EXPECT_EQ(flac.ExtraTag, L"MOOD=calm");
    flac.Title = L"Asked";
    // The save is refused because the comment read was cut short.
    EXPECT_FALSE(flac.SaveTag());
    EXPECT_EQ(qvtest::ReadFileBytes(path), bytes);

    const std::string sound = FlacFile({Comments({"TITLE=Shown"}), Padding(100)});
    const std::wstring plain = Write(sound, L"plain.flac");
    ASSERT_TRUE(flac.ReadFromFile(plain));
    flac.Title = std::wstring(L"Asked\0TITLE=Hidden", 18);
    // A field holding U+0000 is refused too, and the file keeps its bytes.
    EXPECT_FALSE(flac.SaveTag());
    EXPECT_EQ(qvtest::ReadFileBytes(plain), sound);
}

// A file locked by another handle makes every save fail. A read-only attribute does not, and the
// attribute survives both the in-place and the rewrite path.
TEST_F(FlacTest, ReadOnlyFileIsSavedAndStaysReadOnlyLockedFileIsAClearFailure) {
    const std::wstring path = FDir.CopyFixture(L"flac-picture.flac");
    const std::string before = qvtest::ReadFileBytes(path);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    flac.Title = L"Locked";
    {
        // The exclusive handle lives only inside this scope.
        TFileStream lock(path, fmOpenReadWrite | fmShareExclusive);
        EXPECT_FALSE(flac.SaveTag());
        TMemoryStream data("x");
        EXPECT_FALSE(flac.SavePicture(3, "image/png", L"", TPictureInfo{}, data));
        EXPECT_FALSE(flac.DeletePicture(0));
    }
    EXPECT_EQ(qvtest::ReadFileBytes(path), before);
    // A failed save must not change the object's picture list.
    EXPECT_EQ(flac.NumPictures(), 1u);

    // Saved in place and through a rewrite; the song stays read-only.
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Short title: fits the fixture's 4100-byte padding and is written in place.
    EXPECT_TRUE(flac.SaveTag());
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(ExportedTags(path).find("TITLE=Locked"), std::string::npos);
    // 20000 characters exceed that padding, so this save goes through a rewrite.
    flac.Title = std::wstring(20000, L'x');
    EXPECT_TRUE(flac.SaveTag());
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(ExportedTags(path).find("TITLE=xxxx"), std::string::npos);

    // A rewrite that cannot replace the file leaves it and no temporary file.
    const std::wstring tight = Write(FlacFile({Comments({"TITLE=a"})}), L"tight.flac");
    const std::string tightBefore = qvtest::ReadFileBytes(tight);
    // No padding and a longer title force a rewrite.
    ASSERT_TRUE(flac.ReadFromFile(tight));
    flac.Title = L"a much longer title than before";
    ASSERT_TRUE(::SetFileAttributesW(tight.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        // Deny-write sharing still allows reads but blocks replacing the file.
        TFileStream lock(tight, fmOpenRead | fmShareDenyWrite);
        EXPECT_FALSE(flac.SaveTag());
    }
    EXPECT_EQ(qvtest::ReadFileBytes(tight), tightBefore);
    // The rewrite's temporary file must be removed after the failure.
    EXPECT_FALSE(qvtest::FileExists(tight + L"~"));
    // The failed save put the read-only attribute back.
    EXPECT_EQ(::GetFileAttributesW(tight.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    ::SetFileAttributesW(tight.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// --- Pictures -------------------------------------------------------------------

TEST_F(FlacTest, PicturesAddedIntoPaddingOrThroughARewriteAndDeleted) {
    // Three layouts: padding large enough, padding too small, and none. Each must take two
    // pictures and then lose one.
    const std::string jpeg = qvtest::ReadFileBytes(qvtest::DataFile(L"cover-16x16.jpg"));
    const TPictureInfo info{16, 16, 24, 0};
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        bool inPlace;
    } cases[] = {
        {"into padding", {Comments({"TITLE=a"}), Padding(2000)}, true},
        {"padding too small", {Comments({"TITLE=a"}), Padding(100)}, false},
        {"no padding", {Comments({"TITLE=a"})}, false},
    };
    // Each case adds the same picture twice, reads it back, deletes one, and checks the tools
    // still read the file.
    for (const Case& c : cases) {
        const std::string before = FlacFile(c.blocks);
        const std::wstring path = Write(before);
        TFLACfile flac;
        ASSERT_TRUE(flac.ReadFromFile(path)) << c.name;
        TMemoryStream data(jpeg);
        ASSERT_TRUE(flac.SavePicture(3, "image/jpeg", L"앞표지", info, data)) << c.name;
        ASSERT_EQ(flac.NumPictures(), 1u) << c.name;
        // Only the 2000-byte padding holds the picture without changing the file size.
        EXPECT_EQ(qvtest::ReadFileBytes(path).size() == before.size(), c.inPlace) << c.name;
        // The same picture again is added a second time.
        ASSERT_TRUE(flac.SavePicture(3, "image/jpeg", L"앞표지", info, data)) << c.name;
        // Without InhibitDuplicate, an identical picture is added again rather than replacing the
        // first.
        EXPECT_EQ(flac.NumPictures(), 2u) << c.name;
        ExpectSoundFlac(path);
        std::string list;
        // The exit status is ignored; only the listed description is checked.
        qvtest::RunHostCommand("metaflac --list --block-type=PICTURE '" + qvtest::HostPath(path) + "'", &list);
        EXPECT_NE(list.find("description: 앞표지"), std::string::npos) << list;

        TMemoryStream back;
        uint32_t type = 0;
        std::string mime;
        std::wstring description;
        TPictureInfo got;
        // Index 1 is the second picture added; its data, description and depth must round-trip.
        ASSERT_TRUE(flac.GetPicture(1, type, mime, description, got, back)) << c.name;
        EXPECT_EQ(back.Data(), jpeg);
        EXPECT_EQ(description, L"앞표지");
        EXPECT_EQ(got.BitsPerPixel, 24u);

        const size_t sizeBefore = qvtest::ReadFileBytes(path).size();
        EXPECT_TRUE(flac.DeletePicture(0)) << c.name;
        // After deleting index 0, only index 0 remains, so deleting index 1 fails.
        EXPECT_FALSE(flac.DeletePicture(1)) << c.name;  // only one is left
        EXPECT_EQ(flac.NumPictures(), 1u);
        const std::string after = qvtest::ReadFileBytes(path);
        // Deleting a picture never shrinks the file; its room is kept.
        EXPECT_EQ(after.size(), sizeBefore) << c.name;
        const Walk w = WalkBlocks(after);
        // The freed room ends up as PADDING at the end of the chain.
        EXPECT_EQ(w.Blocks.back().Type, FlacPadding) << c.name;
        EXPECT_EQ(after.substr(w.AudioStart), ShortStream().Audio) << c.name;
        ASSERT_TRUE(flac.GetPicture(0, type, mime, description, got, back)) << c.name;
        EXPECT_EQ(back.Data(), jpeg);
        ExpectSoundFlac(path);
    }
}

TEST_F(FlacTest, InhibitDuplicateReplacesTheMatchingPicture) {
    const std::wstring path = FDir.CopyFixture(L"flac-picture.flac");
    TFLACfile flac;
    // Set before reading; with it, a picture of the same type, MIME and description replaces the
    // existing one.
    flac.InhibitDuplicate = true;
    ASSERT_TRUE(flac.ReadFromFile(path));
    TMemoryStream data(std::string(500, 'p'));
    // The new 500-byte picture is larger than the old 274-byte block but fits the fixture's
    // padding.
    ASSERT_TRUE(flac.SavePicture(3, "image/jpeg", L"Cover", TPictureInfo{1, 1, 8, 0}, data));
    EXPECT_EQ(flac.NumPictures(), 1u);
    // The size matches the fixture, so the replacement was made in place.
    EXPECT_EQ(qvtest::ReadFileBytes(path).size(), 22075u);
    TMemoryStream back;
    uint32_t type;
    std::string mime;
    std::wstring description;
    TPictureInfo info;
    ASSERT_TRUE(flac.GetPicture(0, type, mime, description, info, back));
    EXPECT_EQ(back.Data(), std::string(500, 'p'));
    ExpectSoundFlac(path);
}

// SaveTag with another path writes the object's fields there, keeping that file's vendor and block
// layout, and leaves the loaded file and block table alone.
TEST_F(FlacTest, SaveTagIntoAnotherFileLeavesTheLoadedOneAlone) {
    const std::wstring loaded = FDir.CopyFixture(L"flac-picture.flac");
    const std::wstring other = FDir.CopyFixture(L"flac-comments.flac", L"other.flac");
    const std::string loadedBefore = qvtest::ReadFileBytes(loaded);
    TFLACfile flac;
    ASSERT_TRUE(flac.ReadFromFile(loaded));
    // A copy, taken before the save, to compare with afterwards.
    const TBlockTable blocks = flac.BlockTable();
    flac.Title = L"Elsewhere";
    // The other file's own TRACKNUMBER and MOOD comments are not in the expected export below; it
    // receives the object's fields.
    ASSERT_TRUE(flac.SaveTag(other));
    EXPECT_EQ(qvtest::ReadFileBytes(loaded), loadedBefore);
    EXPECT_EQ(flac.BlockTable().size(), blocks.size());
    EXPECT_EQ(flac.BlockTable().back().BlockSize, blocks.back().BlockSize);
    // The other file keeps its own vendor.
    EXPECT_EQ(ExportedTags(other), "TITLE=Elsewhere\nARTIST=Quenvarel Demo\nALBUM=Demo Album\n");
    // The vendor comes from the target file, not from the loaded one.
    EXPECT_EQ(Vendor(other), "reference libFLAC 1.4.2 20221022\n");
    ExpectSoundFlac(other);
}
