// What a folder run tells the user after its summary: the songs it could
// not reach by their names, the folders it could not read, and why a found
// lyric was not saved, each kind once with what to do about it.
#pragma once

#include <string>

#include "app/FolderBatch.h"

namespace qv {

// The text of the one message after the summary, from the notes of List's
// nodes; empty when there is nothing to tell. Each kind names a few of its
// songs or folders by their full paths and counts the rest.
std::wstring RunNotesText(const TFileList& List);

// The message refusing to open one song whose name does not reach it
// (UndecodedName or SplitName), chosen in a dialog or in the file tree.
std::wstring UnreachableSongMessage(const std::wstring& Path, TNodeNote Note);

} // namespace qv
