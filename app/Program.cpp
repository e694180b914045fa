/*
 * Owns the program's forms. It creates the main search form first and then its dialogs, and
 * publishes each one through a namespace-level pointer so that other code can reach it. It runs
 * the message loop with dialog-key handling, then frees the forms, clearing each pointer before
 * its form goes.
 */
#include "app/Program.h"

#include <windows.h>
#include <commctrl.h>

#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSel.h"
#include "app/StatusView.h"
#include "app/TagDialogCommands.h"
#include "app/TagOption.h"
#include "base/MessageLoop.h"

namespace qv {

// These mirror TProgram's members. They are null before CreateForms and again after DestroyForms.
TLyricsSearchForm* LyricsSearchForm = nullptr;
TSearchStatusForm* SearchStatusForm = nullptr;
TTagOptionForm* TagOptionForm = nullptr;
TLyricsSelForm* LyricsSelForm = nullptr;
TTagDialogs* TagDialogs = nullptr;

TProgram::TProgram() {
    // The common control classes are registered in the constructor, so they exist before
    // CreateForms builds any window.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
}

TProgram::~TProgram() { DestroyForms(); }

bool TProgram::CreateForms() {
    FLyricsSearchForm = std::make_unique<TLyricsSearchForm>();
    LyricsSearchForm = FLyricsSearchForm.get();
    // If the main form fails to create, no dialog is made; the main form stays published until
    // DestroyForms.
    if (!FLyricsSearchForm->FormCreate()) return false;
    // The main window's information dialogs, created with it.
    FTagDialogs = std::make_unique<TTagDialogs>();
    TagDialogs = FTagDialogs.get();
    FSearchStatusForm = std::make_unique<TSearchStatusForm>();
    SearchStatusForm = FSearchStatusForm.get();
    FTagOptionForm = std::make_unique<TTagOptionForm>();
    TagOptionForm = FTagOptionForm.get();
    FLyricsSelForm = std::make_unique<TLyricsSelForm>();
    LyricsSelForm = FLyricsSelForm.get();
    return true;
}

int TProgram::Run() {
    // Run without a created main form ends with exit code 1.
    if (!FLyricsSearchForm) return 1;
    FLyricsSearchForm->Show();
    MSG msg;
    TFailedTakes failures;
    while (TakeMessage(msg, failures)) DispatchWithDialogKeys(FLyricsSearchForm->Handle(), msg);
    return 0;
}

void TProgram::DestroyForms() {
    // Each global is cleared before its form is freed, so nothing reaches a destroyed form through
    // it.
    LyricsSelForm = nullptr;
    FLyricsSelForm.reset();
    TagDialogs = nullptr;
    FTagDialogs.reset();
    TagOptionForm = nullptr;
    FTagOptionForm.reset();
    SearchStatusForm = nullptr;
    FSearchStatusForm.reset();
    if (FLyricsSearchForm) FLyricsSearchForm->Destroy();
    LyricsSearchForm = nullptr;
    FLyricsSearchForm.reset();
}

} // namespace qv
