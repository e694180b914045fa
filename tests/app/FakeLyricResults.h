// Results of a search made up by a test, shown through the main window's
// SetLyricResults in place of the lyrics client's.
#pragma once

#include <string>
#include <vector>

#include "app/LyricResults.h"

namespace qvtest {

struct TFakeResult {
    qv::TLyricResultInfo Info;
    std::wstring Lyric;
};

class TFakeResults : public qv::TLyricResults {
public:
    std::vector<TFakeResult> Items;
    int Count() const override { return static_cast<int>(Items.size()); }
    bool Info(int index, qv::TLyricResultInfo& info) const override {
        if (index < 0 || index >= Count()) return false;
        info = Items[static_cast<size_t>(index)].Info;
        return true;
    }
    bool Lyric(int index, std::wstring& lyric) const override {
        if (index < 0 || index >= Count()) return false;
        lyric = Items[static_cast<size_t>(index)].Lyric;
        return true;
    }
};

} // namespace qvtest
