/*
 * Checks the MPEG audio reader TMPEGaudio against real fixture files and against byte streams
 * built here from hand-made frame headers. Each test writes or copies bytes to a file and calls
 * ReadFromFile. It then compares the found stream start, frame and VBR data, validity, encoder
 * guess and tag sizes with fixed values. For the fixture files and the start offsets, the Python
 * library mutagen, run through RunHostPython, gives a second opinion. The helpers build frames,
 * Xing and VBRI headers, junk with false syncs, and ID3v2 headers, so each case spells out its
 * layout in bytes and the expected offsets follow from that arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/ByteOrder.h"
#include "base/TextConv.h"
#include "tags/MPEGaudio.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;
using qvtest::TagFile;

namespace {

// MPEG 1 Layer III, 128 kbit/s, 44.1 kHz, no CRC: 417-byte frames.
constexpr uint8_t Stereo = 0x00, JointStereo = 0x40, DualChannel = 0x80, Mono = 0xC0;
// Builds one four-byte header: the sync byte 0xFF, then b1 and b2 (by default the MPEG 1 Layer
// III, 128 kbit/s, 44.1 kHz values named above), then b3. The top two bits of b3 are the channel
// mode constants, and tests OR further flag bits into it.
std::string Header(uint8_t b3, uint8_t b1 = 0xFB, uint8_t b2 = 0x90) {
    return std::string{'\xFF', static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
}

// count frames of the given length, each the header and fill bytes.
std::string Frames(const std::string& header, int count, size_t length = 417, char fill = '\x55') {
    // Each frame is the header followed by length - 4 fill bytes. The default 417 matches 144 x
    // 128000 / 44100 = 417.96 rounded down for an unpadded frame, and length must be at least 4.
    std::string one = header + std::string(length - 4, fill);
    std::string all;
    for (int i = 0; i < count; ++i) all += one;
    return all;
}

std::string U32BE(uint32_t v) {
    std::string s;
    // Big-endian, the byte order in which the Xing and VBRI counts are stored here.
    AppendUInt32BE(s, v);
    return s;
}

// A first frame carrying a variable-bit-rate header at `offset`.
std::string VbrFrame(uint8_t mode, const std::string& id, size_t offset, uint32_t frames, uint32_t bytes) {
    // Starts from one ordinary frame of the given mode and overwrites bytes from offset on, so the
    // header stays intact and the frame keeps its 417-byte length.
    std::string f = Frames(Header(mode), 1);
    std::string body;
    // Xing holds the ID, a flags word of 3, then the frame count before the byte count. VBRI holds
    // the ID, six fixed bytes, then the byte count before the frame count, so the two formats
    // store the counts in opposite order.
    if (id == "Xing")
        body = "Xing" + U32BE(3) + U32BE(frames) + U32BE(bytes);
    else
        body = "VBRI" + std::string("\x00\x01\x03\xE8\x00\x4B", 6) + U32BE(bytes) + U32BE(frames);
    f.replace(offset, body.size(), body);
    return f;
}

std::string Junk(size_t size) {
    // Bytes without a frame sync, with false syncs: valid headers whose
    // successor one frame length further is not a header.
    std::string junk(size, '\x11');
    // False syncs sit at 100, 800, 1500 and so on, 700 apart, so the spot 417 bytes behind each is
    // fill, and p + 4 < size keeps every header whole. Junk(1000) holds two of them, at 100 and
    // 800.
    for (size_t p = 100; p + 4 < size; p += 700) junk.replace(p, 4, Header(Stereo));
    return junk;
}

std::string ID3v2Tag(size_t payload) {
    // ID3v2.3 header: "ID3", version 3.0, flags 0, then the size as four 7-bit bytes, high byte
    // first.
    std::string t = std::string("ID3\x03\x00\x00", 6);
    // For example, payload 990 = 7 x 128 + 94 gives the size bytes 00 00 07 5E. The whole tag is
    // 10 + payload bytes, so ID3v2Tag(990) spans 1,000 bytes.
    for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<char>((payload >> shift) & 0x7F));
    return t + std::string(payload, '\0');
}

std::string MutagenInfo(const std::wstring& path, const std::string& offset = "None") {
    // offset is pasted into the script as Python text: "None" lets mutagen search for the first
    // frame itself, while a number makes it look at that byte position. The output is one line
    // with fields split by '|'.
    return qvtest::RunHostPython("import sys\nfrom mutagen.mp3 import MPEGInfo\n"
                                 "i = MPEGInfo(open(sys.argv[1], 'rb'), " + offset + ")\n"
                                 "print(i.frame_offset, i.bitrate // 1000, i.sample_rate, i.mode, round(i.length, 4), sep='|')\n",
                                 path);
}

} // namespace

TEST(MPEGaudio, RealFilesAgainstMutagen) {
    struct Case {
        const wchar_t* name;
        int64_t start;
        uint16_t bitRate;
        uint16_t sampleRate;
        const wchar_t* mode;
        int64_t frames;
        double duration;
        // Empty when no VBR header is expected; otherwise the header ID, compared with VBR().ID.
        const char* vbr;
        const wchar_t* encoder;
        bool sameBitRate, sameLength;  // where mutagen's rules give the same
    };
    const Case cases[] = {
        {L"mp3-cbr-notag.mp3", 0, 32, 22050, L"Mono", 79, 2.0638, "", L"LAME 3.10", true, true},
        {L"mp3-cbr-id3v23.mp3", 248, 32, 22050, L"Mono", 79, 2.0638, "", L"LAME 3.10", true, true},
        // mutagen counts the ID3v1 block into the audio.
        {L"mp3-id3v23-id3v1.mp3", 1287, 32, 22050, L"Mono", 79, 2.0638, "", L"LAME 3.10", true, false},
        // The bit rate comes from bytes / frames of the Xing header; mutagen
        // subtracts the encoder delay and padding.
        {L"mp3-vbr-id3v1.mp3", 0, 13, 22050, L"Mono", 79, 2.0637, "Xing", L"LAME 3.10", false, false},
        {L"mp3-mpeg1-vbr-stereo.mp3", 0, 55, 44100, L"Joint Stereo", 40, 1.0449, "Xing", L"LAME 3.10", false, false},
        // ffmpeg's first frame is an "Info" frame of 56 kbit/s, which is not a
        // VBR header: its bit rate stands for the whole file.
        {L"mp3-ffmpeg-id3v24.mp3", 118, 56, 22050, L"Mono", 46, 1.2053, "", L"LAME 3.10", false, false},
        {L"mp3-mpeg1-cbr-stereo.mp3", 0, 128, 44100, L"Stereo", 40, 1.0449, "", L"LAME 3.10", true, true},
        {L"mp3-mpeg25-8khz.mp3", 0, 8, 8000, L"Mono", 30, 2.16, "", L"FhG", true, true},
        {L"mp2-layer2.mp2", 0, 64, 44100, L"Stereo", 20, 0.5224, "", L"QDesign", true, true},
    };
    // Indexed by mutagen's mode number 0 to 3, in the order mutagen numbers them.
    const wchar_t* const modes[] = {L"Stereo", L"Joint Stereo", L"Dual Channel", L"Mono"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = qvtest::DataFile(c.name);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(path));
        EXPECT_TRUE(m.Valid());
        EXPECT_EQ(m.MPEGStart(), c.start);
        // The first found frame's position is the stream start.
        EXPECT_EQ(m.Frame().Position, c.start);
        EXPECT_EQ(m.BitRate(), c.bitRate);
        EXPECT_EQ(m.SampleRate(), c.sampleRate);
        EXPECT_EQ(m.ChannelMode(), c.mode);
        EXPECT_EQ(m.Frames(), c.frames);
        EXPECT_NEAR(m.Duration(), c.duration, 0.00005);
        EXPECT_EQ(m.VBR().Found, *c.vbr != 0);
        EXPECT_EQ(m.VBR().ID, c.vbr);
        EXPECT_EQ(m.Encoder(), c.encoder);
        EXPECT_EQ(m.FileLength(), static_cast<int64_t>(qvtest::ReadFileBytes(path).size()));
        // The audio runs up to the ID3v1 block, so MPEGEnd is the file length less that block's
        // size.
        EXPECT_EQ(m.MPEGEnd(), m.FileLength() - m.ID3v1().TagSize());

        // mutagen: first-frame offset|kbit/s|sample rate|mode|length
        const std::string oracle = MutagenInfo(path);
        int64_t offset = -1;
        unsigned kbps = 0, rate = 0, mode = 9;
        double length = 0;
        // %lld needs a long long, hence the cast of the int64_t address. Fewer than five fields
        // means the script failed or printed something else, and the output is then shown.
        ASSERT_EQ(sscanf(oracle.c_str(), "%lld|%u|%u|%u|%lf", reinterpret_cast<long long*>(&offset), &kbps, &rate,
                         &mode, &length),
                  5)
            << oracle;
        EXPECT_EQ(m.MPEGStart(), offset);
        EXPECT_EQ(m.SampleRate(), rate);
        // Guards the modes[] index before it is used.
        ASSERT_LT(mode, 4u);
        EXPECT_EQ(m.ChannelMode(), modes[mode]);
        // Only where the case table says mutagen's rules match; for the other files mutagen
        // computes bit rate or length differently, as the table comments note.
        if (c.sameBitRate) {
            EXPECT_EQ(m.BitRate(), kbps);
        }
        if (c.sameLength) {
            EXPECT_NEAR(m.Duration(), length, 0.0001);
        }
    }
}

TEST(MPEGaudio, TagsAreFilledAndTheVersionNamed) {
    TMPEGaudio m;
    ASSERT_TRUE(m.ReadFromFile(qvtest::DataFile(L"mp3-id3v23-id3v1.mp3")));
    EXPECT_TRUE(m.ID3v2().Exists());
    EXPECT_EQ(m.ID3v2().Title(), L"Morning Light");
    EXPECT_TRUE(m.ID3v1().Exists());
    EXPECT_EQ(m.ID3v1().Artist(), "Quenvarel Demo");
    EXPECT_FALSE(m.APEtag().Exists());  // never read
    EXPECT_EQ(m.Version(), L"MPEG 2");
    EXPECT_EQ(m.Layer(), L"Layer III");
    EXPECT_EQ(m.Emphasis(), L"None");
    // The fixture is MPEG 2 Layer III, whose frames hold 576 samples each, hence 79 x 576 samples.
    EXPECT_EQ(m.Samples(), 79u * 576u);

    // A second read starts afresh.
    ASSERT_TRUE(m.ReadFromFile(qvtest::DataFile(L"mp3-cbr-notag.mp3")));
    // The tags of the first file are gone, so ReadFromFile clears them before reading the next
    // file.
    EXPECT_FALSE(m.ID3v2().Exists());
    EXPECT_FALSE(m.ID3v1().Exists());
    EXPECT_EQ(m.MPEGStart(), 0);
}

TEST(MPEGaudio, StartOffsetQuirksArePinned) {
    const std::string audio = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-mpeg1-cbr-stereo.mp3"));
    struct Case { const char* name; std::string bytes; int64_t start; bool mutagenAgrees; };
    // In the top-bit case, 01 80 read whole gives 1 x 128 + 0x80 = 256, and adding the 10-byte
    // header gives 266; a 7-bit read gives 128 + 10 = 138, where the audio really begins. In the
    // last case, the 60 bytes are the 10-byte fake header plus Junk(50), which is too short for a
    // false sync.
    const Case cases[] = {
        {"junk with false syncs in the first half of the buffer", Junk(1000) + audio, 1000, true},
        // Only the first 1,730 positions of each 3,458-byte buffer are tried:
        // a stream starting at 2,000 is found in the second buffer, at the
        // first frame boundary behind 3,458 (2,000 + four frames of 417 or
        // 418 bytes).
        {"stream starting behind the searched half", Junk(2000) + audio, 3671, false},
        {"ID3v2 tag, then junk into the third buffer", ID3v2Tag(990) + Junk(7000) + audio,
         1000 + 7000 + 0, true},
        // The size bytes of the ID3v2 header are taken whole: 00 00 01 80
        // makes the search start at 266, not 138, and the first frame
        // boundary behind it is taken.
        {"ID3v2 size byte with its top bit set", std::string("ID3\x03\x00\x00\x00\x00\x01\x80", 10) +
                                                      std::string(128, '\0') + audio,
         138 + 417, false},
        // A header size larger than the file counts as no tag: the search
        // starts at 0 and finds the frames behind the "tag".
        {"ID3v2 size beyond the file", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + Junk(50) + audio, 60,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(c.bytes);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(file.path));
        EXPECT_TRUE(m.Valid());
        EXPECT_EQ(m.MPEGStart(), c.start);
        EXPECT_EQ(m.BitRate(), 128);
        // mutagen finds a frame exactly there when told to look from there.
        const std::string at = MutagenInfo(file.path, std::to_string(m.MPEGStart()));
        EXPECT_EQ(at.substr(0, at.find('|')), std::to_string(m.MPEGStart()));
        if (c.mutagenAgrees) {
            const std::string oracle = MutagenInfo(file.path);
            EXPECT_EQ(oracle.substr(0, oracle.find('|')), std::to_string(c.start));
        }
        // Reading leaves the file bytes unchanged.
        EXPECT_EQ(file.Bytes(), c.bytes);
    }
}

TEST(MPEGaudio, VariableBitRateHeadersOnlyWhereTheXingOffsetIs) {
    struct Case { const char* name; uint8_t mode; const char* id; size_t offset; const char* found; };
    // Xing sits after the header and side info: 4 + 32 bytes for MPEG 1 stereo and 4 + 17 for
    // mono. VBRI is only found at the Xing offset of the mode, so a mono frame with VBRI at 36 is
    // missed.
    const Case cases[] = {
        {"Xing, MPEG 1 stereo at 36", Stereo, "Xing", 36, "Xing"},
        {"Xing, MPEG 1 mono at 21", Mono, "Xing", 21, "Xing"},
        {"Xing, mono at the stereo offset", Mono, "Xing", 36, ""},
        {"VBRI, MPEG 1 stereo at 36", JointStereo, "VBRI", 36, "VBRI"},
        {"VBRI, mono at 36", Mono, "VBRI", 36, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The VBR frame is followed by five plain frames, so the file holds six frames while the
        // header claims 100 frames and 30,000 bytes. Frames() and Duration() reporting 100 shows
        // that they come from the header.
        TagFile file(VbrFrame(c.mode, c.id, c.offset, 100, 100 * 300) + Frames(Header(c.mode), 5));
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(file.path));
        EXPECT_EQ(m.VBR().Found, *c.found != 0);
        EXPECT_EQ(m.VBR().ID, c.found);
        if (m.VBR().Found) {
            EXPECT_EQ(m.VBR().Frames, 100);
            EXPECT_EQ(m.VBR().Bytes, 30000);
            EXPECT_EQ(m.Frames(), 100);
            // Layer III MPEG 1 frames hold 1,152 samples: 115,200 / 44,100 = 2.612 s.
            EXPECT_NEAR(m.Duration(), 1152.0 * 100 / 44100, 1e-9);
            EXPECT_EQ(m.BitRate(), 92);  // 300 bytes a frame x 44100 / 144 / 1000 = 91.9
            EXPECT_EQ(m.EncoderID(), std::string(c.found) == "Xing" ? MPEG_ENCODER_XING : MPEG_ENCODER_FHG);
        } else {
            // Without a VBR header, the bit rate comes from the first frame's header.
            EXPECT_EQ(m.BitRate(), 128);
        }
    }
}

TEST(MPEGaudio, ValidityAndRejectedFrames) {
    struct Case { const char* name; std::string bytes; bool found; bool valid; };
    // Three frames last 3 x 1152 / 44100 = 0.078 s, too short to count as valid although a frame
    // is found, while ten frames (0.261 s) pass. A Xing header of 2,000 bytes a frame gives 2000 x
    // 44100 / 144 / 1000 = 612.5 kbit/s. Setting 0x02 in the last header byte puts the emphasis
    // field at its reserved value.
    const Case cases[] = {
        {"three frames: 0.078 s", Frames(Header(Stereo), 3), true, false},
        {"ten frames", Frames(Header(Stereo), 10), true, true},
        {"computed bit rate above 448", VbrFrame(Stereo, "Xing", 36, 10, 10 * 2000) + Frames(Header(Stereo), 3),
         true, false},
        {"free format is never taken", Frames(Header(Stereo, 0xFB, 0x00), 20, 200), false, false},
        {"reserved emphasis", Frames(Header(0x02), 20), false, false},
        {"a header without a successor", Header(Stereo) + std::string(5000, '\x11'), false, false},
        {"junk only, with an ID3v1 block", Junk(10000) + "TAG" + std::string(125, 'x'), false, false},
        {"empty file", "", false, false},
        {"two bytes", "\xFF\xFB", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagFile file(c.bytes);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(file.path));
        // Found tells whether a frame was located; Valid adds the further checks on top.
        EXPECT_EQ(m.Frame().Found, c.found);
        EXPECT_EQ(m.Valid(), c.valid);
        if (!c.found) {
            // Nothing found: everything reset, tags included.
            EXPECT_EQ(m.MPEGStart(), 0);
            EXPECT_EQ(m.FileLength(), 0);
            EXPECT_EQ(m.Frames(), 0);
            EXPECT_EQ(m.Duration(), 0);
            EXPECT_EQ(m.Ratio(), 0);
            EXPECT_FALSE(m.ID3v1().Exists());
            EXPECT_EQ(m.ChannelMode(), L"Unknown");
            EXPECT_EQ(m.Version(), L"MPEG ?");
            EXPECT_EQ(m.Encoder(), L"Unknown");
        }
        EXPECT_EQ(file.Bytes(), c.bytes);
    }
    qvtest::TempDir dir;
    TMPEGaudio m;
    // A missing file makes ReadFromFile itself return false, unlike the unusable contents above,
    // for which it returns true.
    EXPECT_FALSE(m.ReadFromFile(dir.File(L"missing.mp3")));
    EXPECT_FALSE(m.Valid());
}

TEST(MPEGaudio, EncoderGuesses) {
    struct Case { const char* name; std::string header; std::string vendor; uint8_t id; const wchar_t* text; };
    const Case cases[] = {
        {"plain joint stereo", Header(JointStereo), "", MPEG_ENCODER_FHG, L"FhG"},
        {"stereo at 160 kbit/s or less", Header(Stereo), "", MPEG_ENCODER_BLADE, L"Blade"},
        {"original with CRC", Header(JointStereo | 0x04, 0xFA), "", MPEG_ENCODER_LAME, L"LAME"},
        {"copyright and original without CRC", Header(JointStereo | 0x0C), "", MPEG_ENCODER_XING, L"Xing"},
        {"dual channel with CRC", Header(DualChannel, 0xFA), "", MPEG_ENCODER_SHINE, L"Shine"},
        {"Layer II", Header(JointStereo, 0xFD), "", MPEG_ENCODER_QDESIGN, L"QDesign"},
        {"LAME vendor string", Header(JointStereo), "LAME3.98", MPEG_ENCODER_LAME, L"LAME 3.98"},
        {"LAME without a version", Header(JointStereo), "LAMEx.yz", MPEG_ENCODER_LAME, L"LAME"},
        {"GOGO vendor string", Header(JointStereo), "GOGO", MPEG_ENCODER_GOGO, L"GoGo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve frames. The Layer II case (second byte 0xFD) uses 522-byte frames, and the others
        // use the 417 bytes of the default header.
        std::string bytes = Frames(c.header, 12, c.header[1] == '\xFD' ? 522 : 417);
        // The vendor search looks at the last five frame lengths of the
        // first buffer.
        if (!c.vendor.empty()) bytes.replace(3000, c.vendor.size(), c.vendor);
        // Offset 3,000 plus the vendor length stays within the first 3,458-byte buffer and
        // overwrites fill bytes of the eighth frame (3000 / 417 = 7.2), leaving every header
        // intact.
        TagFile file(bytes);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(file.path));
        EXPECT_EQ(m.EncoderID(), c.id);
        EXPECT_EQ(m.Encoder(), c.text);
    }
}

TEST(MPEGaudio, AudioSizeFromTheTSIZFrame) {
    const std::string audio = Frames(Header(Stereo), 10);
    const std::pair<std::string, int64_t> cases[] = {{"123456", 123456}, {"12ab", 0}, {"", 0}};
    for (const auto& [text, expected] : cases) {
        std::string frame = "TSIZ";
        // An ID3v2.3 frame: the ID, a 4-byte size covering the encoding byte and the text, two
        // flag bytes and an encoding byte of 0 (the three zeros), then the text without a
        // terminator.
        AppendUInt32BE(frame, static_cast<uint32_t>(text.size() + 1));
        frame += std::string(3, '\0') + text;
        std::string tag = std::string("ID3\x03\x00\x00\x00\x00", 8);
        // The frame is far under 128 x 128 bytes, so only the two low size bytes are needed, 7
        // bits each. For "123456" the frame is 4 + 4 + 3 + 6 = 17 bytes.
        tag.push_back(static_cast<char>(frame.size() >> 7));
        tag.push_back(static_cast<char>(frame.size() & 0x7F));
        TagFile file(tag + frame + audio);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(file.path));
        EXPECT_EQ(m.MPEGStart(), static_cast<int64_t>(tag.size() + frame.size()));
        // Text that is not a whole number, or no text at all, gives 0.
        EXPECT_EQ(m.AudioSizeTag(), expected) << text;
    }
}

TEST(MPEGaudio, VendorStringFromTheFileEnd) {
    // Without a mark in the first buffer, the last 3,458 bytes in front of
    // an ID3v1 block are searched.
    for (const bool withID3v1 : {false, true}) {
        SCOPED_TRACE(withID3v1);
        std::string bytes = Frames(Header(JointStereo), 30);
        // 30 frames make 12,510 bytes. The vendor string lands 500 bytes before their end, outside
        // the first buffer but inside the last 3,458 bytes.
        bytes.replace(bytes.size() - 500, 8, "LAME3.99");
        if (withID3v1) bytes += "TAG" + std::string(125, '\0');
        TagFile file(bytes);
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(file.path));
        EXPECT_EQ(m.VendorID(), "LAME3.99");
        EXPECT_EQ(m.Encoder(), L"LAME 3.99");
        // The ID3v1 block is left out either way, so the end stays at the end of the last frame.
        EXPECT_EQ(m.MPEGEnd(), 30 * 417);
    }
}

TEST(MPEGaudio, BrokenLyrics3BlockDoesNotSpoilTheFile) {
    // A Lyrics3 trailer whose size points before the file start: no Lyrics3
    // block, and the MPEG data is still read.
    const std::string audio = Frames(Header(JointStereo), 10);
    // 999999 is the six-digit size field of the Lyrics3 trailer, larger than the 4,170 bytes in
    // front of it.
    const std::string bytes = audio + "999999LYRICS200" + "TAG" + std::string(125, '\0');
    TagFile file(bytes);
    TMPEGaudio m;
    ASSERT_TRUE(m.ReadFromFile(file.path));
    EXPECT_TRUE(m.Valid());
    EXPECT_TRUE(m.ID3v1().Exists());
    EXPECT_FALSE(m.ID3v1().ExistsLyrics2());
    // Only the 128-byte ID3v1 block is cut off; the 15 trailer bytes count as part of the MPEG
    // data.
    EXPECT_EQ(m.MPEGEnd(), static_cast<int64_t>(bytes.size()) - 128);
}
