/*
 * Writes the display's synchronised lyrics into an MP3 or WMA file's tag. SaveLyricsIntoTag
 * chooses the saver by extension. Each saver first checks whether the system would refuse a change
 * to the file, then asks before replacing lyrics already stored, and reports its own failures in
 * an error box. BuildSyncLyricsText turns the display lines into the tag text that both savers
 * store.
 */
#include "app/TagLyricsWriter.h"

#include "app/LyricText.h"
#include "app/TagSettings.h"
#include "base/AccessRefusal.h"
#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/Morvessel.h"
#include "tags/WMATagIO.h"

namespace qv {

namespace {

constexpr wchar_t ErrorCaption[] = L"에러";
constexpr wchar_t ConfirmCaption[] = L"확인";
constexpr wchar_t CannotWriteTag[] = L"파일에 태그 정보를 기록할 수 없습니다.";

bool Ask(HWND owner, const std::wstring& text) {
    return ShowMessageBox(owner, text, ConfirmCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Without a refusal only the plain message is shown; every call yields Failed.
TTagSaveResult Refuse(HWND owner, const std::wstring& target = {}, const TRefusal& refusal = {}) {
    ShowMessageBox(owner, refusal ? RefusalMessage(CannotWriteTag, target, refusal) : std::wstring(CannotWriteTag),
                   ErrorCaption, MB_OK | MB_ICONERROR);
    return TTagSaveResult::Failed;
}

// What the system refuses of the file is told before anything is asked; a
// folder that takes no new file is known only once the save needs one.
TTagSaveResult SaveIntoWma(HWND owner, const TTagSaveRequest& request) {
    if (const TRefusal refusal = ChangeRefusal(request.Target)) return Refuse(owner, request.Target, refusal);
    const std::wstring text = BuildSyncLyricsText(request.LyricLines, true);
    // The WMA unit shows its own messages when it fails.
    if (SyncLyricsCount(request.Target) > 0) {
        if (!Ask(owner, L"파일의 WMA 태그에 이미 동기가사 데이터가 기록되어 있습니다.\n\n현재 가사로 바꾸시겠습니까 ?"))
            return TTagSaveResult::Declined;
        // The old lyrics go and the new come in one save: a failure keeps the old.
        return ReplaceSyncLyrics(request.Target, QuenvarelLyricsDescriptor, text) ? TTagSaveResult::Saved
                                                                                   : TTagSaveResult::Failed;
    }
    return WriteSyncLyrics(request.Target, QuenvarelLyricsDescriptor, text) ? TTagSaveResult::Saved
                                                                           : TTagSaveResult::Failed;
}

TTagSaveResult SaveIntoMp3(HWND owner, const TTagSaveRequest& request) {
    if (const TRefusal refusal = ChangeRefusal(request.Target)) return Refuse(owner, request.Target, refusal);
    TID3v2Tag tag;
    // Starts as a read failure, and the catch sets it again, so an exception while opening or
    // reading ends in the plain refusal.
    TMP3Error error = MP3ERR_FOpenR;
    try {
        TFileStream in(request.Target, fmOpenRead | fmShareDenyWrite);
        error = tag.ReadFromStream(in);
    } catch (const std::exception&) {
        error = MP3ERR_FOpenR;
    }
    // A file with no ID3v2 tag is still written: a new tag is started from the search result's
    // title and artist.
    if (error != MP3ERR_None && error != ID3ERR_NoTag) return Refuse(owner);

    const std::string language = TagLanguage(request.LanguageSel);
    // Language and description together name the frame that ValidNewSyncLyricFrame checks for a
    // clash.
    const std::wstring description = request.GomMode ? std::wstring() : QuenvarelLyricsDescriptor;
    if (error == ID3ERR_NoTag) {
        tag.SetTitle(request.ResultTitle);
        tag.SetArtist(request.ResultArtist);
    } else if (!tag.ValidNewSyncLyricFrame(language, description)) {
        if (!Ask(owner, L"파일 TAG에 동일한 언어, 설명을 지닌 동기가사 정보가 기록되어 있습니다.\n\n"
                        L"기존 데이터를 지우고 현재 가사를 기록하시겠습니까 ?"))
            return TTagSaveResult::Declined;
        tag.SetSyncLyrics(language, description, std::wstring());
    }
    // GOM mode passes false for line feeds, so the whole lyric is stored as one line.
    tag.SetSyncLyrics(language, description, BuildSyncLyricsText(request.LyricLines, !request.GomMode));
    if (tag.WriteToFile(request.Target) != MP3ERR_None)
        return Refuse(owner, request.Target, SaveRefusal(request.Target, true, ::GetLastError()));
    return TTagSaveResult::Saved;
}

} // namespace

std::wstring BuildSyncLyricsText(const std::vector<std::wstring>& lyricLines, bool AddLineFeeds) {
    std::wstring text;
    int last = 0;
    for (size_t i = 0; i < lyricLines.size(); ++i) {
        const std::wstring& line = lyricLines[i];
        int time = 0;
        // Lines with no parsable tag, a negative time, or a time not later than the last kept one
        // are dropped; index 0 is kept whatever its time. Times 5.00, 3.00, 7.00 keep the first
        // and the third.
        if (!ParseTimeTagLine(line, time) || time < 0 || (i != 0 && time <= last)) continue;
        last = time;
        // [mm:ss.xx] text -> [mm:ss:xx0]text (hundredths become milliseconds)
        text.append(line, 0, 6);
        text += L':';
        text.append(line, 7, 2);
        text += L"0]";
        if (line.size() > TimeTagLength + 1) text.append(line, TimeTagLength + 1);
        // The feed depends on the display index, not on kept entries: if the last display line is
        // dropped, the last kept entry still ends with LF.
        if (AddLineFeeds && i + 1 != lyricLines.size()) text += L'\n';
    }
    return text;
}

TTagSaveResult SaveLyricsIntoTag(HWND owner, const TTagSaveRequest& request) {
    // Case is ignored, so "song.Mp3" counts as an MP3 file.
    const std::wstring extension = AsciiUpperCase(ExtractFileExt(request.Target));
    if (extension == L".WMA") return SaveIntoWma(owner, request);
    // An ID3v2 tag in front of any other file would damage it.
    if (extension != L".MP3") return Refuse(owner);
    // Any std::exception from the MP3 save becomes the plain refusal, with its error box.
    try {
        return SaveIntoMp3(owner, request);
    } catch (const std::exception&) {
        return Refuse(owner);
    }
}

} // namespace qv
