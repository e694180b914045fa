// What the file-information dialogs share: the calling contract with the
// main window (SetAttributes, modal show, ClosedByCancelBtn), the close that
// asks about unsaved changes, the cover page of the dialogs with pictures,
// and the helpers for synchronised lyrics kept in .lrc files.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/FileDialogs.h"
#include "base/TabPage.h"
#include "tag_dialogs/JPEGImage.h"

namespace qv {

// ---------------------------------------------------------------------------
// .lrc helpers (no window code)

// Text modes of a lyric file, chosen by its byte-order mark.
enum : uint8_t {
    LrcModeAnsi = 0,     // no mark: the system's ANSI code page
    LrcModeUtf16LE = 1,  // FF FE
    LrcModeUtf16BE = 2,  // FE FF
    LrcModeUtf8 = 3,     // EF BB BF
};

// Bytes StartPos..EndPos (inclusive, 0-based, cut to the buffer) as text of
// the mode; invalid UTF-8 and unknown modes give empty text.
void DecodeTextBuffer(const std::string& Buffer, int64_t StartPos, int64_t EndPos, std::wstring& Text,
                      uint8_t Mode);

// The time of the tag [mm:ss.xx] at the head of an .lrc line in hundredths
// (a leading "-" makes it negative). A zero time needs text after the tag.
bool ParseLrcTimeTag(const std::wstring& Line, int& Time);

// At least two lines with non-negative, strictly increasing times.
bool HasValidLrcLines(const std::vector<std::wstring>& Lines);

// Larger lyric files are refused rather than read whole.
constexpr int64_t MaxLrcFileSize = 16 * 1024 * 1024;

enum class TLrcReadResult {
    Ignored,   // cannot be opened or read, or shorter than 10 bytes: say nothing
    Read,      // Lines hold the file's lines
    TooLarge,  // above MaxLrcFileSize: an unusable lyric file
};

// Reads an .lrc file into lines: the byte-order mark picks the text mode;
// lines end at CR LF or at LF alone.
TLrcReadResult ReadLrcFile(const std::wstring& FileName, std::vector<std::wstring>& Lines);

// The lines as the tag library's synchronised-lyrics text: each usable line
// [mm:ss.xx]text becomes [mm:ss:xx0]text; with AddLineFeed every entry but
// the one of the last line ends with a line feed.
std::wstring LrcToSyncText(const std::vector<std::wstring>& Lines, bool AddLineFeed);

// "1,234,567": the "#,#" format of the properties panels (nothing for zero).
std::wstring Thousands(int64_t value);

// "3분 05초", or "1시간 02분 05초" from an hour on.
std::wstring FormatDuration(int64_t Milliseconds);

// "유효한 가사화일이 아닙니다." with the caption "확인".
void ShowInvalidLrcFile(HWND owner);

// A save of a dialog into its file, as the user is told when the system
// refuses it.
struct TTagSave {
    // Heads the message that names the file or its folder and why
    // ("ID3v1 태그를 기록할 수 없습니다.").
    std::wstring What;
    // Told alone when another program holds the file, or when the system
    // tells no reason (a player that holds the song). Empty: a held file is
    // named with the reason like any other, and What alone is told when
    // nothing tells why.
    std::wstring Held;
    // The writer clears the read-only attribute for its write and puts it
    // back: the attribute refuses nothing.
    bool WriterClearsReadOnly = false;
    // The writer always builds a new file beside the song: a folder that
    // takes no new file refuses it before anything is written.
    bool BuildsBeside = false;
};

// What the system would refuse of the save before it is made (and before
// any question that confirms it): the file cannot be read, is read-only
// (unless the writer clears that), may not be written, another program holds
// it; for a writer that builds beside, the folder. Empty when nothing refuses.
std::wstring RefusalBeforeWrite(const std::wstring& Path, const TTagSave& Save);

// After the save failed with the system's Error: the file or its folder that
// refused and why; Save.Held when another program holds the file or nothing
// tells why.
std::wstring WriteFailureMessage(const std::wstring& Path, const TTagSave& Save, DWORD Error);

// ---------------------------------------------------------------------------
// Window helpers shared by the dialogs

// The lines of a multi-line edit, and setting them (joined by CR LF).
std::vector<std::wstring> MemoLines(HWND memo);
void SetMemoLines(HWND memo, const std::vector<std::wstring>& lines);
// Text with LF line breaks as a memo shows it (CR LF), and back.
std::wstring TagToMemoText(const std::wstring& text);
std::wstring MemoToTagText(const std::wstring& text);

// Shows a path in a read-only edit, shortened with "..." to the edit's width.
void ShowShortenedPath(HWND edit, const std::wstring& path);

// An open or save dialog: answered by the installed seam handler, else the
// common dialog. The filter is "Name|*.ext|...".
FileDialogAnswer AskFileName(const FileDialogRequest& request);

// ---------------------------------------------------------------------------
// The contract: the caller sets the file through the dialog's own
// SetAttributes, shows it modally, then asks ClosedByCancelBtn.

class TInfoDialog : public TDialog {
public:
    using TDialog::TDialog;
    bool ClosedByCancelBtn() const { return FClosedByCancel; }

protected:
    // The dialog's change test against the values read from the file.
    virtual bool HasUnsavedChanges() = 0;
    virtual std::wstring UnsavedQuestion() const = 0;
    virtual std::wstring UnsavedCaption() const = 0;

