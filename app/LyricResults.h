// Where the main window reads the results of the last search. In the program
// that is the lyrics client; a test can put its own results in its place.
#pragma once

#include <string>

namespace qv {

// One result as the main window keeps it (its own copies: the client's texts
// only live until its next request): decoded, each field on one line.
struct TLyricResultInfo {
    std::wstring Album;
    std::wstring Artist;
    std::wstring Title;
    std::wstring RegisterName;
};

class TLyricResults {
public:
    virtual ~TLyricResults() = default;
    // The status of the last search: the number of results, or below 1.
    virtual int Count() const = 0;
    // False when there is no such result.
    virtual bool Info(int index, TLyricResultInfo& info) const = 0;
    // The raw lyric of a result (time tags, encoded line breaks and
    // entities as the service sent them); false when there is none.
    virtual bool Lyric(int index, std::wstring& lyric) const = 0;
};

// The lyrics client's results.
TLyricResults& LyricsClientResults();

} // namespace qv
