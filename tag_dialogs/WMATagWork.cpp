/*
 * Turns the tag library's synchronised-lyrics text into .lrc lines and writes them, after an
 * artist/title/album header, as an .lrc file. SyncTagLength finds each time tag;
 * SyncTextToLrcLines cuts the text at every tag and rewrites each tag. FileStampOf reads a file's
 * size and write time so the dialog can tell whether a file changed.
 */
#include "tag_dialogs/WMATagWork.h"

#include <windows.h>

#include "base/ExtendedPath.h"
#include "base/SafeReplace.h"

namespace qv {

namespace {

// "[mm:ss:mmm]" at `at` (minutes may take more digits); its length, or 0.
size_t SyncTagLength(const std::wstring& text, size_t at) {
    // "[01:23:456]" gives 11; "[1:23:456]" gives 0 because the minutes need at least two digits.
    if (at >= text.size() || text[at] != L'[') return 0;
    size_t i = at + 1;
    const size_t minutesStart = i;
    while (i < text.size() && iswdigit(text[i])) ++i;
    if (i - minutesStart < 2 || i >= text.size() || text[i] != L':') return 0;
    ++i;
    for (int k = 0; k < 2; ++k, ++i)
        if (i >= text.size() || !iswdigit(text[i])) return 0;
    if (i >= text.size() || text[i] != L':') return 0;
    ++i;
    for (int k = 0; k < 3; ++k, ++i)
        if (i >= text.size() || !iswdigit(text[i])) return 0;
    if (i >= text.size() || text[i] != L']') return 0;
    return i + 1 - at;
}

std::wstring WithoutLineBreaks(std::wstring text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

// Any character at or below a space counts, control characters included.
bool IsBlank(const std::wstring& text) {
    for (wchar_t c : text)
        if (c > L' ') return false;
    return true;
}

} // namespace

std::vector<std::wstring> SyncTextToLrcLines(const std::wstring& SyncText) {
    std::vector<std::wstring> lines;
    size_t pos = 0;
    // Text before the first tag.
    size_t next = 0;
    while (next < SyncText.size() && !SyncTagLength(SyncText, next)) ++next;
    if (next > 0) {
        const std::wstring head = WithoutLineBreaks(SyncText.substr(0, next));
        if (!IsBlank(head)) lines.push_back(head);
    }
    pos = next;
    while (pos < SyncText.size()) {
        const size_t tag = SyncTagLength(SyncText, pos);
        size_t end = pos + tag;
        while (end < SyncText.size() && !SyncTagLength(SyncText, end)) ++end;
        // [mm:ss:mmm] -> [mm:ss.xx]: the third colon becomes a point and the
        // last millisecond digit goes.
        const std::wstring tagText = SyncText.substr(pos, tag);
        // "[01:23:456]" (tag 11): first 6 chars "[01:23", then ".", then chars 7-8 "45", giving
        // "[01:23.45]".
        std::wstring line = tagText.substr(0, tag - 5) + L"." + tagText.substr(tag - 4, 2) + L"]";
        // Only line breaks at the end are removed; any inside the text stay.
        line += WithoutLineBreaks(SyncText.substr(pos + tag, end - pos - tag));
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

bool WriteLrcFile(const std::wstring& SyncText, TEncoding_ Encoding, const std::wstring& FileName,
                  const TTagsData& Tags) {
    // The lines follow, each after CR LF; the text ends without one.
    std::wstring text = L"[ar:" + Tags.Author + L"]\r\n[ti:" + Tags.Title + L"]\r\n[al:" + Tags.Album + L"]";
    for (const std::wstring& line : SyncTextToLrcLines(SyncText)) text += L"\r\n" + line;
    return ReplaceFileWithBytes(FileName, EncodeLrcText(text, Encoding));
}

TFileStamp FileStampOf(const std::wstring& FileName) {
    TFileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A failed lookup returns the default stamp (Size -1), so two failed lookups compare equal.
    if (!::GetFileAttributesExW(ExtendedPath(FileName).c_str(), GetFileExInfoStandard, &data)) return stamp;
    stamp.Size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.WriteTime = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                      data.ftLastWriteTime.dwLowDateTime;
    return stamp;
}

} // namespace qv