    // The cancel button: closes at once, without a question.
    void CloseCancelled();
    // The window's close (and the confirm button after its writes): asks
    // when something differs; any answer but Yes keeps the dialog open.
    void CloseAsking();
    // Closes without the question (after everything was written).
    void CloseSaved();
    // A song the system will not let the dialog read: told with the reason,
    // and the dialog closes as cancelled. For the dialog's first message.
    bool CloseIfUnreadable();
    // Before a save and any question that confirms it: true, after telling
    // why in a box of that caption and type, when the system would refuse it.
    bool RefusedBeforeSave(const TTagSave& Save, const wchar_t* Caption, UINT Type);

    void OnUnboundCommand(int id, UINT code, HWND control) override;

    // A control of the dialog itself or of one of its tab pages.
    HWND Ctl(int id) const;
    std::wstring Text(int id) const { return WindowText(Ctl(id)); }
    void SetText(int id, const std::wstring& text) const { ::SetWindowTextW(Ctl(id), text.c_str()); }

    // Gives the tab control `tabsId` one tab per caption and creates
    // FPages over it.
    void CreateTabPages(int tabsId, std::initializer_list<const wchar_t*> captions);
    // Shows FPages[index] over the tab control `tabsId` and hides the rest.
    void ShowTabPage(int tabsId, int index);

    std::vector<TTabPage*> FPages;  // in tab order; searched by Ctl after the dialog
    std::wstring FStreamName;
    bool FClosedByCancel = false;
};

// ---------------------------------------------------------------------------
// The cover page: shows the front cover (JPEG only), loads a new one from a
// file, saves the shown one to a file, deletes it. What it holds reaches the
// tag only through the dialog's confirm button.

// What differs between the dialogs' cover pages: the captions of the load
// and save-to buttons, and whether a picture just loaded (not yet written)
// can be saved to a file.
struct TCoverPageStyle {
    const wchar_t* LoadCaption;
    const wchar_t* SaveToCaption;
    bool SaveLoadedPicture;
};
inline constexpr TCoverPageStyle MpegCoverPage{L"설정/변경", L"새로 저장..", true};
inline constexpr TCoverPageStyle WmaFlacCoverPage{L"불러 오기", L"파일로 저장", false};

class TCoverPage : public TTabPage {
public:
    explicit TCoverPage(const TCoverPageStyle& style);

    // Called after the user loaded or deleted a picture.
    std::function<void()> OnChange;

    // Shows a picture read from the file; false (nothing changes) when it
    // does not decode. A picture waiting to be written is dropped.
    bool ShowPicture(const std::string& bytes);
    // No picture: TagPic empty, nothing waiting, size label hidden.
    void ClearPicture();
    // TagPic shows a picture.
    bool HasPicture() const { return !FImage.Empty(); }
    const TJPEGImage& Image() const { return FImage; }
    // The bytes of a picture loaded by the user and not yet written.
    const std::string& PictureData() const { return FPictureData; }
    // After the picture was written: it is the file's own now.
    void ClearPictureData();
    // The load and delete buttons follow the dialog's tag controls.
    void EnableButtons(bool enabled);

    void btnLoadClick();
    void btnSaveToClick();
    void btnDeleteClick();

protected:
    BOOL OnInitDialog() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void UpdateControls();

    const TCoverPageStyle FStyle;
    TJPEGImage FImage;
    std::string FPictureData;
    bool FButtonsEnabled = true;
};

} // namespace qv
