#include "tags/CommonQMT.h"

#include <windows.h>

#include <utility>

#include "base/Exceptions.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"

namespace qv {

namespace {

TTailStreamHook TailStream;

// The unit a disk writes whole or not at all.
constexpr int64_t SectorSize = 512;

// The span [first, last) outside which two strings of one size agree
// (first == last when they are equal).
std::pair<size_t, size_t> DifferingSpan(const std::string& oldBytes, const std::string& newBytes) {
    size_t first = 0, last = newBytes.size();
    while (first < last && oldBytes[first] == newBytes[first]) ++first;
    while (last > first && oldBytes[last - 1] == newBytes[last - 1]) --last;
    return {first, last};
}

// True when every byte where oldBytes and newBytes (of one size, standing at
// `at` in the file) differ lies in one sector: one write of them then lands
// whole or not at all. True when none differ.
bool ChangesLieInOneSector(int64_t at, const std::string& oldBytes, const std::string& newBytes) {
    const auto [first, last] = DifferingSpan(oldBytes, newBytes);
    if (first == last) return true;
    return (at + static_cast<int64_t>(first)) / SectorSize == (at + static_cast<int64_t>(last) - 1) / SectorSize;
}

} // namespace

int FileAge(const std::wstring& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(ExtendedPath(fileName).c_str(), GetFileExInfoStandard, &data)) return -1;
    FILETIME local;
    WORD dosDate = 0, dosTime = 0;
    if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
        !::FileTimeToDosDateTime(&local, &dosDate, &dosTime))
        return -1;
    return static_cast<int>((static_cast<unsigned>(dosDate) << 16) | dosTime);
}

int SetFileDate(const std::wstring& fileName, int age) {
    UniqueFileHandle h(::CreateFileW(ExtendedPath(fileName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return static_cast<int>(::GetLastError());
    int result = 0;
    FILETIME local, utc;
    const unsigned packed = static_cast<unsigned>(age);
    if (!::DosDateTimeToFileTime(static_cast<WORD>(packed >> 16), static_cast<WORD>(packed & 0xFFFF), &local) ||
        !::LocalFileTimeToFileTime(&local, &utc) || !::SetFileTime(h.get(), nullptr, nullptr, &utc))
        result = static_cast<int>(::GetLastError());
    return result;
}

std::string TrimRightAnsi(const std::string& text) {
    size_t e = text.size();
    while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(0, e);
}

TClearedAttributes::TClearedAttributes(const std::wstring& fileName)
    : FFileName(fileName), FAttributes(::GetFileAttributesW(ExtendedPath(fileName).c_str())),
      FRestore(FAttributes != INVALID_FILE_ATTRIBUTES && (FAttributes & FILE_ATTRIBUTE_READONLY)) {
    if (FRestore) ::SetFileAttributesW(ExtendedPath(fileName).c_str(), FAttributes & ~FILE_ATTRIBUTE_READONLY);
}

TClearedAttributes::~TClearedAttributes() {
    if (!FRestore) return;
    // The error of a failed write stays the one its caller reads.
    const DWORD error = ::GetLastError();
    ::SetFileAttributesW(ExtendedPath(FFileName).c_str(), FAttributes);
    ::SetLastError(error);
}

// Written by hand: it runs once per lyric line, and the C library's
// formatting was the slow part of reading a lyric under Wine.
void AppendMillisecondTimeTag(std::wstring& out, uint32_t ms) {
    const uint32_t seconds = (ms / 1000) % 60, rest = ms % 1000;
    // Minutes take at least two digits (at most 5 for a 32-bit count).
    wchar_t minutes[8];
    size_t digits = 0;
    for (uint32_t m = ms / 60000; m != 0 || digits < 2; m /= 10) minutes[digits++] = wchar_t(L'0' + m % 10);
    out += L'[';
    while (digits > 0) out += minutes[--digits];
    const wchar_t tail[] = {L':', wchar_t(L'0' + seconds / 10), wchar_t(L'0' + seconds % 10), L':',
                            wchar_t(L'0' + rest / 100), wchar_t(L'0' + rest / 10 % 10), wchar_t(L'0' + rest % 10), L']'};
    out.append(tail, 8);
}

std::wstring MillisecondTimeTag(uint32_t ms) {
    std::wstring tag;
    AppendMillisecondTimeTag(tag, ms);
    return tag;
}

bool OverwriteInPlace(TStream& stream, int64_t at, const std::string& bytes) {
    std::string old;
    try {
        stream.SetPosition(at);
        old = stream.ReadBytes(static_cast<int64_t>(bytes.size()));
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
    if (old.size() != bytes.size()) return false;  // the room is not all there
    const auto [first, last] = DifferingSpan(old, bytes);
    if (first == last) return true;
    const int64_t from = at + static_cast<int64_t>(first);
    const int64_t count = static_cast<int64_t>(last - first);
    try {
        stream.SetPosition(from);
        stream.WriteBuffer(bytes.data() + first, count);
        return true;
    } catch (const std::exception& caught) {
        try {  // put back what was there
            stream.SetPosition(from);
            stream.WriteBuffer(old.data() + first, count);
        } catch (const std::exception&) {
        }
        KeepSystemError(caught);  // why the write failed, not the putting back
        return false;
    }
}

void SetTailStreamHook(TTailStreamHook hook) { TailStream = std::move(hook); }

bool ReplaceFileTail(const std::wstring& fileName, int64_t cutBytes, const std::string& newTail) {
    int64_t size = 0;
    try {
        // Opened for writing even when the tail goes beside: a file the user
        // may not write is refused before anything is built.
        TFileStream file(fileName, fmOpenReadWrite | fmShareDenyWrite);
        size = file.Size();
        if (cutBytes < 0 || cutBytes > size) return false;
        if (cutBytes == static_cast<int64_t>(newTail.size())) {
            file.SetPosition(size - cutBytes);
            const std::string oldTail = file.ReadBytes(cutBytes);
            if (oldTail.size() != newTail.size()) return false;
            if (ChangesLieInOneSector(size - cutBytes, oldTail, newTail)) {
                const std::unique_ptr<TStream> through = TailStream ? TailStream(file) : nullptr;
                return OverwriteInPlace(through ? *through : file, size - cutBytes, newTail) && file.Flush();
            }
        }
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
    const int64_t keep = size - cutBytes;
    return ReplaceFileSafely(fileName, [&](TStream& out) {
        TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
        if (in.Size() != size) return false;  // changed by another program meanwhile
        if (keep > 0) out.CopyFrom(in, keep);
        out.WriteBytes(newTail);
        return true;
    });
}

} // namespace qv
