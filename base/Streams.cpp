/*
 * Implements the stream family: TStream's shared helpers (Size, ReadBuffer, WriteBuffer, CopyFrom,
 * ReadBytes) are built only on the virtual Read, Write and Seek, so they work for every stream
 * kind. TMemoryStream owns its bytes in a std::string and saves through ReplaceFileWithBytes.
 * TMemoryViewStream reads bytes owned elsewhere. TFileStream wraps a Windows handle and keeps the
 * system error of a cut-short transfer for the exceptions the helpers throw. The two in-memory
 * streams share SeekTarget, so they agree on which positions are allowed.
 */
#include "base/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/Exceptions.h"
#include "base/ExtendedPath.h"
#include "base/SafeReplace.h"

namespace qv {

namespace {
// Windows I/O calls take 32-bit counts; large transfers go in slices.
constexpr int64_t MaxIoSlice = 1 << 30;
constexpr int64_t CopyBufferSize = 64 * 1024;
}

// Measures by seeking to the end and back, so the position is unchanged: at 10 in a 100-byte
// stream it returns 100 and leaves the position at 10.
int64_t TStream::Size() {
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A count of 0 never calls Read, so an empty read succeeds even at or past the end.
    if (count < 0 || (count != 0 && Read(buffer, count) != count))
        throw EReadError("Stream read error", IoError());
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count))
        throw EWriteError("Stream write error", IoError());
}

