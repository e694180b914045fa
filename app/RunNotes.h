// What a folder run tells the user after its summary: the songs it could
// not reach by their names, the folders it could not read, and why a found
// lyric was not saved, each kind once with what to do about it.
#pragma once

#include <string>

#include "app/FolderBatch.h"
#include "base/NameReach.h"

namespace qv {

// The text of the one message after the summary, from the notes of List's
// nodes; empty when there is nothing to tell. Each kind names a few of its
// songs or folders by their paths below the run's folder (the window shows
// that folder above the message) and counts the rest.
std::wstring RunNotesText(const TFileList& List);

// The message refusing to open one song whose name does not reach it
// (UndecodedName or SplitName), chosen in a dialog or in the file tree.
std::wstring UnreachableSongMessage(const std::wstring& Path, TNodeNote Note);

// The message refusing a file chosen by its path (a dialog's answer, a
// peer's request) that ReachFile found unusable: its own name, or the
// folder on the way that does not reach its own entry.
std::wstring UnreachablePathMessage(const std::wstring& Path, const TReachedPath& Reached);

// The message refusing to start a run whose folder (or lyrics folder) has a
// folder on its way that does not reach its own entry.
std::wstring UnreachableRunFolderMessage(const TReachedPath& Reached, bool LyricsFolder);

} // namespace qv
