// A stream over another one that fails on demand: a write error part-way
// through the bytes written (as a full disk would), or reads that come back
// short (as a file cut by another program would).
#pragma once

#include <cstdint>
#include <string>

#include "base/Streams.h"

namespace qvtest {

class FailingStream : public qv::TStream {
public:
    explicit FailingStream(qv::TStream& inner) : FInner(inner) {}

    // The write that would carry the total written past this many bytes
    // writes up to there and then raises the write error, once; later
    // writes go through (a restore can put bytes back). -1: never fails.
    int64_t FailAfterWriting = -1;
    // Every read returns half of what was asked for (at least one byte less).
    bool ShortReads = false;

    int64_t Written() const { return FWritten; }
    bool Failed() const { return FFailed; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, qv::TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
    int64_t Size() override { return FInner.Size(); }
    void SetSize(int64_t newSize) override { FInner.SetSize(newSize); }

private:
    qv::TStream& FInner;
    int64_t FWritten = 0;
    bool FFailed = false;
};

// While it lives, every new file the safe replace writes fails part-way: the
// write that would carry it past failAfter bytes raises the write error.
class FailingNewFiles {
public:
    explicit FailingNewFiles(int64_t failAfter);
    ~FailingNewFiles();
    FailingNewFiles(const FailingNewFiles&) = delete;
    FailingNewFiles& operator=(const FailingNewFiles&) = delete;

    int Files() const { return FFiles; }  // new files written through a failing stream

private:
    int FFiles = 0;
};

} // namespace qvtest
