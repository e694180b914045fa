// The options with which the MPEG dialog's lyrics page writes lyrics from an
// .lrc file into a SYLT frame: add a new frame (language and description) or
// replace one of the file's frames, and whether to write in the form the GOM
// Audio player reads. Also the record of a file's SYLT frames.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/Dialog.h"

namespace qv {

// The SYLT frames of one MP3 file, at most eight, in tag order.
struct TSyncTags {
    static constexpr int MaxLyrics = 8;
    std::wstring FilePath;
    int NumLyrics = 0;
    std::array<std::string, MaxLyrics> Language;      // 3 characters, empty when unknown
    std::array<std::wstring, MaxLyrics> Description;
    std::array<std::wstring, MaxLyrics> SyncLyrics;   // [mm:ss:mmm] text form
};

// The list text of frame i: "1) 언어 : kor,  서술 : ...".
std::wstring SyncLyricsItemText(const TSyncTags& tags, int i);

// The language a new frame gets for a language-list index ("kor", "eng",
// "jpn", "chi"; empty for any other index).
std::string LanguageOfIndex(int index);

class TLyricsSaveOptionForm : public TDialog {
public:
    TLyricsSaveOptionForm();

    void Set_cbLyricsSel(const TSyncTags& SyncTags);
    void GetOptions(bool& AddLyrics, bool& GomCompatible, int& LangIndex, int& LyricsIndex,
                    std::wstring& Descr) const;

    void btnCloseClick();
    void cbForGomAudioClick();
    // Every close: refuses a new frame whose language and description a
    // listed frame already has.
    void FormClose();

protected:
    BOOL OnInitDialog() override;
    void OnUnboundCommand(int id, UINT code, HWND control) override;

private:
    void UpdateDescription();

    std::vector<std::string> FLanguage;
    std::vector<std::wstring> FDescription;
    // The choices, kept from one use to the next.
    bool FAddLyrics = true;
    bool FGomCompatible = false;
    int FLangIndex = 0;
    int FLyricsIndex = -1;
    std::wstring FDescr = L"by Calvossa";
};

} // namespace qv
