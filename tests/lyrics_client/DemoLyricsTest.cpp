// The local lyrics service's demo lyrics must be found by the checksums of
// the fixture files, computed from each format's audio-data offset.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "lyrics_client/LyricsClient.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// title -> checksums listed in demo_lyrics.json (read by Python's json).
std::map<std::string, std::set<std::string>> DemoChecksums() {
    // The demo data lives in the source tree and is read through its host path.
    const std::string demo = qvtest::HostPath(qvtest::SourceDir() + L"\\tools\\lyrics_service\\demo\\demo_lyrics.json");
    std::string out;
    // Python prints one line per entry: the title, then its checksums, all joined by '|'. An entry
    // without checksums prints its title alone.
    const int rc = qvtest::RunHostCommand(
        "python3 -c \"import json,sys\n"
        "for e in json.load(open(sys.argv[1], encoding='utf-8'))['entries']:\n"
        "    print(e['title'], *e.get('checksums', []), sep='|')\" '" + demo + "'",
        &out);
    EXPECT_EQ(rc, 0) << out;
    std::map<std::string, std::set<std::string>> result;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string title, checksum;
        std::getline(fields, title, '|');
        // Indexing with operator[] creates a set even for a title with no checksums. Entries that
        // share a title merge into one set.
        auto& checksums = result[title];
        while (std::getline(fields, checksum, '|')) checksums.insert(checksum);
    }
    return result;
}

std::string Checksum(const std::wstring& file, int64_t offset) {
    std::string checksum;
    MakeFileChecksum(file, checksum, offset);
    return checksum;
}

} // namespace

TEST(DemoLyrics, EveryFixtureIsFoundByItsAudioChecksum) {
    struct Fixture { const wchar_t* Name; const char* Title; };
    const Fixture fixtures[] = {
        {L"mp3-cbr-id3v23.mp3", "Morning Light"},   {L"mp3-vbr-id3v1.mp3", "Morning Light"},
        {L"mp3-cbr-notag.mp3", "Morning Light"},    {L"mp3-ffmpeg-id3v24.mp3", "Morning Light"},
        {L"mp3-id3v23-id3v1.mp3", "Morning Light"}, {L"ogg-oggenc.ogg", "Evening Rain"},
        {L"flac-picture.flac", "River Song"},       {L"wma-ffmpeg.wma", "Night Train"},
    };
    const auto demo = DemoChecksums();
    for (const auto& f : fixtures) {
        SCOPED_TRACE(qvtest::HostPath(f.Name));
        const std::wstring path = qvtest::DataFile(f.Name);
        // The extension runs from the last dot, so "wma-ffmpeg.wma" gives ".wma".
        const std::wstring ext = std::wstring(f.Name).substr(std::wstring(f.Name).rfind(L'.'));
        std::string checksum;
        // Each format hashes from its own audio start: MP3 through MakeMp3Checksum, Ogg from
        // HashStart, WMA from WmaAudioDataOffset. FLAC uses offset 0.
        if (ext == L".mp3") {
            MakeMp3Checksum(path, checksum);
        } else if (ext == L".ogg") {
            TOggVorbis ogg;
            ASSERT_TRUE(ogg.ReadFromFile(path));
            checksum = Checksum(path, ogg.HashStart());
        } else if (ext == L".wma") {
            TWMAProperty info;
            ASSERT_TRUE(ReadWmaFile(path, info));
            checksum = Checksum(path, WmaAudioDataOffset(info));
        } else {
            checksum = Checksum(path, 0);
        }
        // A non-empty checksum is required before the lookup, so "no data" cannot pass as a miss.
        ASSERT_EQ(checksum.size(), 32u);
        const auto entry = demo.find(f.Title);
        ASSERT_NE(entry, demo.end());
        // The checksum must be one of those listed under this title; matching any other title does
        // not count.
        EXPECT_TRUE(entry->second.count(checksum)) << f.Title << " lacks " << checksum;
    }
}
