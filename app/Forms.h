// The four forms the program creates at start-up, reachable by every unit
// while the program runs (set by TProgram, in creation order).
#pragma once

namespace qv {

class TLyricsSearchForm;
class TSearchStatusForm;
class TTagOptionForm;
class TLyricsSelForm;
class TTagDialogs;

extern TLyricsSearchForm* LyricsSearchForm;
extern TSearchStatusForm* SearchStatusForm;
extern TTagOptionForm* TagOptionForm;
extern TLyricsSelForm* LyricsSelForm;
// The four information dialogs the main window's tag commands open.
extern TTagDialogs* TagDialogs;

} // namespace qv
