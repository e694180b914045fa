// The save dialog of the WMA dialog's lyric export: the platform's save
// dialog with a row at its bottom where the user picks the text encoding of
// the file. The row is a designed form that the platform lays out below its
// own controls (so it never lands on a layout that is changed afterwards),
// and the choice stays in the combo from one use to the next.
#pragma once

#include "controls/ZVSaveDialog.h"

namespace qv {

class TSaveDialogEx : public TSaveDialog1 {
public:
    explicit TSaveDialogEx(TOpenDialogOptions options = {TOpenOption::ofHideReadOnly, TOpenOption::ofOverwritePrompt,
                                                         TOpenOption::ofEnableSizing});
};

} // namespace qv
