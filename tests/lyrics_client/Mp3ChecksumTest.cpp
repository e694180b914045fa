// The MP3 checksum and file information: offsets cross-checked with mutagen,
// the same audio behind tags of different sizes, and the tag fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

// mutagen's first-frame offset of each file and hashlib's MD5 of the
// 163,840 bytes from there (zeros past the end), one line per file.
std::vector<std::string> MutagenChecksums(const std::vector<std::wstring>& files) {
    // The helper script is written into a fresh temporary directory and run once with
    // /usr/bin/python3 for all files.
    qvtest::TempDir dir;
    const std::wstring script = dir.File(L"mp3sum.py");
    EXPECT_TRUE(qvtest::WriteFileBytes(script,
                                       "import hashlib, sys\n"
                                       "from mutagen.mp3 import MP3\n"
                                       "for name in sys.argv[1:]:\n"
                                       "    offset = MP3(name).info.frame_offset\n"
                                       "    with open(name, 'rb') as f:\n"
                                       "        f.seek(offset)\n"
                                       "        d = f.read(163840)\n"
                                       "    d += bytes(163840 - len(d))\n"
                                       "    print(offset, hashlib.md5(d).hexdigest().upper())\n"));
    std::string command = "/usr/bin/python3 '" + qvtest::HostPath(script) + "'";
    // Each path is single-quoted for the shell. The script prints one line per argument in order,
    // so the lines pair with the files by index.
    for (const auto& f : files) command += " '" + qvtest::HostPath(f) + "'";
    std::string out;
    // EXPECT is used because gtest's ASSERT cannot sit in a function that returns a value. A
    // failed run still returns whatever lines were printed, and the caller's size check catches a
    // short list.
    EXPECT_EQ(qvtest::RunHostCommand(command, &out), 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits the output on newlines, and a trailing newline adds no empty line. For example, with
    // "a\nb\n" the loop takes "a", then "b", then stops with at equal to 4.
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(Mp3Checksum, MatchesMutagensFirstFrame) {
    const std::vector<std::wstring> names = {L"mp3-cbr-id3v23.mp3", L"mp3-cbr-notag.mp3", L"mp3-ffmpeg-id3v24.mp3",
                                             L"mp3-id3v23-id3v1.mp3", L"mp3-mpeg1-cbr-stereo.mp3"};
    std::vector<std::wstring> files;
    for (const auto& n : names) files.push_back(qvtest::DataFile(n));
    const std::vector<std::string> expected = MutagenChecksums(files);
    // A different count means the script failed or skipped a file, and the index pairing below
    // would then be wrong.
    ASSERT_EQ(expected.size(), files.size());
    ASSERT_TRUE(LyricsStart());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(qv::WideToUtf8(names[i]));
        std::string checksum;
        MakeMp3Checksum(files[i], checksum);
        TLyricsMp3Info info;
        LyricsGetMp3Info(info, files[i].c_str());
        EXPECT_EQ(info.Valid, 1);
        // The offset and checksum are joined exactly as the script prints them: decimal offset,
        // one space, uppercase hex digest.
        EXPECT_EQ(std::to_string(info.FirstFrameOffset) + " " + checksum, expected[i]);
    }
    LyricsStop();
}

// A minimal ID3v2.3 tag: a title frame and `padding` zero bytes.
std::string Id3v2Tag(size_t padding) {
    // The leading zero byte is the frame's text-encoding byte, so title is 14 bytes long.
    const std::string title = std::string("\0", 1) + "Morning Light";
    std::string frame = "TIT2";
    // Only the low byte of the four-byte frame size is filled. That is enough for text under 256
    // bytes.
    frame += std::string("\0\0\0", 3) + static_cast<char>(title.size());  // size
    frame += std::string("\0\0", 2) + title;                                // flags, text
    // The tag size excludes the 10-byte tag header. The frame is 4 + 4 + 2 + 14 = 24 bytes, plus
    // the padding.
    const size_t size = frame.size() + padding;
    std::string tag = "ID3";
    tag += std::string("\x03\x00\x00", 3);  // version 2.3, no flags
    // Seven bits per byte, high byte first. For example, padding 70000 gives size 70024 = 4·16384
    // + 35·128 + 8, written as bytes 0, 4, 35, 8.
    for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);  // synchsafe
    return tag + frame + std::string(padding, '\0');
}

