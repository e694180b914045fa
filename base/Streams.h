// The program's one stream family: TStream with a memory and a file stream.
// Read/Write move as much as they can and return the count; ReadBuffer,
// WriteBuffer and CopyFrom throw on a short transfer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Handles.h"

namespace qv {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position. Positions before 0 are an error for the file
    // and memory streams (EStreamError); other streams may define their own.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // Setting the size truncates or extends; the position stays unless it
    // would lie past the new end.
    virtual void SetSize(int64_t newSize) = 0;

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's position; count 0 copies the whole of
    // source from its beginning. Returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    // The bytes [pos, pos + count) where the stream holds them in memory,
    // valid until the stream is changed or destroyed; nullptr from streams
    // that do not hold them (the default) or for a range outside the stream.
    virtual const uint8_t* View(int64_t pos, int64_t count) { return nullptr; }

    // Convenience for byte strings.
    virtual std::string ReadBytes(int64_t count);   // short at the end
    void WriteBytes(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }

    // The system's error of the last Read or Write that a system call cut
    // short (a full disk), kept for the exception ReadBuffer and WriteBuffer
    // throw; 0 for streams without system calls and after a whole transfer.
    virtual unsigned long IoError() const { return 0; }
};

// The position a seek leads to in a stream held in memory (positions past
// the end are allowed); EStreamError for one before the start.
int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin);

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : FData(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    void Clear() { FData.clear(); FPosition = 0; }
    const uint8_t* View(int64_t pos, int64_t count) override;
    const std::string& Data() const { return FData; }
    char* Memory() { return FData.data(); }
    void LoadFromStream(TStream& source);
    bool LoadFromFile(const std::wstring& fileName);
    // Through the safe replace: a failed save leaves the old file whole.
    bool SaveToFile(const std::wstring& fileName) const;

private:
    std::string FData;
    int64_t FPosition = 0;
};

// A read-only stream over bytes owned by someone else (who keeps them alive
// and unchanged while the stream is used).
class TMemoryViewStream : public TStream {
public:
    TMemoryViewStream(const uint8_t* bytes, int64_t size) : FBytes(bytes), FSize(size) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    void SetSize(int64_t newSize) override;  // read-only: throws EWriteError
    const uint8_t* View(int64_t pos, int64_t count) override;
    std::string ReadBytes(int64_t count) override;

private:
    const uint8_t* FBytes;
    int64_t FSize;
    int64_t FPosition = 0;
};

// Open modes (low bits) combined with share modes, as the class library has them.
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

class TFileStream : public TStream {
public:
    // Throws EFOpenError / EFCreateError when the file cannot be opened.
    TFileStream(const std::wstring& fileName, uint32_t mode);
    // Takes over a handle already open on fileName.
    TFileStream(const std::wstring& fileName, UniqueFileHandle handle)
        : FFileName(fileName), FHandle(std::move(handle)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    unsigned long IoError() const override { return FIoError; }

    const std::wstring& FileName() const { return FFileName; }
    HANDLE Handle() const { return FHandle.get(); }
    // Commits written data to the disk (before a replace).
    bool Flush();

private:
    std::wstring FFileName;
    UniqueFileHandle FHandle;
    unsigned long FIoError = 0;
};

} // namespace qv
