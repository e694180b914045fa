// The program block: creates the four forms in order, runs the message loop
// until the main window closes, and destroys the forms in reverse order.
#pragma once

#include <memory>

namespace qv {

class TLyricsSearchForm;
class TSearchStatusForm;
class TTagOptionForm;
class TLyricsSelForm;
class TTagDialogs;

class TProgram {
public:
    TProgram();
    ~TProgram();  // destroys the forms, last created first

    bool CreateForms();
    // Shows the main window and runs the GUI message loop until it closes.
    int Run();
    void DestroyForms();

    TLyricsSearchForm* MainForm() const { return FLyricsSearchForm.get(); }

private:
    std::unique_ptr<TLyricsSearchForm> FLyricsSearchForm;
    std::unique_ptr<TSearchStatusForm> FSearchStatusForm;
    std::unique_ptr<TTagOptionForm> FTagOptionForm;
    std::unique_ptr<TLyricsSelForm> FLyricsSelForm;
    std::unique_ptr<TTagDialogs> FTagDialogs;
};

} // namespace qv
