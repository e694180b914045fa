#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <string>

#include "base/CachedFileStream.h"
#include "base/Exceptions.h"
#include "base/Streams.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string ReadAt(TStream& s, int64_t pos, int64_t count) {
    s.SetPosition(pos);
    std::string out(static_cast<size_t>(count), '\0');
    out.resize(static_cast<size_t>(s.Read(out.data(), count)));
    return out;
}

// The bytes a read at pos should give from `file` (short at the end).
std::string Expected(const std::string& file, int64_t pos, int64_t count) {
    if (pos >= static_cast<int64_t>(file.size())) return {};
    return file.substr(static_cast<size_t>(pos), static_cast<size_t>(count));
}

} // namespace

// Reads in the order a reader, a tail lookup and the checksum make them:
// each gives the file's bytes whether it is served from the head, grows
// it, or goes to the file past it; far reads leave the head as it was.
TEST(CachedFileStream, ReadsGiveTheFileBytesWhereverTheyFall) {
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"song.bin");
    const std::string file = RandomBytes(300000, 1);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, file));
    TCachedFileStream s(path);
    EXPECT_EQ(s.Size(), 300000);
    EXPECT_EQ(s.HeadLength(), 0);

    constexpr int64_t Ahead = TCachedFileStream::ReadAhead;
    const struct {
        const char* Name;
        int64_t Pos, Count;
        int64_t HeadAfter;  // -1: not checked
    } reads[] = {
        {"a header at the start fills the head", 0, 10, Ahead},
        {"inside the head", 100, 5000, Ahead},
        {"the last byte of the head", Ahead - 1, 1, Ahead},
        {"a tail read stays uncached", 299872, 128, Ahead},
        {"a read crossing the end is short", 299990, 100, Ahead},
        {"a read past the end gives nothing", 300001, 10, Ahead},
        {"just behind the head grows it by a read-ahead", Ahead + 10, 20, 2 * Ahead},
        {"across the head's end", 2 * Ahead - 50, 100, 3 * Ahead},
        {"a block larger than the read-ahead", 100000, 163840, 263840},
        {"the head served again after growing", 0, 263840, 263840},
        {"a read a little past the head grows it to the end of the file", 290000, 5000, 300000},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(ReadAt(s, r.Pos, r.Count), Expected(file, r.Pos, r.Count)) << r.Name;
        if (r.HeadAfter >= 0) {
            EXPECT_EQ(s.HeadLength(), r.HeadAfter) << r.Name;
        }
    }

    // ReadBytes, Seek from the end and from the current position agree.
    s.Seek(-20, TSeekOrigin::soEnd);
    EXPECT_EQ(s.ReadBytes(50), file.substr(299980));
    s.SetPosition(1000);
    s.Seek(500, TSeekOrigin::soCurrent);
    EXPECT_EQ(s.Position(), 1500);
    EXPECT_EQ(s.ReadBytes(64), file.substr(1500, 64));
    s.SetPosition(270000);
    EXPECT_EQ(s.ReadBytes(29000), file.substr(270000, 29000));
    EXPECT_EQ(s.Position(), 299000);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_THROW(s.Seek(-300001, TSeekOrigin::soEnd), EStreamError);
    EXPECT_THROW(s.Seek(INT64_MAX, TSeekOrigin::soEnd), EStreamError);
}

