// Rewriting a file without ever leaving it broken: the new content is built
// in a file of its own beside the original, flushed, and then moved over the
// original in one step. When anything fails the original stays byte-for-byte
// unchanged. Every file the program writes goes through here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Streams.h"

namespace qv {

// The name a save of target tries for its new file on its attempt-th try:
// the target with "~" appended, then with "~1", "~2", ... Where that name
// would pass the 255 bytes (in UTF-8) a Linux disk takes for a name, the
// target's name is first cut, at a whole character, to what leaves room for
// the mark: the name beside still begins with as much of the target's name
// as fits.
std::wstring TempNameBeside(const std::wstring& target, unsigned attempt = 0);

// Creates the new file beside target under the first of those names that no
// file has (created as new: an existing file is never opened, truncated or
// removed), calls writer with a stream on it, and when writer returns true
// and the data reached the disk moves that file over target in one step
// (target need not exist yet; a read-only target stays read-only; only a file
// is replaced: a folder, FIFO, socket or device under target's name stays and
// the save fails). Exceptions from writer are caught. On any failure the new
// file is removed (unless another program moved its folder away meanwhile),
// target is unchanged and the result is false. Only the file this call
// created is ever moved or removed. After a failure the system's error is
// that of the step that failed (GetLastError).
bool ReplaceFileSafely(const std::wstring& target, const std::function<bool(TStream& out)>& writer);

// The same for content already whole in memory.
bool ReplaceFileWithBytes(const std::wstring& target, const std::string& bytes);

// For tests: called with the new file and target just before the move, so a
// test can make that last step fail for real (e.g. by holding target open)
// and see what a failed save leaves. An empty function removes it.
using TBeforeReplaceHook = std::function<void(const std::wstring& newFile, const std::wstring& target)>;
void SetBeforeReplaceHook(TBeforeReplaceHook hook);

// For tests: the writer writes the new file through the stream this returns
// (made over the file's own stream), so a test can make the write fail
// part-way, as a full disk would, and see what a failed save leaves. An empty
// function removes it.
using TNewFileStreamHook = std::function<std::unique_ptr<TStream>(TStream& newFile)>;
void SetNewFileStreamHook(TNewFileStreamHook hook);

} // namespace qv
