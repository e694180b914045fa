/*
 * Builds small ASF files byte by byte and checks what ReadWmaFile makes of them and of two
 * fixtures: durations, bitrates, stream values, tag attributes and picture counts, and that a
 * damaged header gives false with the tag cleared and the file closed. The builders nest: Object
 * prefixes a GUID and a 64-bit size to a body, the object helpers fill those bodies, and AsfFile
 * wraps them in a Header Object and appends a Data Object. The WmaReader fixture writes every
 * crafted file into one scoped folder and records message boxes, so tests can assert that none
 * appeared. The last tests check the message table, its HRESULT rows and the boxes shown through
 * the recording seam.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "base/ByteOrder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/WMATagIO.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// --- A small ASF header builder for crafted files --------------------------

std::string U16(uint16_t v) { std::string s; AppendUInt16LE(s, v); return s; }
// Fixed-width little-endian integers, the byte order of every ASF field built here.
std::string U32(uint32_t v) { std::string s; AppendUInt32LE(s, v); return s; }
std::string U64(uint64_t v) { std::string s; AppendUInt64LE(s, v); return s; }
// ASF strings are UTF-16LE with a two-byte zero terminator, and the lengths taken from them below
// count it: L"t" gives four bytes.
std::string Utf16(const std::wstring& text) { return WideToUtf16LE(text) + std::string(2, '\0'); }

// An ASF object is its 16-byte GUID, a 64-bit size counting those 24 header bytes plus the body,
// then the body; a one-byte body gives a size of 25.
std::string Object(const GUID& guid, const std::string& body) {
    return asf::GuidBytes(guid) + U64(24 + body.size()) + body;
}

// The body is the file ID, file size, creation date, packet count, play and send durations in 100
// ns units, preroll in milliseconds, flags, two packet sizes of 3,200 and the maximum bitrate: 80
// bytes, so the object takes 104.
std::string FileProperties(uint64_t playDuration100ns, uint64_t prerollMs, uint32_t flags, uint32_t maxBitrate,
                           uint64_t fileSize = 0) {
    return Object(asf::FilePropertiesObject,
                  std::string(16, '\x11')              // file ID
                      + U64(fileSize) + U64(0)         // file size, creation date
                      + U64(10)                        // data packets
                      + U64(playDuration100ns) + U64(0) + U64(prerollMs)
                      + U32(flags) + U32(3200) + U32(3200) + U32(maxBitrate));
}

std::string AudioStream(uint16_t channels, uint32_t sampleRate, uint16_t bits, uint32_t avgBytesPerSec) {
    // An 18-byte wave format: codec, channels, sample rate, average bytes per second, block
    // alignment 4, bits per sample and no extra bytes.
    std::string wave = U16(0x0161) + U16(channels) + U32(sampleRate) + U32(avgBytesPerSec) + U16(4) + U16(bits) +
                       U16(0);
    // Stream type, a zero-filled error-correction GUID, time offset, the wave's length, no
    // error-correction data, flags of 1 and a reserved word precede the wave: a 72-byte body and a
    // 96-byte object.
    return Object(asf::StreamPropertiesObject,
                  asf::GuidBytes(asf::AudioMedia) + std::string(16, '\0')  // error correction type
                      + U64(0) + U32(static_cast<uint32_t>(wave.size())) + U32(0) + U16(1) + U32(0) + wave);
}

std::string StreamBitrate(uint32_t bitrate) {
    // One bitrate record: the record count, then flags of 1 and the bitrate.
    return Object(asf::StreamBitratePropertiesObject, U16(1) + U16(1) + U32(bitrate));
}

// A descriptor is the name's byte length with the terminator, the name, the value type, the
// value's length and the value.
std::string Descriptor(const std::wstring& name, uint16_t type, const std::string& value) {
    const std::string n = Utf16(name);
    return U16(static_cast<uint16_t>(n.size())) + n + U16(type) + U16(static_cast<uint16_t>(value.size())) + value;
}

// The 16-bit descriptor count comes first, taken from the list's size.
std::string ExtendedContent(std::initializer_list<std::string> descriptors) {
    std::string body = U16(static_cast<uint16_t>(descriptors.size()));
    for (const std::string& d : descriptors) body += d;
    return Object(asf::ExtendedContentDescriptionObject, body);
}

// A Metadata Library record: two words of 1 and 0, name length, type, a 32-bit data length, then
// name and data; unlike a descriptor, both lengths come before the name.
std::string MetadataLibraryRecord(const std::wstring& name, uint16_t type, const std::string& data) {
    const std::string n = Utf16(name);
    return U16(1) + U16(0) + U16(static_cast<uint16_t>(n.size())) + U16(type) +
           U32(static_cast<uint32_t>(data.size())) + n + data;
}

// The body is a reserved GUID, the word 6 and the 32-bit size of the sub-objects; with none it is
// 22 bytes and the object 46.
std::string HeaderExtension(const std::string& subObjects = std::string()) {
    return Object(asf::HeaderExtensionObject, asf::GuidBytes(asf::Reserved1) + U16(6) +
                                                  U32(static_cast<uint32_t>(subObjects.size())) + subObjects);
}

// Five 16-bit lengths, title, author and three empty ones, come before the two strings.
std::string ContentDescription(const std::wstring& title, const std::wstring& author) {
    const std::string t = Utf16(title), a = Utf16(author);
    return Object(asf::ContentDescriptionObject, U16(static_cast<uint16_t>(t.size())) +
                                                     U16(static_cast<uint16_t>(a.size())) + U16(0) + U16(0) + U16(0) +
                                                     t + a);
}

// Header Object with the given objects, then a Data Object with a little
// payload.
std::string AsfFile(std::initializer_list<std::string> objects, int countAdjust = 0) {
    std::string body;
    for (const std::string& o : objects) body += o;
    // The header is its GUID, a size of 30 plus the objects, the object count (countAdjust lets a
    // case make it disagree) and two reserved bytes.
    const std::string header = asf::GuidBytes(asf::HeaderObject) + U64(30 + body.size()) +
                               U32(static_cast<uint32_t>(objects.size() + countAdjust)) + "\x01\x02" + body;
    // The Data Object is 74 bytes, GUID, a size of 24 plus 50 and fifty payload bytes, and always
    // ends the file; the damaged-GUID case counts back from the end on that.
    return header + asf::GuidBytes(asf::DataObject) + U64(50 + 24) + std::string(50, '\x5A');
}

// Two seconds of play with a 3.1 s preroll, flags 2, stereo 44.1 kHz 16-bit at 16,000 bytes a
// second, and an empty header extension.
std::string StandardFile(uint32_t maxBitrate = 64000) {
    return AsfFile({FileProperties(20000000, 3100, 2, maxBitrate), AudioStream(2, 44100, 16, 16000),
                    HeaderExtension()});
}

class WmaReader : public ::testing::Test {
protected:
    // Writes bytes into a file of the scoped folder and reads it.
    bool Read(const std::string& bytes, TWMAProperty& info) {
        // Every call writes the same path, so a test's later file replaces its earlier one.
        const std::wstring path = FDir.File(L"crafted.wma");
        EXPECT_TRUE(qvtest::WriteFileBytes(path, bytes));
        return ReadWmaFile(path, info);
    }
    qvtest::TempDir FDir;
    // Records the boxes shown while the fixture lives; tests end by checking that none appeared.
    qvtest::MessageBoxRecorder FBoxes;
};

} // namespace

TEST_F(WmaReader, FfmpegFileAgreesWithMutagenAndFfprobe) {
    TWMAProperty info;
    ASSERT_TRUE(ReadWmaFile(qvtest::DataFile(L"wma-ffmpeg.wma"), info));
    EXPECT_TRUE(info.Valid);
    // The checksum offset: header size (730) plus the Data Object's 24 bytes.
    EXPECT_EQ(info.HeaderSize, 730);
    // The audio starts past the header and the Data Object's own 24-byte header: 730 + 24 = 754.
    EXPECT_EQ(WmaAudioDataOffset(info), 754);
    EXPECT_EQ(info.Filesize, 10380);
    EXPECT_EQ(info.CodecID, 0x0161);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.SampleRate, 22050u);
    EXPECT_EQ(info.Bitrate, 32000u);
    EXPECT_EQ(info.Duration, 2042);  // 2.042 s, as mutagen and ffprobe report
    EXPECT_TRUE(info.Seekable);
    EXPECT_FALSE(info.VBR);
    EXPECT_EQ(info.Tag.Title, L"Night Train");
    EXPECT_EQ(info.Tag.Author, L"Quenvarel Demo");
    EXPECT_EQ(info.Tag.Album, L"Demo Album");
    EXPECT_EQ(info.Tag.NumPictures, 0);
    EXPECT_EQ(FBoxes.Count(), 0u);
}

TEST_F(WmaReader, TypedAttributesWrittenByMutagen) {
    TWMAProperty info;
    ASSERT_TRUE(ReadWmaFile(qvtest::DataFile(L"wma-mutagen-typed.wma"), info));
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.Tag.Track, L"");          // a DWORD track number is not read
    EXPECT_EQ(info.Tag.Year, L"2026");
    EXPECT_EQ(info.Tag.Genre, L"Ambient");   // stored as "wm/genre", value trimmed
    EXPECT_EQ(info.Tag.Composer, L"작곡가");
    EXPECT_TRUE(info.VBR);
    // One picture in the extended content description, one in the Metadata
    // Library of the header extension.
    EXPECT_EQ(info.Tag.NumPictures, 2);
    EXPECT_EQ(info.Tag.NumSyncLyrics, 1);
    // The same relation as 754 = 730 + 24, with HeaderSize pointing exactly at the Data Object's
    // GUID, as the next check confirms.
    EXPECT_EQ(WmaAudioDataOffset(info), info.HeaderSize + 24);
    const std::string bytes = qvtest::ReadFileBytes(qvtest::DataFile(L"wma-mutagen-typed.wma"));
    EXPECT_EQ(bytes.substr(static_cast<size_t>(info.HeaderSize), 16), asf::GuidBytes(asf::DataObject));
}

TEST_F(WmaReader, DurationIsPlayDurationLessPrerollInMilliseconds) {
    TWMAProperty info;
    ASSERT_TRUE(Read(AsfFile({FileProperties(2000000000, 3100, 0, 1000), AudioStream(1, 8000, 8, 1000),
                              HeaderExtension()}),
                     info));
    // 2,000,000,000 × 100 ns is 200,000 ms; less the 3,100 ms preroll that leaves 196,900.
    EXPECT_EQ(info.Duration, 196900);
    // Flags 0 here, and the file reads as not seekable; the other crafted files use flags 2.
    EXPECT_FALSE(info.Seekable);
    // Header Object 30, File Properties 104, Stream Properties 96 and an empty Header Extension
    // 46, as worked at the builders.
    EXPECT_EQ(info.HeaderSize, 30 + 104 + 96 + 46);
}

TEST_F(WmaReader, BitrateFromStreamBitrateOrFallbacks) {
    // A four-byte BOOL of 1 that marks the file as VBR.
    const std::string vbr = ExtendedContent({Descriptor(L"IsVBR", WmaTypeBool, U32(1))});
    struct Case {
        const char* name;
        std::string file;
        uint32_t bitrate;
    } cases[] = {
        // The Stream Bitrate Properties object comes after the four objects
        // that carry flags: the whole header is walked.
        {"stream bitrate object", AsfFile({FileProperties(10000000, 0, 2, 64000), AudioStream(2, 44100, 16, 16000),
                                           ContentDescription(L"t", L"a"), vbr, HeaderExtension(),
                                           StreamBitrate(128000)}),
         128000},
        {"maximum bitrate without VBR", StandardFile(64000), 64000},
        {"average bytes x 8 with VBR", AsfFile({FileProperties(10000000, 0, 2, 64000), AudioStream(2, 44100, 16, 16000),
                                                vbr, HeaderExtension()}),
         128000},
    };
    // Case by case: the Stream Bitrate object's 128,000 wins over both others; without it and
    // without VBR the maximum bitrate, 64,000; with VBR the 16,000 average bytes per second × 8 =
    // 128,000.
    for (const Case& c : cases) {
        TWMAProperty info;
        EXPECT_TRUE(Read(c.file, info)) << c.name;
        EXPECT_EQ(info.Bitrate, c.bitrate) << c.name;
    }
}

TEST_F(WmaReader, AttributeNamesAndTypes) {
    // A two-byte BOOL, shorter than the four-byte form used elsewhere.
    const std::string bool2 = std::string("\x01\x00", 2);
    TWMAProperty info;
    ASSERT_TRUE(Read(AsfFile({FileProperties(10000000, 0, 2, 1), AudioStream(2, 44100, 16, 16000),
                              ContentDescription(L" Title\t", L"Author"),
                              ExtendedContent({Descriptor(L"wm/albumtitle", WmaTypeUnicode, Utf16(L"Album")),
                                               Descriptor(L"WM/TrackNumber", WmaTypeUnicode, Utf16(L"5 ")),
                                               Descriptor(L"WM/Picture", WmaTypeBytes, "abc"),
                                               Descriptor(L"WM/Picture", WmaTypeUnicode, Utf16(L"x")),
                                               Descriptor(L"WMFSDKVersion", WmaTypeUnicode, Utf16(L"12.0")),
                                               Descriptor(L"IsVBR", WmaTypeBool, bool2),
                                               Descriptor(L"WM/Year", WmaTypeDword, U32(2026))}),
                              HeaderExtension(Object(asf::MetadataLibraryObject, U16(1) +
                                                     MetadataLibraryRecord(L"WM/PICTURE", WmaTypeBytes, "jpeg")))}),
                     info));
    // The title was stored as " Title\t": blanks and tabs at both ends are trimmed, as the track
    // "5 " below is.
    EXPECT_EQ(info.Tag.Title, L"Title");
    // Found under the lowercase name "wm/albumtitle": attribute names match regardless of case.
    EXPECT_EQ(info.Tag.Album, L"Album");
    EXPECT_EQ(info.Tag.Track, L"5");
    // WM/Year came as a DWORD, and only a string value fills the year.
    EXPECT_EQ(info.Tag.Year, L"");
    // WMFSDKVersion fills Version, not a tag field.
    EXPECT_EQ(info.Version, L"12.0");
    EXPECT_TRUE(info.VBR);  // a two-byte BOOL read within its length
    // The two counted are "abc" from the extended content and "jpeg" from the Metadata Library
    // under "WM/PICTURE"; the Unicode WM/Picture is not counted.
    EXPECT_EQ(info.Tag.NumPictures, 2);  // only byte arrays count
}

TEST_F(WmaReader, StreamValuesOutsideTheRangesGiveValidFalse) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        bool valid;
    } cases[] = {
        {6, 96000, 32, true}, {1, 8000, 8, true}, {7, 44100, 16, false},
        {2, 100000, 16, false}, {2, 44100, 4, false}, {0, 44100, 16, false},
    };
    // The read succeeds in every case and only Valid differs: the first two cases pass, and each
    // later one has one value outside (7 channels, 100,000 Hz, 4 bits, no channels).
    for (const Case& c : cases) {
        TWMAProperty info;
        EXPECT_TRUE(Read(AsfFile({FileProperties(10000000, 0, 2, 1), AudioStream(c.channels, c.rate, c.bits, 1),
                                  HeaderExtension()}),
                         info));
        EXPECT_EQ(info.Valid, c.valid) << c.channels << " " << c.rate << " " << c.bits;
    }
}

TEST_F(WmaReader, IncompleteOrDamagedHeadersGiveFalseAndLeaveTheFileAlone) {
    const std::string good = StandardFile();
    std::string zeroSize = good;
    // The audio stream object's size field set to 0.
    const size_t streamAt = good.find(asf::GuidBytes(asf::StreamPropertiesObject));
    std::string beyondParent = good;
    // The size follows the 16-byte GUID; writing its low 32 bits is enough, since the high half is
    // zero for sizes this small.
    PutUInt32LE(zeroSize, streamAt + 16, 0);
    // 0x7FFFFFF0 reaches far past the end of the Header Object that holds this object.
    PutUInt32LE(beyondParent, streamAt + 16, 0x7FFFFFF0);
    std::string hugeHeader = good;
    // Offset 16 is the Header Object's own size field.
    PutUInt32LE(hugeHeader, 16, 0xFFFFFFF0);
    std::string badData = good;
    badData[badData.size() - 74] ^= 1;  // Data Object GUID damaged
    // A count of 65,535 descriptors with a single byte of body behind it.
    std::string hugeCount = AsfFile({FileProperties(10000000, 0, 2, 1), AudioStream(2, 44100, 16, 1),
                                     Object(asf::ExtendedContentDescriptionObject, U16(0xFFFF) + "\x02"),
                                     HeaderExtension()});
    // A Metadata Object whose one record has an empty name and a data length of 0xFFFFFFFF.
    std::string hugeRecord = AsfFile({FileProperties(10000000, 0, 2, 1), AudioStream(2, 44100, 16, 1),
                                      HeaderExtension(Object(asf::MetadataObject,
                                                             U16(1) + U16(0) + U16(0) + U16(0) + U16(1) +
                                                                 U32(0xFFFFFFFF)))});
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"30 bytes after the header GUID", asf::GuidBytes(asf::HeaderObject) + std::string(14, '\0')},
        {"not ASF", std::string(200, 'x')},
        {"zero-size object", zeroSize},
        {"object beyond its parent", beyondParent},
        {"header beyond the file", hugeHeader},
        {"no data object", badData},
        {"descriptor count beyond the object", hugeCount},
        {"record length beyond the object", hugeRecord},
        {"no header extension", AsfFile({FileProperties(10000000, 0, 2, 1), AudioStream(2, 44100, 16, 1)})},
        {"no audio stream", AsfFile({FileProperties(10000000, 0, 2, 1), HeaderExtension()})},
        {"truncated", good.substr(0, good.size() / 2)},
    };
    // In every case the read fails, Valid is false and the stale title is cleared, so nothing from
    // before the read survives a failure.
    for (const Case& c : cases) {
        TWMAProperty info;
        info.Tag.Title = L"stale";
        EXPECT_FALSE(Read(c.bytes, info)) << c.name;
        EXPECT_FALSE(info.Valid) << c.name;
        EXPECT_EQ(info.Tag.Title, L"") << c.name;
        const std::wstring path = FDir.File(L"crafted.wma");
        // The reader only reads: the bytes are as they were written.
        EXPECT_EQ(qvtest::ReadFileBytes(path), c.bytes) << c.name;
        // The reader closed the file: it can be written at once.
        EXPECT_TRUE(qvtest::WriteFileBytes(path, "x")) << c.name;
    }
    // Damaged files fail without a box.
    EXPECT_EQ(FBoxes.Count(), 0u);
}

namespace {

// A window of this thread that counts the messages dispatched to it.
struct CountingWindow {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        // Counts only WM_APP, through the pointer the window keeps in its user data, so other
        // messages the window gets leave the count alone.
        if (msg == WM_APP) ++*reinterpret_cast<int*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        return ::DefWindowProcW(hwnd, msg, w, l);
    }
    // Dispatched is declared before Window, so it already holds zero when its address goes to
    // CreateMessageWindow.
    CountingWindow() : Window(qvtest::CreateMessageWindow(L"QvCountingWindow", Proc, &Dispatched)) {}
    ~CountingWindow() { ::DestroyWindow(Window); }
    int Dispatched = 0;
    HWND Window;
};

} // namespace

// A file another program holds open for writing is tried once more a
// little later. The wait handles none of the thread's messages (a message
// handled there would run inside the caller's command, with the reader half
// read): a notice posted before the read is still waiting after it.
TEST_F(WmaReader, FileHeldOpenElsewhereIsTriedAgainWithoutHandlingMessages) {
    const std::wstring path = FDir.CopyFixture(L"wma-ffmpeg.wma");
    TWMAProperty expected;
    ASSERT_TRUE(ReadWmaFile(path, expected));
    CountingWindow window;
    ASSERT_NE(window.Window, nullptr);
    for (const qvtest::FileHoldCase& c : qvtest::FileHoldCases) {
        SCOPED_TRACE(c.Name);
        // Each case holds the file for c.ReleaseMs, and c.Read says whether the read must succeed
        // after its retry.
        auto holder = std::make_unique<qvtest::FileHeldOpen>(path, c.ReleaseMs);
        ASSERT_TRUE(holder->Holding());
        window.Dispatched = 0;
        // Posted before the read, so any message handling inside ReadWmaFile would dispatch it and
        // raise the count.
        ASSERT_TRUE(::PostMessageW(window.Window, WM_APP, 0, 0));
        TWMAProperty info;
        info.Tag.Title = L"stale";
        EXPECT_EQ(ReadWmaFile(path, info), c.Read);
        EXPECT_EQ(info.Valid, c.Read);
        // On success the title matches an unhindered read of the same file; on failure the stale
        // title is cleared.
        EXPECT_EQ(info.Tag.Title, c.Read ? expected.Tag.Title : L"");
        EXPECT_EQ(window.Dispatched, 0) << "a message was handled inside the read";
        holder.reset();
        // With the holder gone, pumping delivers the posted message exactly once, proving it was
        // still queued.
        qvtest::PumpMessages(20);
        EXPECT_EQ(window.Dispatched, 1);
    }
    EXPECT_EQ(FBoxes.Count(), 0u);
}

TEST_F(WmaReader, MissingFileShowsTheFileNameAndRow15) {
    TWMAProperty info;
    info.Valid = true;
    info.Tag.Title = L"kept";
    const std::wstring path = FDir.File(L"absent.wma");
    EXPECT_FALSE(ReadWmaFile(path, info));
    EXPECT_FALSE(info.Valid);
    // Unlike a damaged header, a missing file leaves the tag untouched and clears only Valid.
    EXPECT_EQ(info.Tag.Title, L"kept");
    ASSERT_EQ(FBoxes.Count(), 1u);
    const MessageBoxRequest box = FBoxes.Calls()[0];
    // The box text is the path, a blank line, then row 15 of the message table.
    EXPECT_EQ(box.Text, path + L"\r\n\r\n" + WmaMessage(wmFileNotFound));
    EXPECT_EQ(box.Caption, L"Confirm");
    EXPECT_EQ(box.Type, UINT(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(box.Owner, nullptr);
}

// --- Messages ---------------------------------------------------------------

TEST(WmaMessages, LanguageFollowsTheOemCodePage) {
    // The expected language follows the OEM code page: 949 gives the Korean rows, any other the
    // English ones.
    const bool korean = ::GetOEMCP() == 949;
    EXPECT_EQ(WmaMessagesInKorean(), korean);
    EXPECT_EQ(WmaMessage(15), korean ? L"지정한 화일이 존재하지 않습니다." : L"The specified file does not exist.");
    EXPECT_EQ(WmaMessage(24), korean ? L"유효하지 않은 MIME(컨탠츠 타입)입니다" : L"Invalid MIME");
    // Row 25 lies past the table and gives an empty string, while every row below WmaMessageCount
    // has text.
    EXPECT_EQ(WmaMessage(25), L"");
    for (int i = 0; i < WmaMessageCount; ++i) EXPECT_FALSE(WmaMessage(i).empty()) << i;
}

TEST(WmaMessages, ErrorRowsByHresult) {
    struct Case {
        uint32_t hr;
        int row;
    } cases[] = {
        {0, 0},           {0xC00D07D1, 1}, {0xC00D07F5, 2},  {0xC00D07F0, 3}, {0x80070057, 4},
        {0x80004001, 5},  {0x8007000E, 6}, {0x80004003, 7},  {0x8000FFFF, 8}, {0xC00D0BD6, 9},
        {0xC00D0018, 10}, {0xC00D002B, 11}, {0xC00D0BD4, 12}, {0xC00D001D, 13}, {0x80004005, 14},
    };
    // Each listed HRESULT maps to its own row, 0 to 14, with 0 on row 0.
    for (const Case& c : cases) EXPECT_EQ(WmaErrorRow(static_cast<HRESULT>(c.hr)), c.row) << std::hex << c.hr;
}

TEST(WmaMessages, BoxesGoThroughTheSeamWithTheirCaptionsAndForms) {
    qvtest::MessageBoxRecorder boxes;
    // 0xC00D001D maps to row 13 in the table above, which the first box's text confirms.
    ShowWmaError(static_cast<HRESULT>(0xC00D001D));
    ShowWmaError(S_OK);
    ShowWmaMessage(16);
    ShowWmaMessageNum(18, 3);
    ShowWmaMessageText(23, L"WMVCORE.DLL");
    const auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 5u);
    // Errors append the HRESULT as "$" and hex digits in capitals without padding, so S_OK prints
    // "$0".
    EXPECT_EQ(calls[0].Text, WmaMessage(13) + L"($C00D001D).");
    EXPECT_EQ(calls[0].Caption, L"Error");
    EXPECT_EQ(calls[0].Type, UINT(MB_OK | MB_ICONSTOP));
    // S_OK still shows a box, captioned Success and with no icon.
    EXPECT_EQ(calls[1].Text, WmaMessage(0) + L"($0).");
    EXPECT_EQ(calls[1].Caption, L"Success");
    EXPECT_EQ(calls[1].Type, UINT(MB_OK));
    EXPECT_EQ(calls[2].Text, WmaMessage(16));
    // The number and text forms append " (value)." to the row.
    EXPECT_EQ(calls[3].Text, WmaMessage(18) + L" (3).");
    EXPECT_EQ(calls[4].Text, WmaMessage(23) + L" (WMVCORE.DLL).");
    for (size_t i = 2; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].Caption, L"Confirm");
        EXPECT_EQ(calls[i].Type, UINT(MB_OK | MB_ICONINFORMATION));
    }
    for (const auto& call : calls) EXPECT_EQ(call.Owner, nullptr);
    // Row 18 is checked in whichever language the code page selects.
    if (::GetOEMCP() == 949)
        EXPECT_EQ(calls[3].Text, L"유효하지 않은 동기가사 인덱스 번호입니다 (3).");
    else
        EXPECT_EQ(calls[3].Text, L"Invalid sync lyrics index (3).");
}
