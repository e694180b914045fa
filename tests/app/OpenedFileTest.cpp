// Opening a file without the window: each format's reader, offset and
// checksum against independent tools, refused files, the stored lyrics of
// the tag, and the stored-lyrics text as display lines.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/OpenedFile.h"
#include "app/SingleSearch.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using Lines = std::vector<std::wstring>;

namespace {

// Audio-data offset and the MD5 of the 163,840 bytes from there (zeros past
// the end), found apart from the program: mutagen's first MPEG frame, the
// Ogg oracle's comment end + 12, the ASF Header Object's size + 24, 0 for
// FLAC. One line "name offset MD5" per file.
std::map<std::string, std::string> OracleOffsets(const std::vector<std::wstring>& files) {
    qvtest::TempDir dir;
    const std::wstring script = dir.File(L"offsets.py");
    EXPECT_TRUE(qvtest::WriteFileBytes(
        script,
        "import hashlib, os, struct, subprocess, sys\n"
        "from mutagen.mp3 import MP3\n"
        "ogg = sys.argv[1]\n"
        "for name in sys.argv[2:]:\n"
        "    ext = name.rsplit('.', 1)[1].lower()\n"
        "    data = open(name, 'rb').read()\n"
        "    if ext == 'mp3': offset = MP3(name).info.frame_offset\n"
        "    elif ext == 'ogg': offset = int(subprocess.check_output(['/usr/bin/python3', ogg, name]).split()[0])\n"
        "    elif ext == 'wma': offset = struct.unpack('<Q', data[16:24])[0] + 24\n"
        "    else: offset = 0\n"
        "    block = data[offset:offset + 163840]\n"
        "    block += bytes(163840 - len(block))\n"
        "    print(os.path.basename(name), offset, hashlib.md5(block).hexdigest().upper())\n"));
    std::string command = "/usr/bin/python3 '" + qvtest::HostPath(script) + "' '" +
                          qvtest::HostPath(qvtest::SourceDir() + L"\\tests\\support\\ogg_hash_start.py") + "'";
    for (const auto& f : files) command += " '" + qvtest::HostPath(f) + "'";
    std::string out;
    EXPECT_EQ(qvtest::RunHostCommand(command, &out), 0) << out;
    std::map<std::string, std::string> result;
    std::istringstream lines(out);
    for (std::string name, offset, md5; lines >> name >> offset >> md5;) result[name] = offset + " " + md5;
    return result;
}

struct FixtureCase {
    const wchar_t* Name;
    TFileType Type;
    const wchar_t* Artist;
    const wchar_t* Title;
};

const FixtureCase Fixtures[] = {
    {L"mp3-cbr-id3v23.mp3", TFileType::MP3, L"Quenvarel Demo", L"Morning Light"},
    {L"mp3-vbr-id3v1.mp3", TFileType::MP3, L"Quenvarel Demo", L"Morning Light"},
    {L"mp3-cbr-notag.mp3", TFileType::MP3, L"", L""},
    {L"mp3-ffmpeg-id3v24.mp3", TFileType::MP3, L"Quenvarel Demo", L"Morning Light"},
    {L"mutagen-lyrics-v24.mp3", TFileType::MP3, L"모른 가수", L"Morning Light"},
    {L"ogg-oggenc.ogg", TFileType::OGG, L"Quenvarel Demo", L"Evening Rain"},
    {L"ogg-ffmpeg.ogg", TFileType::OGG, L"Quenvarel Demo", L"Harbour Lights"},
    {L"flac-picture.flac", TFileType::FLAC, L"Quenvarel Demo", L"River Song"},
    {L"wma-ffmpeg.wma", TFileType::WMA, L"Quenvarel Demo", L"Night Train"},
    {L"wma-sync-lyrics.wma", TFileType::WMA, L"Quenvarel Demo", L"Night Train"},
};

} // namespace

