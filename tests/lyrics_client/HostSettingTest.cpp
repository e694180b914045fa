#include <gtest/gtest.h>

#include <string>

#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

// Also beside a program kept in a folder whose name ends in a dot.
TEST(LyricsHost, SettingsKey) {
    qvtest::TempDir dir;
    ASSERT_TRUE(qvtest::MakeFolder(dir.File(L"Tools v2.")));
    for (const std::wstring& folder : {dir.Path(), dir.File(L"Tools v2.")}) {
        SCOPED_TRACE(WideToUtf8(folder));
        const std::wstring ini = folder + L"\\Quenvarel2.INI";
        ASSERT_TRUE(qvtest::WriteFileBytes(ini, "[QUENVAREL2_SETUP]\r\nLYRICS_TIMEOUT=5\r\nLYRICS_HOST= lyrics.example:8080 \r\n"));
        EXPECT_EQ(ReadLyricsHostSetting(ini), L"lyrics.example:8080");
        // In quotes, as the system's profile reader reads it too.
        ASSERT_TRUE(qvtest::WriteFileBytes(ini, "[QUENVAREL2_SETUP]\r\nLYRICS_HOST=\"lyrics.example:8080\"\r\n"));
        EXPECT_EQ(ReadLyricsHostSetting(ini), L"lyrics.example:8080");
        ASSERT_TRUE(qvtest::WriteFileBytes(ini, "[QUENVAREL2_SETUP]\r\nLYRICS_TIMEOUT=5\r\n"));
        EXPECT_EQ(ReadLyricsHostSetting(ini), L"");
        EXPECT_EQ(ReadLyricsHostSetting(folder + L"\\missing.ini"), L"");
    }
}

TEST(LyricsHost, OverrideThenDefault) {
    LyricsSetHost(L"127.0.0.1:1234");
    EXPECT_EQ(LyricsServiceHost(), L"127.0.0.1:1234");
    LyricsSetHost(L"");
    // The test program has no settings file beside it.
    EXPECT_EQ(LyricsServiceHost(), LyricsDefaultHost);
    EXPECT_EQ(std::wstring(LyricsDefaultHost), L"127.0.0.1:8931");
}

} // namespace
} // namespace qv
