// The JPEG picture class: decodes the cover fixture, keeps its bytes for a
// lossless save, and refuses what it cannot or should not decode.
#include <gtest/gtest.h>

#include "base/TextConv.h"
#include "tag_dialogs/JPEGImage.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using namespace qvtest;

namespace {

// The fixture with its frame header claiming width x height.
std::string WithSize(std::string jpeg, int width, int height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto b = static_cast<uint8_t>(jpeg[i + 1]);
        if (static_cast<uint8_t>(jpeg[i]) == 0xFF && b >= 0xC0 && b <= 0xC2) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST(JPEGImage, DecodesAndSavesTheSameBytes) {
    const struct {
        const wchar_t* Fixture;
        int Width, Height, BitsPerPixel;
    } cases[] = {
        {L"cover-16x16.jpg", 16, 16, 24},
        {L"cover-gray-16x16.jpg", 16, 16, 8},
        {L"jpeg-progressive.jpg", 1024, 1024, 8},  // ten scans
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Fixture));
        TempDir dir;
        const std::string cover = ReadFileBytes(DataFile(c.Fixture));
        TJPEGImage image;
        ASSERT_TRUE(image.LoadFromFile(DataFile(c.Fixture)));
        EXPECT_FALSE(image.Empty());
        EXPECT_EQ(c.Width, image.Width());
        EXPECT_EQ(c.Height, image.Height());
        EXPECT_EQ(c.BitsPerPixel, image.BitsPerPixel());
        ASSERT_TRUE(image.Bitmap());
        ASSERT_TRUE(image.SaveToFile(dir.File(L"copy.jpg")));
        EXPECT_EQ(cover, ReadFileBytes(dir.File(L"copy.jpg")));
    }
}

TEST(JPEGImage, RefusesBrokenAndOversizedPictures) {
    const std::string cover = ReadFileBytes(DataFile(L"cover-16x16.jpg"));
    const struct {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"not a JPEG", "\x89PNG\r\n\x1A\n0000000000000000"},
        {"cut short", cover.substr(0, cover.size() / 3)},
        {"above the pixel limit", WithSize(cover, 10000, 10000)},
        {"zero width", WithSize(cover, 0, 16)},
        // The last of ten scans repeated 12,000 times: without a scan limit
        // a decode of many seconds.
        {"thousands of scans", ReadFileBytes(DataFile(L"jpeg-many-scans.jpg"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TJPEGImage image;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_FALSE(image.LoadFromBytes(c.Bytes));
        EXPECT_LT(::GetTickCount64() - start, 5000u) << "a decode that does not end";
        EXPECT_TRUE(image.Empty());
        EXPECT_TRUE(image.Bytes().empty());
    }
}

} // namespace
