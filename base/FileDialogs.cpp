#include "base/FileDialogs.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/MessageBoxes.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"

namespace qv {

namespace {
std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}
FileDialogHandler& CurrentHandler() {
    static FileDialogHandler handler;
    return handler;
}
} // namespace

bool AnswerFileDialog(const FileDialogRequest& request, FileDialogAnswer& answer) {
    FileDialogHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = CurrentHandler();
    }
    if (!handler) return false;
    answer = handler(request);
    return true;
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    return std::exchange(CurrentHandler(), std::move(handler));
}

namespace {

// The short form of an existing path; empty when the system has none that
// the rules leave alone.
std::wstring ShortForm(const std::wstring& path) {
    const std::wstring shortPath = ShortPath(path);
    return HasNameEndingInDotOrBlank(shortPath) ? std::wstring() : shortPath;
}

} // namespace

std::wstring PathForDialog(const std::wstring& path) {
    if (!HasNameEndingInDotOrBlank(path)) return path;
    if (std::wstring whole = ShortForm(path); !whole.empty()) return whole;
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0) return path;
    const std::wstring folder = ShortForm(path.substr(0, slash));
    return folder.empty() ? path : folder + path.substr(slash);
}

DialogStart DialogStartFor(const std::wstring& initialDir, const std::wstring& fileName) {
    if (!NamesADevice(fileName)) return {PathForDialog(initialDir), PathForDialog(fileName), true};
    const size_t slash = fileName.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {PathForDialog(initialDir), fileName, false};
    return {PathForDialog(fileName.substr(0, slash + 1)), fileName.substr(slash + 1), false};
}

bool ConfirmReplacingWhatTheDialogMissed(HWND owner, const std::wstring& caption, const std::wstring& answer,
                                         bool dialogAsked) {
    // The dialog looks for what the path rules make of the answer: a name
    // ending in a dot or a blank trimmed, a folder named with a character
    // Windows forbids not at all (it is reached by its short name).
    const bool dialogSaw = !HasNameEndingInDotOrBlank(answer) && !HoldsForbiddenCharacter(answer);
    if (dialogAsked && dialogSaw) return true;
    const TReachedPath reached = ReachFile(answer);
    if (!FileExists(reached.Usable() ? reached.Path : answer)) return true;
    // Found by the rules too (Wine keeps a blank inside a path): the dialog asked.
    if (dialogAsked && ::GetFileAttributesW(answer.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // The platform dialog's own question.
    return ShowMessageBox(owner, L"파일은 이미 존재합니다.\n파일을 교체하시겠습니까?", caption,
                          MB_YESNO | MB_ICONWARNING) == IDYES;
}

std::wstring PathFromDialog(const std::wstring& path) {
    std::wstring result;
    size_t start = 0;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && !IsPathSeparator(path[at])) continue;
        std::wstring segment = path.substr(start, at - start);
        // Only a short name holds a tilde; the root ("C:", "\\server") has none.
        // It is looked up by the path as given: a long name already put
        // back may be one the system refuses ("What?").
        if (segment.find(L'~') != std::wstring::npos) {
            WIN32_FIND_DATAW found{};
            UniqueFindHandle find(::FindFirstFileW(ExtendedPath(path.substr(0, at)).c_str(), &found));
            if (find) segment = found.cFileName;
        }
        result += segment;
        if (at < path.size()) result += path[at];
        start = at + 1;
    }
    return result;
}

} // namespace qv