TEST(Mp3Checksum, SameAudioBehindTagsOfDifferentSizes) {
    qvtest::TempDir dir;
    const std::string audio = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-notag.mp3"));
    std::string plain;
    MakeMp3Checksum(qvtest::DataFile(L"mp3-cbr-notag.mp3"), plain);
    ASSERT_EQ(plain.size(), 32u);
    // Padding from none to over 64 KiB moves where the audio starts. The checksum must follow the
    // first frame, not a fixed offset.
    for (size_t padding : {0u, 100u, 4096u, 70000u}) {
        const std::wstring file = dir.File(L"tagged" + std::to_wstring(padding) + L".mp3");
        ASSERT_TRUE(qvtest::WriteFileBytes(file, Id3v2Tag(padding) + audio));
        std::string checksum;
        MakeMp3Checksum(file, checksum);
        EXPECT_EQ(checksum, plain) << padding;
    }
}

TEST(Mp3Checksum, NotAnMp3GivesNone) {
    qvtest::TempDir dir;
    const std::wstring text = dir.File(L"text.mp3");
    ASSERT_TRUE(qvtest::WriteFileBytes(text, std::string(5000, 'x')));
    const struct {
        const char* name;
        std::wstring file;
    } cases[] = {{"text", text}, {"missing", dir.File(L"missing.mp3")}, {"empty name", L""}};
    ASSERT_TRUE(LyricsStart());
    for (const auto& c : cases) {
        // The checksum is pre-filled so the test shows MakeMp3Checksum clears it on failure rather
        // than leaving the old text.
        std::string checksum = "old";
        MakeMp3Checksum(c.file, checksum);
        EXPECT_EQ(checksum, "") << c.name;
        TLyricsMp3Info info;
        // Valid is set to 1 first, so a 0 afterwards proves LyricsGetMp3Info wrote it.
        info.Valid = 1;
        LyricsGetMp3Info(info, c.file.c_str());
        EXPECT_EQ(info.Valid, 0) << c.name;
        EXPECT_EQ(info.Artist, nullptr);
    }
    LyricsStop();
}

TEST(Mp3Info, TagsFillArtistAndTitle) {
    const struct {
        const wchar_t* file;
        const wchar_t* artist;  // nil: no pointer expected
        const wchar_t* title;
    } cases[] = {
        {L"mp3-cbr-id3v23.mp3", L"Quenvarel Demo", L"Morning Light"},
        {L"mp3-vbr-id3v1.mp3", L"Quenvarel Demo", L"Morning Light"},  // from ID3v1
        {L"mp3-ffmpeg-id3v24.mp3", L"Quenvarel Demo", L"Morning Light"},
        {L"mp3-cbr-notag.mp3", nullptr, nullptr},
    };
    ASSERT_TRUE(LyricsStart());
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::WideToUtf8(c.file));
        TLyricsMp3Info info;
        LyricsGetMp3Info(info, qvtest::DataFile(c.file).c_str());
        EXPECT_EQ(info.Valid, 1);
        // Artist and title come from ID3v2 or, for the VBR file, from ID3v1. The untagged file
        // must leave both pointers null yet still count as valid.
        if (c.artist) {
            ASSERT_NE(info.Artist, nullptr);
            EXPECT_STREQ(info.Artist, c.artist);
            ASSERT_NE(info.Title, nullptr);
            EXPECT_STREQ(info.Title, c.title);
        } else {
            EXPECT_EQ(info.Artist, nullptr);
            EXPECT_EQ(info.Title, nullptr);
        }
        // Bit rate and duration come from the audio frames, not the tags, so they are checked for
        // the untagged file too.
        EXPECT_GT(info.BitRate, 0u);
        EXPECT_GT(info.Duration, 0.5);
    }
    LyricsStop();
}

} // namespace
} // namespace qv
