#include <gtest/gtest.h>

#include <string>

#include "lyrics_client/LyricsClient.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

TEST(LyricsHost, SettingsKey) {
    qvtest::TempDir dir;
    const std::wstring ini = dir.File(L"Quenvarel2.INI");
    ASSERT_TRUE(qvtest::WriteFileBytes(ini, "[QUENVAREL2_SETUP]\r\nLYRICS_TIMEOUT=5\r\nLYRICS_HOST= lyrics.example:8080 \r\n"));
    EXPECT_EQ(ReadLyricsHostSetting(ini), L"lyrics.example:8080");
    ASSERT_TRUE(qvtest::WriteFileBytes(ini, "[QUENVAREL2_SETUP]\r\nLYRICS_TIMEOUT=5\r\n"));
    EXPECT_EQ(ReadLyricsHostSetting(ini), L"");
    EXPECT_EQ(ReadLyricsHostSetting(dir.File(L"missing.ini")), L"");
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
