/*
 * Checks the streams' shared rules for positioning, writing, resizing, short reads and copies, and
 * how file streams open, share and report errors. Memory streams' limits on far and negative
 * positions are checked too. Kinds hands out one factory for a memory stream and one for a file
 * stream, each seeded with the same bytes, so a table of cases runs on both and expects the same
 * result from each. Content rewinds and reads everything, so a test checks the position before
 * calling it. A patched WriteFile import gives a full disk without filling one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "base/Exceptions.h"
#include "base/Streams.h"
#include "tests/support/ImportPatch.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// Both stream kinds must behave alike; each case runs on a memory stream and
// on a file stream.
using StreamFactory = std::function<std::unique_ptr<TStream>(const std::string& initial)>;

// Name goes into the trace, so a failure says which kind of stream broke.
struct StreamKind {
    const char* Name;
    StreamFactory Make;
};

// A function-local static: the folder is made on first use and shared by every test in the
// program, so each file placed in it needs a name no other call used.
qvtest::TempDir& Scratch() {
    static qvtest::TempDir dir;
    return dir;
}

std::vector<StreamKind> Kinds() {
    return {
        {"memory", [](const std::string& initial) { return std::make_unique<TMemoryStream>(initial); }},
        {"file",
         [](const std::string& initial) {
             // The counter gives each file stream its own file, s0, s1 and so on, across every
             // call of Kinds, so no case opens a file an earlier case wrote or still holds.
             static int n = 0;
             const std::wstring path = Scratch().File(L"s" + std::to_wstring(n++));
             qvtest::WriteFileBytes(path, initial);
             // Read-write access, because the cases both write and read back; other openers may
             // only read.
             return std::make_unique<TFileStream>(path, fmOpenReadWrite | fmShareDenyWrite);
         }},
    };
}

// Moves the position to the end of the stream, so it must come after any check of Position.
std::string Content(TStream& s) {
    s.SetPosition(0);
    return s.ReadBytes(s.Size());
}

} // namespace

TEST(Streams, SemanticsTableOnMemoryAndFileStreams) {
    struct Case {
        const char* Name;
        std::function<void(TStream&)> Act;
        std::string Expected;
        int64_t ExpectedPosition;  // after Act (before reading the content)
    };
    // Every case starts from the ten bytes "0123456789". For example, Seek(-3, soEnd) lands on 10
    // - 3 = 7, writing "Z" replaces the '7' and leaves the position at 8. SetSize(12) fills the
    // two new bytes with zeros and keeps the position at 0.
    const std::vector<Case> cases = {
        {"write in the middle overwrites, keeps the tail",
         [](TStream& s) { s.SetPosition(2); s.WriteBytes("XY"); }, "01XY456789", 4},
        {"write past the end grows", [](TStream& s) { s.SetPosition(8); s.WriteBytes("ABCD"); }, "01234567ABCD", 12},
        {"seek from the end", [](TStream& s) { s.Seek(-3, TSeekOrigin::soEnd); s.WriteBytes("Z"); }, "0123456Z89", 8},
        {"seek from current", [](TStream& s) { s.SetPosition(5); s.Seek(-2, TSeekOrigin::soCurrent); }, "0123456789", 3},
        {"set size truncates and pulls the position back",
         [](TStream& s) { s.SetPosition(8); s.SetSize(4); }, "0123", 4},
        {"set size keeps an earlier position", [](TStream& s) { s.SetPosition(1); s.SetSize(4); }, "0123", 1},
        {"set size extends", [](TStream& s) { s.SetSize(12); }, std::string("0123456789\0\0", 12), 0},
    };
    // A fresh stream per case, so no case sees another's changes.
    for (const auto& kind : Kinds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name);
            auto s = kind.Make("0123456789");
            c.Act(*s);
            EXPECT_EQ(s->Position(), c.ExpectedPosition);
            EXPECT_EQ(Content(*s), c.Expected);
        }
    }
}

TEST(Streams, ShortReadsAndBufferedTransfers) {
    for (const auto& kind : Kinds()) {
        SCOPED_TRACE(kind.Name);
        auto s = kind.Make("abcdef");
        char buffer[16];
        s->SetPosition(4);
        // Read returns how many bytes it got, 2 of the 16 asked from position 4 of 6, then 0 at
        // the end, and never throws. ReadBuffer below throws EReadError when fewer bytes remain
        // than it needs.
        EXPECT_EQ(s->Read(buffer, 16), 2);  // short at the end
        EXPECT_EQ(s->Read(buffer, 16), 0);
        s->SetPosition(4);
        EXPECT_THROW(s->ReadBuffer(buffer, 3), EReadError);
        s->SetPosition(0);
        EXPECT_NO_THROW(s->ReadBuffer(buffer, 6));
        EXPECT_EQ(std::string(buffer, 6), "abcdef");
        EXPECT_EQ(s->Size(), 6);
    }
}

// With a count, CopyFrom reads from the source's current position (3, giving "3456"). With 0 it
// copies the whole source from its start and appends it after the target's own bytes. From
// position 8 only 2 of the 5 bytes asked remain, so the copy throws.
TEST(Streams, CopyFromCopiesRangeOrWholeAndFailsOnShortSource) {
    TMemoryStream source("0123456789");
    TMemoryStream target;
    source.SetPosition(3);
    EXPECT_EQ(target.CopyFrom(source, 4), 4);
    EXPECT_EQ(target.Data(), "3456");
    EXPECT_EQ(target.CopyFrom(source, 0), 10);  // 0: the whole source from its start
    EXPECT_EQ(target.Data(), "34560123456789");
    source.SetPosition(8);
    TMemoryStream short_target;
    EXPECT_THROW(short_target.CopyFrom(source, 5), EReadError);
}

// An exclusive holder refuses any second open. Readers that deny writing let another such reader
// in but refuse a read-write opener.
TEST(Streams, FileStreamOpenErrorsAndShareModes) {
    qvtest::TempDir dir;
    EXPECT_THROW(TFileStream(dir.File(L"missing.bin"), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(dir.File(L"no-such-folder\\x.bin"), fmCreate), EFCreateError);

    const std::wstring path = dir.File(L"shared.bin");
    qvtest::WriteFileBytes(path, "data");
    {
        TFileStream exclusive(path, fmOpenReadWrite | fmShareExclusive);
        EXPECT_THROW(TFileStream(path, fmOpenRead | fmShareDenyNone), EFOpenError);
    }
    {
        TFileStream reader(path, fmOpenRead | fmShareDenyWrite);
        EXPECT_NO_THROW(TFileStream(path, fmOpenRead | fmShareDenyWrite));
        EXPECT_THROW(TFileStream(path, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    }
    TFileStream created(dir.File(L"new.bin"), fmCreate);
    created.WriteBytes("hello");
    EXPECT_EQ(created.Size(), 5);
}

// What a file stream throws carries the system's error of the call that
// failed, taken there: Wine resets the last error at a process's first
// throw, so a catch cannot read it. Memory streams make no system call and
// carry none.
TEST(Streams, WhatAFileStreamThrowsCarriesTheErrorOfTheFailedCall) {
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"held.bin");
    qvtest::WriteFileBytes(path, "data");
    // Returns ~0ul when the step throws nothing, so a step that wrongly succeeds fails the check
    // instead of passing as error 0.
    const auto errorOf = [](const std::function<void()>& step) -> unsigned long {
        try {
            step();
        } catch (const EStreamError& e) {
            return e.SystemError();
        }
        return ~0ul;
    };
    {
        TFileStream holder(path, fmOpenReadWrite | fmShareExclusive);
        EXPECT_EQ(errorOf([&] { TFileStream(path, fmOpenRead | fmShareDenyWrite); }),
                  static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(errorOf([&] { TFileStream(dir.File(L"no-such-folder\\x.bin"), fmCreate); }),
                  static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
        {
            void* previous = nullptr;
            const qvtest::ScopedImport fullDisk(
                "kernel32.dll", "WriteFile",
                reinterpret_cast<void*>(+[](HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) -> BOOL {
                    if (written) *written = 0;
                    ::SetLastError(ERROR_DISK_FULL);
                    return FALSE;
                }),
                previous);
            ASSERT_TRUE(fullDisk.Patched());
            EXPECT_EQ(errorOf([&] { holder.WriteBytes("more"); }), static_cast<unsigned long>(ERROR_DISK_FULL));
        }
    }
    TMemoryStream memory;
    // A memory stream's failed read still throws an EStreamError, but its SystemError is 0.
    EXPECT_EQ(errorOf([&] { memory.ReadBuffer(nullptr, 1); }), 0ul);
    // The refused write left the file's bytes as they were.
    EXPECT_EQ(qvtest::ReadFileBytes(path), "data");
}

// Streams in memory refuse a position before the start and one past any
// end a 64-bit position can hold (it would wrap around to a negative one).
TEST(Streams, MemoryStreamsRefuseNegativeAndWrappingPositions) {
    // From position 1 of 3 bytes, -1 from the start and 3 - 4 = -1 from the end are negative. Max
    // from the end or from the current position would pass the largest int64_t. Each is refused
    // and the position stays 1. Max from the start is accepted, and a read there returns 0 bytes.
    const std::string bytes = "abc";
    TMemoryStream memory(bytes);
    TMemoryViewStream view(reinterpret_cast<const uint8_t*>(bytes.data()), 3);
    for (TStream* s : std::initializer_list<TStream*>{&memory, &view}) {
        s->SetPosition(1);
        EXPECT_THROW(s->Seek(-1, TSeekOrigin::soBeginning), EStreamError);
        EXPECT_THROW(s->Seek(-4, TSeekOrigin::soEnd), EStreamError);
        EXPECT_THROW(s->Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soEnd), EStreamError);
        EXPECT_THROW(s->Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent), EStreamError);
        EXPECT_EQ(s->Position(), 1);
        EXPECT_EQ(s->Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soBeginning),
                  std::numeric_limits<int64_t>::max());
        char c;
        EXPECT_EQ(s->Read(&c, 1), 0);
    }
}

// A write at a position a seek allowed but no stream can reach raises the
// stream's write error (no wrapped end, no crash) and changes nothing.
TEST(Streams, MemoryStreamRefusesAWritePastTheLargestSize) {
    // Writing two bytes at Max or Max - 1 would put the end past the largest int64_t. Max / 2 and
    // 2^50 do not overflow. Each position must raise EWriteError and leave both the bytes and the
    // position as they were.
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    const int64_t positions[] = {Max, Max - 1, Max / 2, int64_t(1) << 50};
    for (int64_t position : positions) {
        SCOPED_TRACE(position);
        TMemoryStream memory(std::string("abc"));
        memory.SetPosition(position);
        EXPECT_THROW(memory.WriteBytes("xy"), EWriteError);
        EXPECT_EQ(memory.Data(), "abc");
        EXPECT_EQ(memory.Position(), position);
    }
}