TEST(OpenedFile, EveryFormatGivesTypeTagOffsetAndChecksumOfTheIndependentTools) {
    std::vector<std::wstring> files;
    for (const auto& f : Fixtures) files.push_back(qvtest::DataFile(f.Name));
    const auto oracle = OracleOffsets(files);
    ASSERT_EQ(oracle.size(), std::size(Fixtures));
    TAudioReaders readers;  // reused file after file, as the main window does
    for (const auto& f : Fixtures) {
        const std::string name = WideToUtf8(f.Name);
        SCOPED_TRACE(name);
        TOpenedAudio info;
        ASSERT_TRUE(OpenAudioFile(qvtest::DataFile(f.Name), readers, TOpenOptions{}, info));
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ(info.Type, f.Type);
        EXPECT_EQ(info.Artist, f.Artist);
        EXPECT_EQ(info.Title, f.Title);
        EXPECT_EQ(std::to_string(info.AudioDataOffset) + " " + info.Checksum, oracle.at(name));
        // The checksum of a fresh open agrees with the one made in the same open.
        EXPECT_EQ(AudioChecksum(qvtest::DataFile(f.Name), info.AudioDataOffset), info.Checksum);
    }
}

TEST(OpenedFile, RefusedFilesReportTheirTypeAndNothingElse) {
    qvtest::TempDir dir;
    const std::string junk(4000, 'x');
    struct Case {
        const wchar_t* Name;
        TFileType Type;
        bool Write;
    } cases[] = {
        {L"junk.mp3", TFileType::MP3, true}, {L"junk.WMA", TFileType::WMA, true},     {L"junk.ogg", TFileType::OGG, true},
        {L"junk.Flac", TFileType::FLAC, true}, {L"missing.mp3", TFileType::MP3, false}, {L"song.wav", TFileType::Unknown, true},
        {L"noext", TFileType::Unknown, true},     {L"dir.mp3\\file", TFileType::Unknown, false},
    };
    TAudioReaders readers;
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Name));
        const std::wstring path = dir.File(c.Name);
        if (c.Write) {
            ASSERT_TRUE(qvtest::WriteFileBytes(path, junk));
        }
        TOpenedAudio info;
        info.Artist = L"stale";
        EXPECT_FALSE(OpenAudioFile(path, readers, TOpenOptions{}, info));
        EXPECT_FALSE(info.Valid);
        EXPECT_EQ(info.Type, c.Type);
        EXPECT_EQ(IsSupportedFile(path), c.Type != TFileType::Unknown);
        EXPECT_TRUE(info.Artist.empty());
        EXPECT_TRUE(info.Checksum.empty());
        if (c.Write) {
            EXPECT_EQ(qvtest::ReadFileBytes(path), junk);
        }
    }
}

TEST(OpenedFile, StoredLyricsOfTheTagInTagOrderAtMostEight) {
    TAudioReaders readers;
    struct Case {
        const wchar_t* Name;
        size_t Total;
        std::vector<std::pair<std::wstring, std::wstring>> LanguageAndDescription;
    } cases[] = {
        {L"mp3-sylt-three.mp3", 3, {{L"kor", L"가사"}, {L"", L"nolang"}, {L"eng", L""}}},
        {L"mp3-sylt-ten.mp3",
         10,
         {{L"eng", L"d1"}, {L"eng", L"d2"}, {L"eng", L"d3"}, {L"eng", L"d4"}, {L"eng", L"d5"}, {L"eng", L"d6"},
          {L"eng", L"d7"}, {L"eng", L"d8"}}},
        {L"wma-sync-lyrics.wma", 4, {{L"", L"demo"}}},  // the first of four attributes
        {L"mp3-cbr-id3v23.mp3", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Name));
        TOpenedAudio info;
        ASSERT_TRUE(OpenAudioFile(qvtest::DataFile(c.Name), readers, TOpenOptions{}, info));
        EXPECT_EQ(info.StoredLyricsTotal, c.Total);
        ASSERT_EQ(info.StoredLyrics.size(), c.LanguageAndDescription.size());
        for (size_t i = 0; i < info.StoredLyrics.size(); ++i) {
            EXPECT_EQ(info.StoredLyrics[i].Language, c.LanguageAndDescription[i].first) << i;
            EXPECT_EQ(info.StoredLyrics[i].Description, c.LanguageAndDescription[i].second) << i;
            EXPECT_FALSE(StoredLyricDisplayLines(info.StoredLyrics[i].Text).empty()) << i;
        }
        // Without the stored lyrics asked for, none are read.
        TOpenOptions plain;
        plain.StoredLyrics = false;
        ASSERT_TRUE(OpenAudioFile(qvtest::DataFile(c.Name), readers, plain, info));
        EXPECT_TRUE(info.StoredLyrics.empty());
    }
    // Each frame shows its own text: the ten differ.
    TOpenedAudio ten;
    ASSERT_TRUE(OpenAudioFile(qvtest::DataFile(L"mp3-sylt-ten.mp3"), readers, TOpenOptions{}, ten));
    EXPECT_EQ(StoredLyricDisplayLines(ten.StoredLyrics[7].Text).front(), L"[00:00:800] Lyric 8");
}