// Data passes through a buffer no larger than 64 KB: copying 200 KB takes three 65536-byte rounds
// and one of 8192 bytes.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count < 0) throw EReadError("Stream read error");
    // Sized to the count when that is smaller, so copying a few bytes does not allocate 64 KB.
    std::vector<char> buffer(static_cast<size_t>(std::min(count, CopyBufferSize)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

std::string TStream::ReadBytes(int64_t count) {
    if (count <= 0) return {};
    std::string out(static_cast<size_t>(count), '\0');
    // Trimmed to what Read delivered, so the result is short at the end of the stream.
    out.resize(static_cast<size_t>(Read(out.data(), count)));
    return out;
}

// ---------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    // The position may lie past the end after a seek; reading there gives nothing.
    if (count <= 0 || FPosition >= size) return 0;
    const int64_t n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

const uint8_t* TMemoryStream::View(int64_t pos, int64_t count) {
    // Written as count > Size() - pos rather than pos + count > Size(), so a huge count cannot
    // overflow.
    if (pos < 0 || count < 0 || count > Size() - pos) return nullptr;
    return reinterpret_cast<const uint8_t*>(FData.data()) + pos;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // The position may lie anywhere a seek allows: the end must not wrap.
    if (count > std::numeric_limits<int64_t>::max() - FPosition ||
        static_cast<uint64_t>(FPosition + count) > FData.max_size())
        throw EWriteError("Write beyond the largest stream size");
    const int64_t end = FPosition + count;
    // Writing past the end grows the string, and resize fills any gap between the old end and the
    // position with zero bytes.
    if (end > Size()) {
        try {
            FData.resize(static_cast<size_t>(end));
        } catch (const std::exception&) {
            // Allocation failure during the resize is reported as a write error, like any other
            // failed write.
            throw EWriteError("Not enough memory for the stream");
        }
    }
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                       : origin == TSeekOrigin::soCurrent  ? position
                                                           : size;
    // The comparisons are arranged so that neither can overflow. With size 100 and soEnd, offset
    // -120 throws and offset -30 gives 70.
    if (offset < -base) throw EStreamError("Seek before the start of the stream");
    if (offset > std::numeric_limits<int64_t>::max() - base) throw EStreamError("Seek beyond any stream's end");
    return base + offset;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Past the end is allowed; a write there zero-fills.
    FPosition = SeekTarget(FPosition, Size(), offset, origin);
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) throw EStreamError("Negative stream size");
    FData.resize(static_cast<size_t>(newSize));
    // Truncating below the position pulls the position to the new end.
    FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    // Zero-filled to the source's size first. ReadBuffer then throws if the source delivers fewer
    // bytes.
    FData.assign(static_cast<size_t>(size), '\0');
    FPosition = 0;
    source.ReadBuffer(FData.data(), size);
}

bool TMemoryStream::LoadFromFile(const std::wstring& fileName) {
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        LoadFromStream(file);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool TMemoryStream::SaveToFile(const std::wstring& fileName) const { return ReplaceFileWithBytes(fileName, FData); }

// ---------------------------------------------------------------------------

int64_t TMemoryViewStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FBytes + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryViewStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(FPosition, FSize, offset, origin);
    return FPosition;
}

// Write returns 0 rather than throwing, so WriteBuffer still reports a write error.
void TMemoryViewStream::SetSize(int64_t) { throw EWriteError("The stream is read-only"); }

std::string TMemoryViewStream::ReadBytes(int64_t count) {
    if (count <= 0 || FPosition >= FSize) return {};
    const int64_t n = std::min(count, FSize - FPosition);
    // Builds the string straight from the borrowed bytes, with no zero-fill and copy as in the
    // base version.
    std::string out(reinterpret_cast<const char*>(FBytes + FPosition), static_cast<size_t>(n));
    FPosition += n;
    return out;
}

const uint8_t* TMemoryViewStream::View(int64_t pos, int64_t count) {
    if (pos < 0 || count < 0 || count > FSize - pos) return nullptr;
    return FBytes + pos;
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const std::wstring& fileName, uint32_t mode) : FFileName(fileName) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // fmCreate fills the high byte, so fmCreate combined with share bits (0xFF10) is still treated
    // as a create.
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else if ((mode & 0x3) == fmOpenWrite) {
        access = GENERIC_WRITE;
    } else if ((mode & 0x3) == fmOpenReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
    }
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (mode & 0xF0) {
    case fmShareExclusive: share = 0; break;
    case fmShareDenyWrite: share = FILE_SHARE_READ; break;
    case fmShareDenyRead: share = FILE_SHARE_WRITE; break;
    case fmShareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    // fmShareCompat (0) gets no case of its own. A create then shares reading only, and an open
    // shares reading and writing.
    default: if (disposition == CREATE_ALWAYS) share = FILE_SHARE_READ; break;
    }
    FHandle.reset(::CreateFileW(ExtendedPath(fileName).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    // The exception type tells a failed create from a failed open; both carry the system error.
    if (!FHandle) {
        const DWORD error = ::GetLastError();
        if (disposition == CREATE_ALWAYS) throw EFCreateError("Cannot create file", error);
        throw EFOpenError("Cannot open file", error);
    }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    char* out = static_cast<char*>(buffer);
    // Cleared first, so after a whole transfer IoError reports 0.
    FIoError = 0;
    while (count > 0) {
        DWORD got = 0;
        // ReadFile takes a 32-bit count, so 3 GiB is read as three 1 GiB calls.
        const DWORD want = static_cast<DWORD>(std::min(count, MaxIoSlice));
        if (!::ReadFile(FHandle.get(), out + total, want, &got, nullptr)) {
            FIoError = ::GetLastError();
            break;
        }
        total += got;
        count -= got;
        // A read shorter than asked means the end of the file; the count so far is returned.
        if (got < want) break;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    const char* in = static_cast<const char*>(buffer);
    FIoError = 0;
    while (count > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(count, MaxIoSlice));
        if (!::WriteFile(FHandle.get(), in + total, want, &put, nullptr)) {
            FIoError = ::GetLastError();
            break;
        }
        total += put;
        count -= put;
        // A short write (a full disk) stops the loop; WriteBuffer then throws.
        if (put < want) break;
    }
    return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result{};
    const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent  ? FILE_CURRENT
                                                           : FILE_END;
    // The system refuses a position before 0; that failure becomes EStreamError with the system's
    // error.
    if (!::SetFilePointerEx(FHandle.get(), distance, &result, method))
        throw EStreamError("Seek error", ::GetLastError());
    return result.QuadPart;
}

int64_t TFileStream::Size() {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(FHandle.get(), &size)) throw EStreamError("Cannot get file size", ::GetLastError());
    return size.QuadPart;
}

void TFileStream::SetSize(int64_t newSize) {
    const int64_t pos = Position();
    // SetEndOfFile cuts or extends at the file pointer, so the pointer is moved to newSize first.
    Seek(newSize, TSeekOrigin::soBeginning);
    if (!::SetEndOfFile(FHandle.get())) {
        const DWORD error = ::GetLastError();
        // On failure the old position is restored before throwing.
        Seek(pos, TSeekOrigin::soBeginning);
        throw EWriteError("Cannot set file size", error);
    }
    // The old position is kept unless it is past the new end: 500 with a new size of 200 becomes
    // 200.
    Seek(std::min(pos, newSize), TSeekOrigin::soBeginning);
}

// Returns false when the data could not be committed; the safe replace then keeps the original
// file.
bool TFileStream::Flush() { return ::FlushFileBuffers(FHandle.get()) != FALSE; }

} // namespace qv
