// End to end: the lyrics client against the local lyrics service, started in
// a second process on a free port of 127.0.0.1 with its demo lyrics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

std::string ServiceScript() {
    return qvtest::HostPath(qvtest::SourceDir() + L"\\tools\\lyrics_service\\lyrics_service.py");
}

class LyricsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db = qvtest::HostPath(Dir.File(L"lyrics.sqlite3"));
        std::string out;
        ASSERT_EQ(qvtest::RunHostCommand(Service("load-demo"), &out), 0) << out;
    }
    void TearDown() override {
        LyricsStop();
        LyricsSetHost(L"");
    }

    std::string Service(const std::string& command) const {
        return "/usr/bin/python3 '" + ServiceScript() + "' --db '" + Db + "' " + command;
    }

    // Starts the service and the client, pointed at it.
    void Serve() {
        const std::wstring ready = Dir.File(L"port");
        Server = std::make_unique<qvtest::HostProcess>(
            Service("serve --host 127.0.0.1 --port 0 --quiet --ready-file '" + qvtest::HostPath(ready) + "'"), ready);
        ASSERT_TRUE(Server->Ready()) << Server->Log();
        const int port = std::atoi(qvtest::ReadFileBytes(ready).c_str());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(LyricsStart());
        LyricsSetHost(L"127.0.0.1:" + std::to_wstring(port));
    }

    qvtest::TempDir Dir;
    std::string Db;
    std::unique_ptr<qvtest::HostProcess> Server;
    qvtest::MessageBoxRecorder Boxes;
};

TEST_F(LyricsServiceTest, SearchByArtistAndTitle) {
    Serve();
    const LyricsResult count = LyricsSearchByTitle(L"Quenvarel Demo", L"Morning Light");
    ASSERT_EQ(count, 2) << Server->Log();
    bool korean = false;
    for (int i = 0; i < count; ++i) {
        TLyricsInfo info;
        LyricsGetInfo(info, i);
        ASSERT_NE(info.Title, nullptr);
        EXPECT_STREQ(info.Artist, L"Quenvarel Demo");
        EXPECT_STREQ(info.Title, L"Morning Light");
        const wchar_t* lyric = LyricsGetLyric(i);
        ASSERT_NE(lyric, nullptr);
        const std::wstring text = lyric;
        EXPECT_EQ(text.rfind(L"[00:00.00]", 0), 0u) << i;
        if (text.find(L"\uC544\uCE68 \uBE5B") != std::wstring::npos) {  // "아침 빛"
            korean = true;
            EXPECT_STREQ(info.RegisterName, L"\uB370\uBAA8");  // "데모"
        }
    }
    EXPECT_TRUE(korean);

    // Markup in the terms travels escaped and finds nothing.
    EXPECT_EQ(LyricsSearchByTitle(L"Quenvarel Demo", L"<Morning> & Light"), 0);
    EXPECT_EQ(LyricsSearchByTitle(L"Nobody", L"Nothing"), 0);
    EXPECT_EQ(Boxes.Count(), 0u) << Server->Log();
}

TEST_F(LyricsServiceTest, SearchByChecksumOfAnMp3File) {
    const std::wstring mp3 = qvtest::DataFile(L"mp3-cbr-id3v23.mp3");
    std::string checksum;
    MakeMp3Checksum(mp3, checksum);
    ASSERT_EQ(checksum.size(), 32u);
    // The demo lyrics know the fixture's checksum; the service also learns it
    // with a lyric of its own.
    const std::wstring lrc = Dir.File(L"song.lrc");
    ASSERT_TRUE(qvtest::WriteFileBytes(
        lrc, "[ar:Quenvarel Demo]\n[ti:River Song]\n[00:01.00]\xEA\xB0\x95\n[00:02.50]line two\n"));
    std::string out;
    ASSERT_EQ(
        qvtest::RunHostCommand(Service("import-lrc '" + qvtest::HostPath(lrc) + "' --checksum " + checksum), &out), 0)
        << out;
    Serve();

    const LyricsResult count = LyricsSearchByChecksum(checksum.c_str());
    ASSERT_EQ(count, 3) << Server->Log();  // two demo lyrics and the imported one
    int imported = -1, demo = 0;
    for (int i = 0; i < count; ++i) {
        TLyricsInfo info;
        LyricsGetInfo(info, i);
        ASSERT_NE(info.Title, nullptr);
        EXPECT_STREQ(info.Artist, L"Quenvarel Demo");
        if (std::wstring(info.Title) == L"River Song") imported = i;
        if (std::wstring(info.Title) == L"Morning Light") ++demo;
    }
    EXPECT_EQ(demo, 2);
    ASSERT_GE(imported, 0);
    ASSERT_NE(LyricsGetLyric(imported), nullptr);
    const std::wstring lyric = LyricsGetLyric(imported);
    EXPECT_NE(lyric.find(L"[00:01.00]\uAC15"), std::wstring::npos) << WideToUtf8(lyric);
    EXPECT_NE(lyric.find(L"[00:02.50]line two"), std::wstring::npos);

    // The same audio without tags has the same checksum; other audio finds
    // nothing.
    std::string untagged;
    MakeMp3Checksum(qvtest::DataFile(L"mp3-cbr-notag.mp3"), untagged);
    EXPECT_EQ(untagged, checksum);
    std::string other;
    MakeMp3Checksum(qvtest::DataFile(L"mp3-mpeg1-cbr-stereo.mp3"), other);
    ASSERT_EQ(other.size(), 32u);
    EXPECT_NE(other, checksum);
    EXPECT_EQ(LyricsSearchByChecksum(other.c_str()), 0);
    EXPECT_EQ(Boxes.Count(), 0u) << Server->Log();
}

} // namespace
} // namespace qv
