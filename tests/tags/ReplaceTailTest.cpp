#include <gtest/gtest.h>

#include <algorithm>

#include "base/Streams.h"
#include "tags/CommonQMT.h"
#include "tests/support/FailingStream.h"

using namespace qv;

namespace {
// A memory stream that cannot grow past `capacity` bytes, like a full disk.
class TFullDiskStream : public TMemoryStream {
public:
    TFullDiskStream(std::string bytes, int64_t capacity) : TMemoryStream(std::move(bytes)), FCapacity(capacity) {}
    int64_t Write(const void* buffer, int64_t count) override {
        const int64_t n = std::max<int64_t>(0, std::min(count, FCapacity - Position()));
        return TMemoryStream::Write(buffer, n);
    }

private:
    int64_t FCapacity;
};
} // namespace

TEST(ReplaceTail, ReplacesCutsAndAppendsTheTagBlocksAtTheEnd) {
    struct Case { const char* Name; int64_t Cut; std::string Tail; std::string Expected; bool Result; };
    const Case cases[] = {
        {"replace", 3, "TAGNEW", "audioTAGNEW", true},
        {"shorter tail", 3, "T", "audioT", true},
        {"cut only", 3, "", "audio", true},
        {"append only", 0, "TAG", "audioTAGTAG", true},
        {"cut more than there is", 9, "X", "audioTAG", false},
        {"negative cut", -1, "X", "audioTAG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream s("audioTAG");
        EXPECT_EQ(ReplaceTail(s, c.Cut, c.Tail), c.Result);
        EXPECT_EQ(s.Data(), c.Expected);
    }
}

TEST(ReplaceTail, AFailedWritePutsTheOldTagBlocksBack) {
    // Room for 10 bytes: the 6 new ones do not fit behind the audio, the
    // old 3 go back.
    TFullDiskStream s("audioTAG", 10);
    EXPECT_FALSE(ReplaceTail(s, 3, "TAGNEW"));
    EXPECT_EQ(s.Data(), "audioTAG");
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