TEST(StoredLyricText, TimeStampsInMilliseconds) {
    const std::pair<const wchar_t*, int> cases[] = {
        {L"[00:00:000]", 0},     {L"[01:02:345]", 62345}, {L"[ 1: 2: 30]", 62030}, {L"[99:59:999]", 5999999},
        {L"[0a:00:000]", -1},    {L"[00:  :000]", -1},    {L"[-1:00:000]", -1},    {L"[00.00.000]", -1},
        {L"[00:00]", -1},        {L"", -1},
    };
    for (const auto& [stamp, ms] : cases) EXPECT_EQ(TimeStampToMSec(stamp), ms) << WideToUtf8(stamp);
}

TEST(StoredLyricText, DisplayLinesFromTheTagText) {
    const struct {
        const wchar_t* Text;
        Lines Expected;
    } cases[] = {
        // Entries on one line, then a line feed that ends it.
        {L"[00:01:000]Hello[00:01:500] there\n[00:02:500]World",
         {L"[00:01:000] Hello", L"[00:01:500]  there", L" ", L"[00:02:500] World"}},
        // Text before the first stamp and an invalid stamp are passed over.
        {L"intro[00:xx:000]bad[00:03:000]Three", {L"[00:03:000] Three"}},
        // No valid stamp: nothing.
        {L"no stamps at all", {}},
        {L"[00:01:000]", {}},
        {L"", {}},
        // A last stamp at the very end: its line is empty, nothing read past the text.
        {L"[00:01:000]a[00:02:000]", {L"[00:01:000] a[00:02:000]"}},
        {L"[00:01:000]ab[00:02:000]", {L"[00:01:000] ab[00:02:000]"}},
        {L"[00:01:000]a\n[00:02:000]b", {L"[00:01:000] a", L" ", L"[00:02:000] b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredLyricDisplayLines(c.Text), c.Expected) << WideToUtf8(c.Text);
    }

    // A long text is shown whole: every entry, the last one to its end.
    std::wstring text;
    for (int i = 0; i < 5000; ++i) text += L"[00:00:" + std::wstring(i % 10 ? L"100" : L"200") + L"]x\n";
    text += L"[00:09:000]" + std::wstring(10000, L'z');
    const Lines lines = StoredLyricDisplayLines(text);
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines.back(), L"[00:09:000] " + std::wstring(10000, L'z'));
}

TEST(SingleSearch, KeysItemsAndTheHashTestScan) {
    EXPECT_EQ(TitleSearchKey(L"A & B", L"Rock & Roll"), L"가수 : A & B & 제목 : Rock & Roll");
    EXPECT_EQ(TitleSearchKey(L"", L"Alone"), L"제목 : Alone");
    EXPECT_EQ(ResultListItem({L"album", L"Artist", L"Title", L"reg"}), L"Artist > Title (by reg)");
    EXPECT_EQ(ResultListItem({L"album", L"Artist", L"Title", L""}), L"Artist > Title");

    EXPECT_EQ(CheckHashTestTarget(HashTestDefault), L"");
    EXPECT_EQ(CheckHashTestTarget("abc"), L"Hash code length should be 32");
    EXPECT_EQ(CheckHashTestTarget("AECBDC8FF33A8172AD454B77B9C02C86"), L"Invalid character(s) in Hash code");

    // The scan finds the offset whose checksum is asked for, and stops when told.
    const std::wstring file = qvtest::DataFile(L"mp3-cbr-id3v23.mp3");
    const std::string at37 = AudioChecksum(file, 37);
    std::vector<int64_t> seen;
    EXPECT_EQ(FindChecksumOffset(file, at37, 100, [&](int64_t o) { seen.push_back(o); return true; }), 37);
    EXPECT_EQ(seen.size(), 38u);
    EXPECT_EQ(FindChecksumOffset(file, at37, 100, [](int64_t o) { return o < 10; }), -1);
    EXPECT_EQ(FindChecksumOffset(file, at37, 36, nullptr), -1);
    EXPECT_EQ(FindChecksumOffset(L"Z:\\no\\such\\file.mp3", at37, 100, nullptr), -1);
}
