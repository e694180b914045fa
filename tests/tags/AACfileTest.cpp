#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/TextConv.h"
#include "tags/AACfile.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;
using namespace qvtest;

namespace {

// ffprobe's figures for a file: "channels", "sample_rate", "bit_rate" of the
// stream and "duration" of the format.
std::map<std::string, double> ProbeFigures(const std::wstring& file) {
    std::string out;
    const int rc = RunHostCommand("ffprobe -v error -show_entries stream=channels,sample_rate,bit_rate:"
                                  "format=duration -of default=noprint_wrappers=1 " +
                                      HostPath(file),
                                  &out);
    std::map<std::string, double> figures;
    if (rc != 0) return figures;
    size_t p = 0;
    while (p < out.size()) {
        size_t end = out.find('\n', p);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(p, end - p);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) figures[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
        p = end + 1;
    }
    return figures;
}

} // namespace

TEST(AACfile, AdtsFromFfmpegAgreesWithFfprobe) {
    struct Case {
        const wchar_t* file;
        uint8_t version;
        const wchar_t* versionName;
    };
    const Case cases[] = {
        {L"aac-adts-mpeg4.aac", 2, L"MPEG-4"},
        {L"aac-adts-mpeg2.aac", 1, L"MPEG-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file);
        const std::wstring path = DataFile(c.file);
        const auto probe = ProbeFigures(path);
        ASSERT_EQ(probe.size(), 4u);
        TAACfile aac;
        ASSERT_TRUE(aac.ReadFromFile(path));
        EXPECT_TRUE(aac.Valid());
        EXPECT_EQ(aac.HeaderType(), L"ADTS");
        EXPECT_EQ(aac.MPEGVersionID(), c.version);
        EXPECT_EQ(aac.MPEGVersion(), c.versionName);
        EXPECT_EQ(aac.Profile(), L"AAC LC");
        EXPECT_EQ(aac.BitRateType(), L"VBR");
        EXPECT_EQ(aac.Channels(), probe.at("channels"));
        EXPECT_EQ(aac.SampleRate(), probe.at("sample_rate"));
        EXPECT_NEAR(aac.BitRate(), probe.at("bit_rate"), probe.at("bit_rate") * 0.03);
        EXPECT_NEAR(aac.Duration(), probe.at("duration"), probe.at("duration") * 0.03);
        // Every frame was walked: about one per 1024 samples.
        EXPECT_NEAR(aac.TotalFrames(), probe.at("duration") * aac.SampleRate() / 1024, 3);
        EXPECT_GT(aac.Ratio(), 0.0);
    }
}

TEST(AACfile, AdifHeaderFields) {
    // The crafted header: copyright id present, constant 128000 bit/s, AAC LC
    // at 48 kHz, one front, one side and one LFE element.
    TAACfile aac;
    ASSERT_TRUE(aac.ReadFromFile(DataFile(L"aac-adif.aac")));
    EXPECT_TRUE(aac.Valid());
    EXPECT_EQ(aac.HeaderType(), L"ADIF");
    EXPECT_EQ(aac.MPEGVersion(), L"MPEG-4");
    EXPECT_EQ(aac.Profile(), L"AAC LC");
    EXPECT_EQ(aac.BitRateType(), L"CBR");
    EXPECT_EQ(aac.BitRate(), 128000);
    EXPECT_EQ(aac.SampleRate(), 48000);
    EXPECT_EQ(aac.Channels(), 3);
    EXPECT_EQ(aac.FileSize(), 16024);
    EXPECT_DOUBLE_EQ(aac.Duration(), 16024.0 * 8 / 128000);
    EXPECT_EQ(aac.TotalFrames(), 0);
}

TEST(AACfile, TagsAroundTheStreamAreRead) {
    const std::wstring path = DataFile(L"aac-adts-tags.aac");
    TAACfile aac;
    ASSERT_TRUE(aac.ReadFromFile(path));
    EXPECT_TRUE(aac.ID3v2().Exists());
    EXPECT_EQ(aac.ID3v2().Title(), L"Tagged Title");
    EXPECT_EQ(aac.ID3v2().Artist(), L"Tagged Artist");
    EXPECT_TRUE(aac.APEtag().Exists());
    // ffmpeg names the APE items after the ID3v2 frames.
    EXPECT_EQ(aac.APEtag().SeekField("TIT2"), "Tagged Title");
    EXPECT_TRUE(aac.ID3v1().Exists());
    EXPECT_EQ(aac.ID3v1().Title(), "V1 Title");
    EXPECT_EQ(aac.ID3v1().Artist(), "V1 Artist");
    // The stream starts behind the ID3v2 tag and its figures agree with ffprobe.
    const auto probe = ProbeFigures(path);
    ASSERT_EQ(probe.size(), 4u);
    EXPECT_TRUE(aac.Valid());
    EXPECT_EQ(aac.Channels(), probe.at("channels"));
    EXPECT_EQ(aac.SampleRate(), probe.at("sample_rate"));
    EXPECT_NEAR(aac.BitRate(), probe.at("bit_rate"), probe.at("bit_rate") * 0.05);
}

// Crafted headers, and cuts of the fixtures: a stream cut inside its header
// or its first frame gives no figures; one cut later is measured from the
// frames it holds whole.
TEST(AACfile, CraftedAndCutStreams) {
    // A 7-byte ADTS header: MPEG-4, LC, 44.1 kHz, stereo, the given frame
    // length and buffer fullness.
    auto header = [](uint32_t frameLength, uint32_t fullness, uint32_t rateIndex = 4) {
        uint64_t h = 0;
        auto put = [&h](uint64_t v, int n) { h = (h << n) | (v & ((1ull << n) - 1)); };
        put(0xFFF, 12); put(0, 1); put(0, 2); put(1, 1);   // sync, MPEG-4, layer, no CRC
        put(1, 2); put(rateIndex, 4); put(0, 1); put(2, 3); // LC, rate, private, channels
        put(0, 4);                                          // original, home, copyright bits
        put(frameLength, 13); put(fullness, 11); put(0, 2); // length, fullness, blocks
        std::string bytes(7, '\0');
        for (int i = 0; i < 7; ++i) bytes[i] = static_cast<char>(h >> (8 * (6 - i)));
        return bytes;
    };
    struct Case {
        std::string what;
        std::string bytes;
        int frames, bitRate, sampleRate;
        bool valid;
    };
    const std::string vbrFrame = header(100, 0x7FF) + std::string(93, '\x11');
    std::vector<Case> cases = {
        // A frame length of 0 ends the walk instead of standing still.
        {"zero length", header(0, 0x7FF) + std::string(200, '\0'), 1, 0, 44100, false},
        {"zero length after two", vbrFrame + vbrFrame + header(0, 0x7FF) + std::string(50, '\0'), 3,
         static_cast<int>(std::lround(200.0 * 8 / 1024 / 3 * 44100)), 44100, true},
        // A constant-rate stream is measured by its first frame.
        {"cbr", header(300, 0x123) + std::string(293 + 300, '\x22'), 1,
         static_cast<int>(std::lround(300.0 * 8 / 1024 * 44100)), 44100, true},
        {"vbr to the end", vbrFrame + vbrFrame + vbrFrame, 3,
         static_cast<int>(std::lround(300.0 * 8 / 1024 / 3 * 44100)), 44100, true},
        // The last frame claims more than the file holds: the walk ends.
        {"truncated", vbrFrame + header(5000, 0x7FF) + std::string(10, '\0'), 2,
         static_cast<int>(std::lround(5100.0 * 8 / 1024 / 2 * 44100)), 44100, true},
        {"reserved rate", header(100, 0x123, 13) + std::string(93, '\0'), 1, 0, 0, false},
        {"0xFF but no sync", std::string("\xFF\x00\x00\x00", 4) + std::string(100, '\0'), 1, 0, 0, false},
        {"no header", std::string(100, 'x'), 0, 0, 0, false},
    };
    auto rate = [](double bytes, int frames, int sampleRate) {
        return static_cast<int>(std::lround(bytes * 8 / 1024 / frames * sampleRate));
    };
    for (const wchar_t* name : {L"aac-adts-mpeg4.aac", L"aac-adts-mpeg2.aac", L"aac-adts-tags.aac"}) {
        const std::string whole = ReadFileBytes(DataFile(name));
        TAACfile aac;
        ASSERT_TRUE(aac.ReadFromFile(DataFile(name)));
        const size_t start = static_cast<size_t>(aac.ID3v2().Size());
        const int hz = aac.SampleRate();
        // The 13-bit frame length at bit 30 of the first header.
        const size_t frame = (static_cast<uint8_t>(whole[start + 3]) & 3u) << 11 |
                             static_cast<uint8_t>(whole[start + 4]) << 3 | static_cast<uint8_t>(whole[start + 5]) >> 5;
        ASSERT_GT(frame, 7u);
        const std::string file = WideToUtf8(name) + " ";
        // Without a tag in front a file of 5 bytes is too short for the tag readers.
        if (start > 0) cases.push_back({file + "cut inside the header", whole.substr(0, start + 5), 0, 0, 0, false});
        cases.push_back({file + "cut inside the first frame", whole.substr(0, start + frame - 1), 0, 0, 0, false});
        cases.push_back({file + "cut after the first frame", whole.substr(0, start + frame), 1,
                         rate(frame, 1, hz), hz, true});
        // The walk counts the header it stops at, as at a failed sync.
        cases.push_back({file + "cut inside the second header", whole.substr(0, start + frame + 3), 2,
                         rate(frame, 2, hz), hz, true});
    }
    // The ADIF header ends at byte 27: its program configuration element
    // names one front, one side and one LFE element and an empty comment.
    // Behind an empty ID3v2 tag of 26 bytes, so that the tag readers find a
    // file long enough for them.
    const std::string adif = std::string("ID3\x03\0\0\0\0\0\x10", 10) + std::string(16, '\0') +
                             ReadFileBytes(DataFile(L"aac-adif.aac"));
    cases.push_back({"ADIF cut inside the channel counts", adif.substr(0, 26 + 22), 0, 0, 0, false});
    cases.push_back({"ADIF header without a stream", adif.substr(0, 26 + 27), 0, 0, 0, false});
    cases.push_back({"ADIF with a byte of stream", adif.substr(0, 26 + 28), 0, 128000, 48000, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TagFile file(c.bytes, L"crafted.aac");
        TAACfile aac;
        ASSERT_TRUE(aac.ReadFromFile(file.path));
        EXPECT_EQ(aac.TotalFrames(), c.frames);
        EXPECT_EQ(aac.BitRate(), c.bitRate);
        EXPECT_EQ(aac.SampleRate(), c.sampleRate);
        EXPECT_EQ(aac.Valid(), c.valid);
        EXPECT_EQ(file.Bytes(), c.bytes);
    }
}

TEST(AACfile, MissingFileIsFalse) {
    TempDir dir;
    TAACfile aac;
    EXPECT_FALSE(aac.ReadFromFile(dir.File(L"none.aac")));
    EXPECT_FALSE(aac.Valid());
    EXPECT_EQ(aac.HeaderType(), L"Unknown");
}
