// Small helpers the tag units share: file time stamps and 8-bit text trims.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class TStream;

// The file's last-write time as a packed DOS date-time, or -1.
int FileAge(const std::wstring& fileName);
// Sets the file's last-write time from a packed DOS date-time. Returns 0, or
// the system's error code when the file cannot be opened or changed.
int SetFileDate(const std::wstring& fileName, int age);

// Removes blanks and control characters (every byte up to 0x20) at the end.
std::string TrimRightAnsi(const std::string& text);
// The time tag of the synchronised-lyrics text forms (SYLT and WMA):
// "[mm:ss:mmm]" from milliseconds; minutes past 99 take more digits.
std::wstring MillisecondTimeTag(uint32_t ms);
// The same appended to out.
void AppendMillisecondTimeTag(std::wstring& out, uint32_t ms);

// Replaces the last cutBytes bytes of a file with newTail (the tags kept at
// its end: ID3v1, Lyrics3, APE) so that a crash or a power failure at any
// point leaves the old tail or the new one whole. A disk may keep any part of
// a write (whole 512-byte sectors of it) and may keep a size change without
// the writes before it: so a tail of another length is built with the audio
// in a new file beside, which then takes the file's place in one step. A tail
// of the same length whose changed bytes all lie in one sector is written
// over the old in one write, flushed (a sector lands whole or not at all);
// any other goes beside too. False, with the file unchanged, when cutBytes is
// more than the file holds, the file cannot be opened for writing, or a write
// fails; exceptions stay inside.
bool ReplaceFileTail(const std::wstring& fileName, int64_t cutBytes, const std::string& newTail);

// For tests: ReplaceFileTail writes a tail in place through the stream this
// returns (made over the file's own stream), so a test can watch every change
// it makes there. An empty function removes it.
using TTailStreamHook = std::function<std::unique_ptr<TStream>(TStream& file)>;
void SetTailStreamHook(TTailStreamHook hook);

// Writes bytes over the stream's bytes from `at` on (the stream keeps its
// size; a tag rewritten in its own room), as one step: only the bytes that
// differ are written, and when that write fails the old ones are put back.
// False, with nothing written, when the stream does not hold that many bytes
// there; false when the write failed; exceptions stay inside.
bool OverwriteInPlace(TStream& stream, int64_t at, const std::string& bytes);

// Clears a file's read-only attribute for a write and puts it back at scope
// end, whether the write succeeded or not: a read-only song is written and
// stays read-only. A file without it is left alone: under Wine every change
// of attributes also gives the group and others write permission where they
// may read and the umask lets them (640 became 660 under umask 002).
class TClearedAttributes {
public:
    explicit TClearedAttributes(const std::wstring& fileName);
    ~TClearedAttributes();
    TClearedAttributes(const TClearedAttributes&) = delete;
    TClearedAttributes& operator=(const TClearedAttributes&) = delete;

private:
    std::wstring FFileName;
    unsigned long FAttributes;
    bool FRestore;
};

} // namespace qv
