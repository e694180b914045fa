/*
 * Wraps the lyrics client's checksum and title searches for one opened file, builds the two texts
 * the single-file page shows, and checks and runs the hidden hash test's scan over checksum
 * offsets. The functions keep no state of their own. The WMA retry runs inside SearchByChecksum,
 * so a caller makes one call whatever the file type.
 */
#include "app/SingleSearch.h"

#include "base/CachedFileStream.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

std::wstring TitleSearchKey(const std::wstring& Artist, const std::wstring& Title) {
    if (Artist.empty()) return L"제목 : " + Title;
    return L"가수 : " + Artist + L" & " + L"제목 : " + Title;
}

int SearchByChecksum(const std::string& Checksum, const std::wstring& FileName, TFileType Type) {
    // An empty checksum gives 0 without a request, so a WMA file still reaches the retry below.
    int found = Checksum.empty() ? 0 : LyricsSearchByChecksum(Checksum.c_str());
    // Only a WMA file with 0 results gets the second try; a negative status is not 0, so it skips
    // the retry and is returned unchanged.
    if (found == 0 && Type == TFileType::WMA) {
        const std::string fromStart = AudioChecksum(FileName, 0);
        if (!fromStart.empty()) found = LyricsSearchByChecksum(fromStart.c_str());
    }
    return found;
}

int SearchByTitle(const std::wstring& Artist, const std::wstring& Title) {
    return LyricsSearchByTitle(Artist.c_str(), Title.c_str());
}

std::wstring ResultListItem(const TLyricResultInfo& Info) {
    std::wstring item = Info.Artist + L" > " + Info.Title;
    if (!Info.RegisterName.empty()) item += L" (by " + Info.RegisterName + L")";
    return item;
}

std::wstring CheckHashTestTarget(const std::string& Target) {
    // Length is checked first, then each character, so upper-case digits such as 'A' are refused
    // with the character message.
    if (Target.size() != 32) return L"Hash code length should be 32";
    for (char c : Target)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return L"Invalid character(s) in Hash code";
    return std::wstring();
}

int64_t FindChecksumOffset(const std::wstring& FileName, const std::string& Target, int64_t LastOffset,
                           const std::function<bool(int64_t)>& Progress) {
    try {
        TCachedFileStream file(FileName);
        std::string checksum;
        // The bound is inclusive: LastOffset 100000 tries 100001 offsets on the one open stream,
        // and a negative LastOffset tries none and returns -1.
        for (int64_t offset = 0; offset <= LastOffset; ++offset) {
            // A false from Progress ends the scan as -1, the same result as no match.
            if (Progress && !Progress(offset)) return -1;
            MakeFileChecksum(file, checksum, offset);
            if (checksum == Target) return offset;
        }
    } catch (const std::exception&) {
        // A file that cannot be opened has no match.
    }
    // Reached after the last offset without a match, or after any std::exception from opening the
    // file or making a checksum.
    return -1;
}

} // namespace qv
