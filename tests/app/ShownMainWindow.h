// The program as a user finds it after starting it: its forms made, the
// main window shown, and the lyrics client started and asking host.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/LyricsSearch2.h"
#include "app/Program.h"
#include "lyrics_client/LyricsClient.h"

namespace qv {

inline void ShowMainWindow(TProgram& program, TLyricsSearchForm*& form, const std::wstring& host) {
    ASSERT_TRUE(program.CreateForms());
    form = program.MainForm();
    form->Show();
    if (!LyricsSearchClient()) {
        ASSERT_TRUE(LyricsStart());
    }
    LyricsSetHost(host);
}

} // namespace qv
