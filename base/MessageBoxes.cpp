/*
 * Routes each message box through one installed handler, shared by all threads behind a mutex, or
 * through MessageBoxW when none is set.
 */
#include "base/MessageBoxes.h"

#include <mutex>

namespace qv {

namespace {
std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}
MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

int ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    // The handler is copied under the lock and called after it is dropped, so a handler that
    // itself shows a box or installs another does not block on the non-recursive mutex.
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = CurrentHandler();
    }
    if (handler) return handler(MessageBoxRequest{owner, text, caption, type});
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    return std::exchange(CurrentHandler(), std::move(handler));
}

} // namespace qv
