// The WMA dialog's file work without window code: the export of a file's
// synchronised lyrics as an .lrc file, and the test that a file is still
// the one the dialog read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/LyricEncoding.h"
#include "tags/WMATagIO.h"

namespace qv {

// The tag library's synchronised-lyrics text ([mm:ss:mmm] tags) as .lrc
// lines ([mm:ss.xx], the last millisecond digit dropped). Every tag starts a
// line of its own, whether or not a line break stood before it (other
// programs store the entries without any); text before the first tag that
// is not blank is kept as a line of its own.
std::vector<std::wstring> SyncTextToLrcLines(const std::wstring& SyncText);

// Writes the .lrc file: byte-order mark of the encoding, the header
// [ar:]/[ti:]/[al:] from the file's tag, then the lines, each after CR LF.
// The file is built beside FileName and moved over it; false on failure,
// with an existing file left as it was.
bool WriteLrcFile(const std::wstring& SyncText, TEncoding_ Encoding, const std::wstring& FileName,
                  const TTagsData& Tags);

// Size and last-write time of a file, to learn whether it changed since it
// was read.
struct TFileStamp {
    int64_t Size = -1;
    uint64_t WriteTime = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp FileStampOf(const std::wstring& FileName);

} // namespace qv
