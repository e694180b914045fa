#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/Streams.h"
#include "tags/CommonQMT.h"
#include "tests/support/FailingStream.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;
using qvtest::TagFile;

TEST(ReplaceFileTail, ReplacesCutsAndAppendsTheTagBlocksAtTheEnd) {
    struct Case { const char* Name; int64_t Cut; std::string Tail; std::string Expected; bool Result; };
    const Case cases[] = {
        {"replace", 3, "TAGNEW", "audioTAGNEW", true},
        {"same length", 3, "TOG", "audioTOG", true},
        {"shorter tail", 3, "T", "audioT", true},
        {"cut only", 3, "", "audio", true},
        {"append only", 0, "TAG", "audioTAGTAG", true},
        {"everything", 8, "TAG", "TAG", true},
        {"cut more than there is", 9, "X", "audioTAG", false},
        {"negative cut", -1, "X", "audioTAG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TagFile file("audioTAG");
        EXPECT_EQ(ReplaceFileTail(file.path, c.Cut, c.Tail), c.Result);
        EXPECT_EQ(file.Bytes(), c.Expected);
        EXPECT_FALSE(qvtest::FileExists(file.path + L"~"));  // nothing left beside
    }
}

namespace {

// The file's identity on its volume: the same after a write into it, another
// once a file built beside has taken its place.
uint64_t FileIdentity(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return got ? (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
}

} // namespace

// A tail of the same length is written over the old one only when every
// byte that changes lies in one 512-byte sector; otherwise it is built
// beside. The two cases of each pair differ only by the byte at the sector
// edge (1,024): the last byte of the first sector or the first of the next.
TEST(ReplaceFileTail, ASameLengthTailGoesInPlaceOnlyWhenItsChangesLieInOneSector) {
    const std::string original = std::string(1000, 'a') + std::string(100, 'T');  // the tail: bytes 1,000 to 1,099
    struct Case {
        const char* Name;
        size_t First, Last;  // the changed bytes of the file, both included
        bool InPlace;
    };
    const Case cases[] = {
        {"up to the last byte of the sector", 1010, 1023, true},
        {"up to the first byte of the next sector", 1010, 1024, false},
        {"from the first byte of the next sector", 1024, 1050, true},
        {"from the last byte of the sector", 1023, 1050, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TagFile file(original);
        std::string expected = original;
        for (size_t i = c.First; i <= c.Last; ++i) expected[i] = 'N';
        const uint64_t before = FileIdentity(file.path);
        ASSERT_NE(before, 0u);
        EXPECT_TRUE(ReplaceFileTail(file.path, 100, expected.substr(1000)));
        EXPECT_EQ(file.Bytes(), expected);
        EXPECT_EQ(FileIdentity(file.path) == before, c.InPlace) << "in place: the file keeps its identity";
        EXPECT_FALSE(qvtest::FileExists(file.path + L"~"));
    }
}

// A write that fails part-way, beside the file or in it, and a file nobody
// may write: the file keeps its bytes and nothing is left beside it.
TEST(ReplaceFileTail, AFailedSaveLeavesTheFileAsItWas) {
    const std::string original = "audio" + std::string(600, 'a') + "TAG-OLD";
    {
        SCOPED_TRACE("beside");
        TagFile file(original);
        const qvtest::FailingNewFiles fullDisk(100);
        EXPECT_FALSE(ReplaceFileTail(file.path, 7, "TAG-LONGER"));
        EXPECT_EQ(fullDisk.Files(), 1);
        EXPECT_EQ(file.Bytes(), original);
        EXPECT_FALSE(qvtest::FileExists(file.path + L"~"));
    }
    {
        SCOPED_TRACE("in place");
        TagFile file(original);
        SetTailStreamHook([](TStream& stream) {
            auto failing = std::make_unique<qvtest::FailingStream>(stream);
            failing->FailAfterWriting = 2;
            return std::unique_ptr<TStream>(std::move(failing));
        });
        const bool saved = ReplaceFileTail(file.path, 7, "TAG-NEW");
        SetTailStreamHook(nullptr);
        EXPECT_FALSE(saved);
        EXPECT_EQ(file.Bytes(), original);
    }
    // Another program reads the file and lets nobody write it: refused
    // before anything is built beside.
    for (const std::string tail : {"TAG-NEW", "TAG-LONGER"}) {
        SCOPED_TRACE("held by a reader, " + tail);
        TagFile file(original);
        HANDLE other = CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(ReplaceFileTail(file.path, 7, tail));
        CloseHandle(other);
        EXPECT_EQ(file.Bytes(), original);
        EXPECT_FALSE(qvtest::FileExists(file.path + L"~"));
    }
}

// The in-place rewrite of a tag's room (FLAC metadata, an ID3v2 tag with
// padding): only changed bytes are written, and a failure leaves the bytes
// as they were.
TEST(OverwriteInPlace, WritesTheChangedBytesOrLeavesTheStreamAsItWas) {
    const std::string original = "fLaC" + std::string(40, 'm') + "audio";
    const std::string area = "NEW-METADATA" + std::string(28, 'n');
    {
        TMemoryStream s(original);
        qvtest::FailingStream stream(s);
        EXPECT_TRUE(OverwriteInPlace(stream, 4, area));
        EXPECT_EQ(s.Data(), "fLaC" + area + "audio");
        EXPECT_EQ(stream.Written(), 40);
        EXPECT_TRUE(OverwriteInPlace(stream, 4, area));  // nothing changed, nothing written
        EXPECT_EQ(stream.Written(), 40);
    }
    // A short read of the old room (the file was cut meanwhile): refused
    // before anything is compared or written.
    {
        TMemoryStream s(original);
        qvtest::FailingStream stream(s);
        stream.ShortReads = true;
        EXPECT_FALSE(OverwriteInPlace(stream, 4, area));
        EXPECT_EQ(stream.Written(), 0);
        EXPECT_EQ(s.Data(), original);
        TMemoryStream cut(original.substr(0, 20));
        EXPECT_FALSE(OverwriteInPlace(cut, 4, area));
        EXPECT_EQ(cut.Data(), original.substr(0, 20));
    }
    // A write that fails part-way: the old bytes go back.
    for (int64_t failAfter : {0, 1, 20, 39}) {
        SCOPED_TRACE(failAfter);
        TMemoryStream s(original);
        qvtest::FailingStream stream(s);
        stream.FailAfterWriting = failAfter;
        EXPECT_FALSE(OverwriteInPlace(stream, 4, area));
        EXPECT_TRUE(stream.Failed());
        EXPECT_EQ(s.Data(), original);
    }
}
