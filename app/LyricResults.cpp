#include "app/LyricResults.h"

namespace qv {

namespace {
// Until the lyrics client is part of the program, no search has results.
class TNoClientResults : public TLyricResults {
public:
    int Count() const override { return 0; }
    bool Info(int, TLyricResultInfo&) const override { return false; }
    bool Lyric(int, std::wstring&) const override { return false; }
};
} // namespace

TLyricResults& LyricsClientResults() {
    static TNoClientResults results;
    return results;
}

} // namespace qv
