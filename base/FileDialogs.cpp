#include "base/FileDialogs.h"

#include <mutex>
#include <utility>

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

} // namespace qv
