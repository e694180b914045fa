// Saving the shown lyric into an audio file's tag: an ID3v2 SYLT frame for an
// MP3 file, the synchronised-lyrics attribute for a WMA file. The display
// lines become the tag library's text form, keeping only lines whose times
// strictly increase. No windows here; questions and failures go through the
// message boxes.
#pragma once

#include <string>
#include <vector>

#include "base/Handles.h"

namespace qv {

// The description of the lyrics this program stores.
inline constexpr wchar_t QuenvarelLyricsDescriptor[] = L"by Quenvarel2";

// The tag text form of the display's lyric lines ("[mm:ss.xx] text", offset
// applied): one "[mm:ss:xx0]text" entry per line that is time-tagged, not
// negative and later than the last kept one (the first lyric line counts
// whatever its time); with AddLineFeeds an LF follows every entry but one
// from the last display line.
std::wstring BuildSyncLyricsText(const std::vector<std::wstring>& lyricLines, bool AddLineFeeds);

struct TTagSaveRequest {
    std::wstring Target;
    std::vector<std::wstring> LyricLines;  // the display from its first lyric line
    int LanguageSel = 0;                   // cbLanguageSel: kor, eng, jpn, chi
    bool GomMode = false;                  // the GOM Audio form: no description, no line feeds
    std::wstring ResultArtist;             // for a file without a tag
    std::wstring ResultTitle;
};

enum class TTagSaveResult { Saved, Declined, Failed };

// Writes the lyric into Target's tag. Asks before it replaces stored lyrics;
// a target that is neither an MP3 nor a WMA file, or whose tag cannot be read
// or written, is refused with a message and left as it was.
TTagSaveResult SaveLyricsIntoTag(HWND owner, const TTagSaveRequest& request);

} // namespace qv
