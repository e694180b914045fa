#include "app/FolderListing.h"

#include <windows.h>
#include <process.h>

#include "base/Handles.h"
#include "base/MessageLoop.h"

namespace qv {

namespace {

// What the worker reads and writes; it lives on the caller's stack, which
// the caller leaves only after the worker has ended.
struct TListingJob {
    TListingJob(const std::wstring& folder, const std::wstring& shownFolder, bool includeSubfolders,
                std::atomic<bool>& abort)
        : Folder(folder), ShownFolder(shownFolder), IncludeSubfolders(includeSubfolders), Abort(abort) {}
    const std::wstring& Folder;
    const std::wstring& ShownFolder;
    bool IncludeSubfolders;
    std::atomic<bool>& Abort;
    std::atomic<bool> Stop{false};  // the caller leaves by an exception
    TFileList Result;
};

unsigned __stdcall ListingThread(void* param) {
    auto* job = static_cast<TListingJob*>(param);
    try {
        job->Result = ListFolder(job->Folder, job->IncludeSubfolders,
                                 [job] { return job->Abort.load() || job->Stop.load(); }, job->ShownFolder);
    } catch (...) {
        job->Result = TFileList{};
    }
    return 0;
}

// The worker's thread: waited for before its job goes, however the caller
// leaves.
class TListingThread {
public:
    explicit TListingThread(TListingJob& job)
        : FJob(job), FHandle(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ListingThread, &job, 0, nullptr))) {}
    ~TListingThread() {
        if (!FHandle) return;
        FJob.Stop = true;
        Join();
    }
    TListingThread(const TListingThread&) = delete;
    TListingThread& operator=(const TListingThread&) = delete;

    HANDLE Handle() const { return FHandle.get(); }
    void Join() {
        if (FHandle) ::WaitForSingleObject(FHandle.get(), INFINITE);
        FHandle.reset();
    }

private:
    TListingJob& FJob;
    UniqueKernelHandle FHandle;
};

} // namespace

TFileList ListFolderAnswering(const std::wstring& Folder, bool IncludeSubfolders, std::atomic<bool>& Abort,
                              HWND KeysDialog, const std::wstring& ShownFolder) {
    TListingJob job(Folder, ShownFolder, IncludeSubfolders, Abort);
    TListingThread worker(job);
    if (!worker.Handle())
        return ListFolder(Folder, IncludeSubfolders, [&Abort] { return Abort.load(); }, ShownFolder);
    const HANDLE handle = worker.Handle();
    bool quit = false;
    int quitCode = 0;
    // Until the worker ends: every message that arrives meanwhile, sent ones
    // included, is taken and dispatched. A failed wait waits on without them.
    while (!quit && ::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
                        WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekTakeMessage(msg)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                Abort = true;
                break;
            }
            DispatchWithDialogKeys(KeysDialog, msg);
        }
    }
    worker.Join();
    if (quit) ::PostQuitMessage(quitCode);
    return std::move(job.Result);
}

} // namespace qv