TEST(CachedFileStream, ViewsLieInTheFileAndInTheHeadLimit) {
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"song.bin");
    const std::string file = RandomBytes(200000, 2);
    ASSERT_TRUE(qvtest::WriteFileBytes(path, file));
    TCachedFileStream s(path);

    // A view far from the head reads everything before it into the head.
    const uint8_t* block = s.View(36000, 163840);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, file.data() + 36000, 163840), 0);
    EXPECT_EQ(s.HeadLength(), 36000 + 163840);
    const uint8_t* start = s.View(0, 16);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(std::memcmp(start, file.data(), 16), 0);

    EXPECT_EQ(s.View(199999, 2), nullptr);   // past the end
    EXPECT_EQ(s.View(-1, 2), nullptr);
    EXPECT_EQ(s.View(10, -1), nullptr);
    EXPECT_NE(s.View(200000, 0), nullptr);   // an empty range at the end

    // A file larger than the head's limit: no view behind the limit, while
    // reads there still work.
    const std::wstring large = dir.File(L"large.bin");
    {
        TFileStream grow(large, fmCreate);
        grow.SetSize(TCachedFileStream::HeadLimit + 4096);  // zeros, sparse
        grow.SetPosition(TCachedFileStream::HeadLimit + 100);
        grow.WriteBytes("behind the limit");
    }
    TCachedFileStream big(large);
    EXPECT_EQ(big.View(TCachedFileStream::HeadLimit + 100, 16), nullptr);
    EXPECT_EQ(big.HeadLength(), 0);
    EXPECT_EQ(ReadAt(big, TCachedFileStream::HeadLimit + 100, 16), "behind the limit");
}

// One head buffer is kept per thread between streams: a stream after a
// longer file must not show that file's bytes.
TEST(CachedFileStream, StreamsOneAfterAnotherKeepTheirOwnBytes) {
    qvtest::TempDir dir;
    const std::string first = RandomBytes(250000, 3), second = RandomBytes(70000, 4);
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"a.bin"), first));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"b.bin"), second));
    {
        TCachedFileStream a(dir.File(L"a.bin"));
        ASSERT_NE(a.View(0, 250000), nullptr);
    }
    TCachedFileStream b(dir.File(L"b.bin"));
    EXPECT_EQ(b.ReadBytes(100000), second);
    const uint8_t* all = b.View(0, 70000);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all), 70000), second);
    EXPECT_EQ(b.View(0, 70001), nullptr);
}

TEST(CachedFileStream, IsReadOnlyAndHoldsOthersOffWriting) {
    qvtest::TempDir dir;
    EXPECT_THROW(TCachedFileStream(dir.File(L"missing.bin")), EFOpenError);

    const std::wstring path = dir.File(L"song.bin");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, "0123456789"));
    TCachedFileStream s(path);
    EXPECT_EQ(s.FileName(), path);
    EXPECT_EQ(s.Write("xx", 2), 0);
    EXPECT_THROW(s.SetSize(3), EWriteError);
    // Deny-write: the bytes cannot change under the cache.
    EXPECT_THROW(TFileStream(path, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    EXPECT_NO_THROW(TFileStream(path, fmOpenRead | fmShareDenyWrite));
    EXPECT_EQ(s.ReadBytes(100), "0123456789");
    EXPECT_EQ(qvtest::ReadFileBytes(path), "0123456789");
}

// The stream over borrowed bytes and the views of a memory stream.
TEST(MemoryViewStream, ReadsSeeksAndViewsItsBytes) {
    const std::string bytes = "0123456789";
    TMemoryViewStream s(reinterpret_cast<const uint8_t*>(bytes.data()), 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.ReadBytes(4), "0123");
    s.Seek(-3, TSeekOrigin::soEnd);
    EXPECT_EQ(s.ReadBytes(10), "789");
    EXPECT_EQ(s.ReadBytes(1), "");
    s.SetPosition(20);
    char c;
    EXPECT_EQ(s.Read(&c, 1), 0);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_THROW(s.SetSize(2), EWriteError);
    EXPECT_EQ(s.View(2, 3), reinterpret_cast<const uint8_t*>(bytes.data()) + 2);
    EXPECT_EQ(s.View(8, 3), nullptr);

    TMemoryStream m("abcdef");
    ASSERT_NE(m.View(1, 5), nullptr);
    EXPECT_EQ(std::memcmp(m.View(1, 5), "bcdef", 5), 0);
    EXPECT_EQ(m.View(2, 5), nullptr);
}
