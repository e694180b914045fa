#include "app/LyricsSel.h"

namespace qv {

TLyricsSelForm::TLyricsSelForm() : TDialog(L"LYRICSSELFORM") {}

} // namespace qv
