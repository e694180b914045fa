#include "app/LyricResults.h"

#include "app/LyricText.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

namespace {

// The client cuts each field out of the reply as XML text ("Tom &amp; Jerry"):
// decoded once here, so the list, the display, the .lrc header and a new
// tag get the text itself. Each field ends up in a line of its own there, so
// a line break the service sent inside one becomes a blank.
std::wstring TextOf(const wchar_t* text) { return text ? SingleLineText(DecodeXmlEntities(text)) : std::wstring(); }

class TClientResults : public TLyricResults {
public:
    int Count() const override { return LyricsGetResult(); }
    bool Info(int index, TLyricResultInfo& info) const override {
        TLyricsInfo raw;
        LyricsGetInfo(raw, index);
        if (!raw.Album && !raw.Artist && !raw.Title && !raw.RegisterName) return false;
        info.Album = TextOf(raw.Album);
        info.Artist = TextOf(raw.Artist);
        info.Title = TextOf(raw.Title);
        info.RegisterName = TextOf(raw.RegisterName);
        return true;
    }
    bool Lyric(int index, std::wstring& lyric) const override {
        const wchar_t* text = LyricsGetLyric(index);
        if (!text) return false;
        lyric = text;
        return true;
    }
};

} // namespace

TLyricResults& LyricsClientResults() {
    static TClientResults results;
    return results;
}

} // namespace qv
