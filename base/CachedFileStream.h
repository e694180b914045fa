// A read-only file stream for reading a file's tags, stream properties and
// audio checksum through one open of the file.
//
// The bytes from the start of the file up to the farthest point read so far
// (the "head") stay in memory: the readers go over a tag more than once and
// the checksum block follows the tag, so each byte of the head comes from
// the disk once and is then served from memory. A read that starts well past
// the head (an ID3v1 tag, the last Ogg page) goes to the file uncached.
// The file is opened deny-write, so the bytes cannot change under the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Streams.h"

namespace qv {

class TCachedFileStream : public TStream {
public:
    // A read past the head by less than this extends the head (and reads
    // this much ahead); farther reads are not cached.
    static constexpr int64_t ReadAhead = 64 * 1024;
    // The head never grows beyond this; reads beyond it are not cached.
    static constexpr int64_t HeadLimit = 32 * 1024 * 1024;

    // Opens for reading, deny write. Throws EFOpenError.
    explicit TCachedFileStream(const std::wstring& fileName);
    ~TCachedFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    std::string ReadBytes(int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;  // read-only: writes nothing
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    void SetSize(int64_t newSize) override;  // read-only: throws EWriteError

    const std::wstring& FileName() const { return FFile.FileName(); }

    // The bytes [pos, pos + count) in memory, read into the head first when
    // needed. nullptr when the range does not lie wholly inside the file,
    // ends beyond HeadLimit, or cannot be read. The pointer is valid until
    // the next Read, ReadBytes or View: growing the head may move it.
    const uint8_t* View(int64_t pos, int64_t count) override;

    // How much of the file is held in memory (for tests and benchmarks).
    int64_t HeadLength() const { return FHeadLength; }

private:
    // Reads so that the head covers at least [0, end) (and up to ReadAhead
    // more); false when the file could not be read that far.
    bool ExtendHead(int64_t end);
    // True when the head holds [FPosition, end), extended first when the
    // position lies within the read-ahead of it.
    bool HeadHolds(int64_t end);
    int64_t ReadAt(int64_t pos, void* buffer, int64_t count);

    TFileStream FFile;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    std::unique_ptr<uint8_t[]> FHead;
    int64_t FHeadCapacity = 0;
    int64_t FHeadLength = 0;
};

} // namespace qv
