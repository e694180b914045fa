// The save dialog of lyric files: a TZVSaveDialog whose panel, along the
// bottom edge, holds the encoding of the file to write.
#pragma once

#include "controls/ZVOpenDialog.h"
#include "base/LyricEncoding.h"

namespace qv {

class TSaveDialog1 : public TZVSaveDialog {
public:
    static constexpr int DesignedClientWidth = 648;
    static constexpr int DesignedClientHeight = 30;

    explicit TSaveDialog1(TOpenDialogOptions options = {TOpenOption::ofHideReadOnly});

    // The combo's item 0..3; nothing chosen or text typed reads ANSI_.
    TEncoding_ Encoding() const;
    void SetEncoding(TEncoding_ encoding);

protected:
    // A dialog whose form (from formTemplate) holds the combo IDC_cbEncoding;
    // names: the four items in TEncoding_ order.
    TSaveDialog1(const wchar_t* formTemplate, const wchar_t* const (&names)[4], const wchar_t* fontFace,
                 TOpenDialogOptions options);
    void FillRequest(FileDialogRequest& request) const override;
    void TakeAnswer(const FileDialogAnswer& answer) override;

private:
    HWND cbEncoding() const;
};

} // namespace qv
