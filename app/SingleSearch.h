// The searches of the single-file page, without windows: by the opened
// file's audio checksum (a WMA file is tried a second time from offset 0) or
// by artist and title, the search key the display shows, the text of one
// result in the list, and the scan of the hidden hash test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/LyricResults.h"
#include "app/OpenedFile.h"

namespace qv {

// "가수 : artist & 제목 : title", or "제목 : title" without an artist.
std::wstring TitleSearchKey(const std::wstring& Artist, const std::wstring& Title);

// Searches by Checksum (made when the file was opened). When it finds
// nothing and the file is a WMA file, the checksum from offset 0 is tried
// too. An empty checksum sends nothing and counts as nothing found, so the
// client's results of an earlier request are never taken for this file's.
// Returns the number of results, or a status below 0.
int SearchByChecksum(const std::string& Checksum, const std::wstring& FileName, TFileType Type);

// Searches by artist and title as typed: the request escapes them itself.
int SearchByTitle(const std::wstring& Artist, const std::wstring& Title);

// "artist > title (by registrant)", without the parenthesis when there is
// no registrant.
std::wstring ResultListItem(const TLyricResultInfo& Info);

// The hidden hash test: the checksum it looks for.
inline constexpr char HashTestDefault[] = "aecbdc8ff33a8172ad454b77b9c02c86";
constexpr int64_t HashTestLastOffset = 100000;

// Empty when Target is 32 digits of 0-9 and a-f; otherwise the message.
std::wstring CheckHashTestTarget(const std::string& Target);

// Scans offsets 0 .. LastOffset of FileName (one open) for the checksum
// Target (upper case). Progress is called before each offset and stops the
// scan when it returns false. Returns the first matching offset, or -1.
int64_t FindChecksumOffset(const std::wstring& FileName, const std::string& Target, int64_t LastOffset,
                           const std::function<bool(int64_t)>& Progress);

} // namespace qv
