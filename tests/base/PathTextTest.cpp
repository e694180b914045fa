// A path cut to a width for a one-line box: the leading folders give way to
// "...", the drive and the last part stay, and as many folders before the
// last part as fit are kept. Measured with the system's font in a real DC;
// the measurements a cut makes are counted.
#include <gtest/gtest.h>

#include <windows.h>

#include <bit>
#include <string>

#include "base/PathText.h"
#include "base/TextConv.h"
#include "tests/support/WorkCounts.h"

using namespace qv;

namespace {

class MinimizeNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dc, nullptr);
        ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    }
    void TearDown() override { ::DeleteDC(dc); }

    int Width(const std::wstring& text) const {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

    // The cut as the boxes have always made it: folders dropped from the
    // front one at a time until the path fits.
    std::wstring DroppingOneAtATime(const std::wstring& path, int maxWidth) const {
        if (Width(path) <= maxWidth) return path;
        const auto parts = Split(path, L'\\');
        if (parts.size() < 3) return path;
        for (size_t first = 1; first + 1 < parts.size(); ++first) {
            std::wstring candidate = parts.front() + L"\\...";
            for (size_t i = first + 1; i < parts.size(); ++i) candidate += L"\\" + parts[i];
            if (Width(candidate) <= maxWidth) return candidate;
        }
        return L"...\\" + parts.back();
    }

    HDC dc = ::CreateCompatibleDC(nullptr);
};

} // namespace

TEST_F(MinimizeNameTest, KeepsTheDriveTheNameAndTheFoldersNearestItThatFit) {
    const std::wstring path = L"C:\\Music\\Artist\\Album\\Song.mp3";
    const struct {
        int Width;
        std::wstring Shown;
    } cases[] = {
        {Width(path), path},
        {Width(L"C:\\...\\Artist\\Album\\Song.mp3"), L"C:\\...\\Artist\\Album\\Song.mp3"},
        {Width(L"C:\\...\\Album\\Song.mp3"), L"C:\\...\\Album\\Song.mp3"},
        {Width(L"C:\\...\\Album\\Song.mp3") - 1, L"C:\\...\\Song.mp3"},
        {Width(L"C:\\...\\Song.mp3") - 1, L"...\\Song.mp3"},
        {0, L"...\\Song.mp3"},
    };
    for (const auto& c : cases) EXPECT_EQ(MinimizeName(path, dc, c.Width), c.Shown) << c.Width;
    // Nothing to drop: the path as it is.
    EXPECT_EQ(MinimizeName(L"C:\\Song.mp3", dc, 1), L"C:\\Song.mp3");
    EXPECT_EQ(MinimizeName(L"Song.mp3", dc, 1), L"Song.mp3");
}

TEST_F(MinimizeNameTest, CutsEveryPathAtEveryWidthAsDroppingOneFolderAtATimeDid) {
    for (const std::wstring path :
         {L"C:\\Music\\Artist\\Album\\Song.mp3", L"C:\\a\\bb\\ccc\\dddd\\eeeee\\ffffff\\Song.mp3",
          L"\\\\server\\share\\Music\\Album\\Song.flac", L"C:\\\\Music\\\\Album\\Song.mp3",
          L"Z:\\home\\user\\음악\\가수 이름\\앨범 (2004)\\01 노래 제목.mp3", L"C:\\R.E.M.\\Live. \\Drive.mp3",
          L"C:\\Music\\Album\\"}) {
        SCOPED_TRACE(WideToUtf8(path));
        for (int width = 0; width <= Width(path) + 1; ++width)
            ASSERT_EQ(MinimizeName(path, dc, width), DroppingOneAtATime(path, width)) << width;
    }
}

// The folders to drop are found by halving: a cut measures a few texts more
// than the binary logarithm of its folders, not one text per folder (a
// peer's path may hold 16,000).
TEST_F(MinimizeNameTest, APathOfThousandsOfFoldersKeepsAsManyAsFitMeasuringAFewTexts) {
    constexpr unsigned Folders = 16000;
    std::wstring path = L"C:\\Music";
    for (unsigned i = 0; i < Folders; ++i) path += L"\\.";
    path += L"\\Song.mp3";
    constexpr int BoxWidth = 300;
    std::wstring shown;
    {
        const qvtest::TextMeasurements measured;
        ASSERT_TRUE(measured.Counting());
        shown = MinimizeName(path, dc, BoxWidth);
        // The whole path, the path without any folder, one text per halving.
        EXPECT_LE(measured.Count(), std::bit_width(Folders) + 3u);
    }
    ASSERT_EQ(shown.rfind(L"C:\\...\\", 0), 0u) << WideToUtf8(shown);
    const std::wstring kept = shown.substr(6);  // from the separator before the first folder kept
    EXPECT_EQ(path.compare(path.size() - kept.size(), kept.size(), kept), 0);
    EXPECT_GT(kept.size(), std::wstring(L"\\Song.mp3").size());
    EXPECT_LE(Width(shown), BoxWidth);
    EXPECT_GT(Width(L"C:\\...\\." + kept), BoxWidth);  // one folder more would not fit
}
