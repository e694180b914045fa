// Rewriting a file without ever leaving it broken: the new content is built
// in a file beside the original, flushed, and then moved over the original in
// one step. When anything fails the original stays byte-for-byte unchanged.
#pragma once

#include <functional>
#include <string>

#include "base/Streams.h"

namespace qv {

// The temporary file's default name: the target with "~" appended.
std::wstring TempNameBeside(const std::wstring& target);

// Calls writer with a fresh stream on the temporary file (its name is
// tempName, or TempNameBeside(target) when empty); when writer returns true
// and the data reached the disk, the temporary file replaces target.
// Exceptions from writer are caught; any failure removes the temporary file
// and returns false.
bool ReplaceFileSafely(const std::wstring& target, const std::function<bool(TStream& out)>& writer,
                       const std::wstring& tempName = std::wstring());

// Moves an already written file over target in one step.
bool MoveFileOver(const std::wstring& source, const std::wstring& target);

} // namespace qv
