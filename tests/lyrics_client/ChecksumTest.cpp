/*
 * Checks that MakeFileChecksum hashes a fixed stretch of 163,840 bytes from a given offset,
 * zero-filled past the file's end, by comparing it with an MD5 worked out by a Python script on
 * the host and with TQVD_md5 over a padding built by hand. It also checks that a path, a fresh or
 * partly read cached file stream, a plain file stream and a memory stream all give the same
 * checksum. Missing files, empty files, negative offsets and offsets at or past the end give an
 * empty string. LyricsMakeChecksum gives an empty string while another handle holds the file for
 * writing.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/CachedFileStream.h"
#include "base/Streams.h"
#include "lyrics_client/LyricsClient.h"
#include "lyrics_client/QVDmd5.h"
#include "tests/support/TestSupport.h"

namespace qv {
namespace {

// MD5 of exactly 163,840 bytes, as python's hashlib computes it.
std::string PythonMd5(const std::string& hostFile, int64_t offset) {
    qvtest::TempDir dir;
    const std::wstring script = dir.File(L"md5.py");
    // The script pads a short read with zero bytes, so its digest matches the client's zero-filled
    // block.
    EXPECT_TRUE(qvtest::WriteFileBytes(
        script,
        "import hashlib, sys\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    f.seek(int(sys.argv[2]))\n"
        "    d = f.read(163840)\n"
        "d += bytes(163840 - len(d))\n"
        "print(hashlib.md5(d).hexdigest().upper())\n"));
    std::string out;
    // The arguments are wrapped in single quotes for the host shell. The script's upper-case hex
    // digest is compared as it stands, so the client's checksum must be upper case too.
    EXPECT_EQ(qvtest::RunHostCommand("/usr/bin/python3 '" + qvtest::HostPath(script) + "' '" + hostFile + "' " +
                                         std::to_string(offset),
                                     &out),
              0)
        << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Each byte is (i*31 + i/256) & 0xFF. The i/256 term shifts every 256-byte run, so the data does
// not repeat every 256 bytes. For example, i = 300 gives 9301 & 0xFF = 85.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
    return data;
}

TEST(Checksum, MatchesAnIndependentMd5FromTheOffset) {
    qvtest::TempDir dir;
    // Longer than the stretch, shorter than it after the offset, and a fixture.
    const std::wstring big = dir.File(L"big.bin");
    ASSERT_TRUE(qvtest::WriteFileBytes(big, Pattern(200000)));
    const std::wstring mp3 = dir.CopyFixture(L"mp3-cbr-id3v23.mp3");
    const struct {
        std::wstring file;
        int64_t offset;
    } cases[] = {{big, 0}, {big, 1000}, {big, 100000}, {big, 199999}, {mp3, 0}, {mp3, 417}};
    for (const auto& c : cases) {
        std::string checksum;
        MakeFileChecksum(c.file, checksum, c.offset);
        EXPECT_EQ(checksum.size(), 32u);
        EXPECT_EQ(checksum, PythonMd5(qvtest::HostPath(c.file), c.offset)) << c.offset;
    }
}

// The checksum of a file already open (read for its tags first) is the
// file's checksum, whether the stream holds the block in memory (the head of
// a cached file stream, a memory stream) or not (a plain file stream, or
// a block beyond the head's limit).
TEST(Checksum, FromAnOpenStreamAgreesWithTheFile) {
    qvtest::TempDir dir;
    const std::wstring big = dir.File(L"big.bin");
    const std::string bytes = Pattern(200000);
    ASSERT_TRUE(qvtest::WriteFileBytes(big, bytes));
    const std::wstring mp3 = dir.CopyFixture(L"mp3-cbr-id3v23.mp3");
    const std::wstring large = dir.File(L"large.bin");
    // This places the block past the cached stream's head limit, so that stream cannot serve it
    // from the head.
    const int64_t beyond = TCachedFileStream::HeadLimit + 1000;
    {
        TFileStream grow(large, fmCreate);
        // Everything before `beyond` stays zero. The block is the pattern's first 100,000 bytes,
        // followed by zero padding.
        grow.SetSize(beyond + 100000);  // zeros, sparse
        grow.SetPosition(beyond);
        grow.WriteBytes(bytes.substr(0, 100000));
    }
    const struct {
        std::wstring File;
        int64_t Offset;
    } cases[] = {{big, 0}, {big, 1000}, {big, 100000}, {big, 199999}, {big, 200000}, {big, -1},
                 {mp3, 0}, {mp3, 417}, {large, beyond}, {large, beyond + 99999}};
    for (const auto& c : cases) {
        std::string expected;
        MakeFileChecksum(c.File, expected, c.Offset);
        // The large file is not read into memory, so it gets no memory-stream case.
        const std::string content = c.File == large ? std::string() : qvtest::ReadFileBytes(c.File);

        std::string fresh, afterTags, plain, memory;
        {
            TCachedFileStream file(c.File);
            MakeFileChecksum(file, fresh, c.Offset);
        }
        {
            TCachedFileStream file(c.File);
            // Reading 100 bytes first moves the position and fills part of the head, as a tag
            // reader would. The checksum must not depend on either.
            file.ReadBytes(100);  // a reader's first look: the head is partly read
            MakeFileChecksum(file, afterTags, c.Offset);
        }
        {
            TFileStream file(c.File, fmOpenRead | fmShareDenyWrite);
            MakeFileChecksum(file, plain, c.Offset);
        }
        EXPECT_EQ(fresh, expected) << c.Offset;
        EXPECT_EQ(afterTags, expected) << c.Offset;
        EXPECT_EQ(plain, expected) << c.Offset;
        if (c.File != large) {
            TMemoryStream inMemory(content);
            MakeFileChecksum(inMemory, memory, c.Offset);
            EXPECT_EQ(memory, expected) << c.Offset;
        }
        const int64_t size = c.File == large ? beyond + 100000 : static_cast<int64_t>(content.size());
        // The checksum is empty exactly when the offset lies outside [0, size). For example,
        // big.bin at 200,000 or at -1 gives nothing, while 199,999 gives a digest.
        EXPECT_EQ(expected.empty(), c.Offset < 0 || c.Offset >= size) << c.Offset;
    }
}

TEST(Checksum, ShortFileIsZeroFilled) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"short.bin");
    const std::string data = Pattern(1000);
    ASSERT_TRUE(qvtest::WriteFileBytes(file, data));
    // substr(10) keeps 990 bytes, and 163,840 - 990 = 162,850 zeros make up the full block.
    std::string padded = data.substr(10) + std::string(163840 - 990, '\0');
    TQVD_md5 md5;
    unsigned char digest[16];
    md5.Init();
    md5.UpdateStr(padded);
    md5.Final(digest);
    std::string checksum;
    MakeFileChecksum(file, checksum, 10);
    EXPECT_EQ(checksum, HexDigits(digest, 16));
}

TEST(Checksum, NoChecksumWithoutData) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"small.bin");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, Pattern(100)));
    const std::wstring empty = dir.File(L"empty.bin");
    ASSERT_TRUE(qvtest::WriteFileBytes(empty, ""));
    const struct {
        const char* name;
        std::wstring file;
        int64_t offset;
    } cases[] = {
        {"missing file", dir.File(L"missing.mp3"), 0},
        {"offset at the end", file, 100},
        {"offset past the end", file, 5000000000LL},
        {"negative offset", file, -1},
        {"empty file", empty, 0},
    };
    for (const auto& c : cases) {
        // Starting from "old" shows that the call clears the output rather than leaving it
        // untouched.
        std::string checksum = "old";
        MakeFileChecksum(c.file, checksum, c.offset);
        EXPECT_EQ(checksum, "") << c.name;
    }
    std::string checksum = "old";
    // A null path gives an empty checksum.
    LyricsMakeChecksum(checksum, nullptr, 0);
    EXPECT_EQ(checksum, "");
}

TEST(Checksum, LockedFileGivesNone) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"locked.bin");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, Pattern(5000)));
    std::string checksum;
    // With no other handle open, the path gives a full 32-digit checksum.
    LyricsMakeChecksum(checksum, file.c_str(), 0);
    EXPECT_EQ(checksum.size(), 32u);
    {
        // Another writer holds it: opening with deny-write fails.
        UniqueFileHandle writer(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              0, nullptr));
        ASSERT_TRUE(writer);
        std::string locked = "old";
        LyricsMakeChecksum(locked, file.c_str(), 0);
        EXPECT_EQ(locked, "");
    }
    std::string again;
    LyricsMakeChecksum(again, file.c_str(), 0);
    // Once the writer's handle is closed, the same checksum comes back.
    EXPECT_EQ(again, checksum);
}

} // namespace
} // namespace qv
