#include "base/CachedFileStream.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"

namespace qv {

namespace {

// The head's first allocation: enough for a tag with a cover picture and the
// checksum block behind it in most files.
constexpr int64_t InitialHeadCapacity = 256 * 1024;

// One head buffer is kept per thread from one stream to the next: the pages
// of a new buffer are zero-filled by the system on first touch, which costs
// about as much as reading them from the file cache.
constexpr int64_t SpareKeepLimit = 1024 * 1024;
struct SpareHead {
    std::unique_ptr<uint8_t[]> Data;
    int64_t Capacity = 0;
};
thread_local SpareHead Spare;

// Windows read calls take 32-bit counts.
constexpr int64_t MaxIoSlice = 1 << 30;

} // namespace

TCachedFileStream::TCachedFileStream(const std::wstring& fileName)
    : FFile(fileName, fmOpenRead | fmShareDenyWrite) {
    FSize = FFile.Size();
}

TCachedFileStream::~TCachedFileStream() {
    if (FHead && FHeadCapacity <= SpareKeepLimit && FHeadCapacity > Spare.Capacity) {
        Spare.Data = std::move(FHead);
        Spare.Capacity = FHeadCapacity;
    }
}

int64_t TCachedFileStream::ReadAt(int64_t pos, void* buffer, int64_t count) {
    // Seek, then read: under Wine a read given its offset in an OVERLAPPED
    // record costs a round trip to the wine server, a seek does not.
    LARGE_INTEGER to;
    to.QuadPart = pos;
    if (!::SetFilePointerEx(FFile.Handle(), to, nullptr, FILE_BEGIN)) return 0;
    int64_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (count > 0) {
        const DWORD want = static_cast<DWORD>(std::min(count, MaxIoSlice));
        DWORD got = 0;
        if (!::ReadFile(FFile.Handle(), out + total, want, &got, nullptr) || got == 0) break;
        total += got;
        count -= got;
    }
    return total;
}

bool TCachedFileStream::ExtendHead(int64_t end) {
    if (end <= FHeadLength) return true;
    const int64_t limit = std::min(FSize, HeadLimit);
    if (end > limit) return false;
    const int64_t target = std::min(std::max(end, FHeadLength + ReadAhead), limit);
    if (target > FHeadCapacity) {
        if (!FHead && Spare.Capacity >= target) {
            FHead = std::move(Spare.Data);
            FHeadCapacity = Spare.Capacity;
            Spare.Capacity = 0;
        } else {
            const int64_t capacity =
                std::min(std::max({target, 2 * FHeadCapacity, InitialHeadCapacity}), limit);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(capacity)]);
            if (FHeadLength > 0) std::memcpy(grown.get(), FHead.get(), static_cast<size_t>(FHeadLength));
            FHead = std::move(grown);
            FHeadCapacity = capacity;
        }
    }
    FHeadLength += ReadAt(FHeadLength, FHead.get() + FHeadLength, target - FHeadLength);
    return FHeadLength >= end;
}

bool TCachedFileStream::HeadHolds(int64_t end) {
    return end <= FHeadLength || (FPosition <= FHeadLength + ReadAhead && ExtendHead(end));
}

int64_t TCachedFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPosition >= FSize) return 0;
    count = std::min(count, FSize - FPosition);
    HeadHolds(FPosition + count);  // what it cannot hold is read from the file below

    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    if (FPosition < FHeadLength) {
        done = std::min(count, FHeadLength - FPosition);
        std::memcpy(out, FHead.get() + FPosition, static_cast<size_t>(done));
    }
    if (done < count) done += ReadAt(FPosition + done, out + done, count - done);
    FPosition += done;
    return done;
}

std::string TCachedFileStream::ReadBytes(int64_t count) {
    if (count <= 0 || FPosition >= FSize) return {};
    count = std::min(count, FSize - FPosition);
    // Copied straight out of the head (no zero-filled buffer first).
    if (HeadHolds(FPosition + count)) {
        std::string out(reinterpret_cast<const char*>(FHead.get() + FPosition), static_cast<size_t>(count));
        FPosition += count;
        return out;
    }
    return TStream::ReadBytes(count);
}

int64_t TCachedFileStream::Write(const void*, int64_t) { return 0; }

void TCachedFileStream::SetSize(int64_t) { throw EWriteError("The stream is read-only"); }

int64_t TCachedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = SeekTarget(FPosition, FSize, offset, origin);
    return FPosition;
}

const uint8_t* TCachedFileStream::View(int64_t pos, int64_t count) {
    static const uint8_t Nothing = 0;
    if (pos < 0 || count < 0 || count > FSize - pos) return nullptr;
    if (count == 0) return &Nothing;
    if (!ExtendHead(pos + count)) return nullptr;
    return FHead.get() + pos;
}

} // namespace qv
