// Why the system refused to read or write a file: no permission (or a disk
// mounted read-only, which Wine refuses alike), the read-only attribute, a
// folder that takes no new file or lets none go, another program holding the
// file, a full disk. Found by asking for the same access again once an open
// or a save failed (or before a save that would fail), and told in one
// message form that names the file or folder that refused.
#pragma once

#include <windows.h>

#include <string>

namespace qv {

enum class TRefusalReason { None, NoReadPermission, NoWritePermission, ReadOnly, HeldOpen, DiskFull, KeepsEveryFile };

struct TRefusal {
    TRefusalReason Reason = TRefusalReason::None;
    bool Folder = false;  // the folder refused a new file, not the file itself
    std::wstring Path;    // the file or folder that refused
    explicit operator bool() const { return Reason != TRefusalReason::None; }
};

// A file the system will not open for reading as the program reads songs
// (sharing reading only): no permission, or another program holds it for
// writing or without sharing. None when it opens, and for a missing file
// (that is no refusal).
TRefusal ReadRefusal(const std::wstring& Path);

// A file that cannot be changed where it stands: the read-only attribute, no
// write permission, or another program holds it. None for a missing file.
// WriterClearsReadOnly: the save clears the read-only attribute for its write
// and puts it back, so the attribute refuses nothing; the question is asked
// as that writer asks it (the attribute cleared for a moment), and what it
// cannot get past is told (changing the attribute refused, the file held).
TRefusal FileWriteRefusal(const std::wstring& Path, bool WriterClearsReadOnly = false);

// A file a save reads and then changes: what the system refuses of it
// before anything is written (ReadRefusal, then FileWriteRefusal).
TRefusal ChangeRefusal(const std::wstring& Path, bool WriterClearsReadOnly = false);

// A folder that takes no new file, tried with a file of its own (a name
// no earlier check left there) that goes away when it is closed; a folder
// where that file stays (append-only: it takes new files and lets none be
// removed or replaced) refuses too, for no save can move its new file into
// place there. The files of earlier checks never make it pass. None for a
// missing folder.
TRefusal FolderWriteRefusal(const std::wstring& Folder);

// Why a save of Path failed with the system's Error. ChangesTheFile: the
// save opens the file itself for writing (a tag written in place), so its
// own refusal counts; otherwise only a file held open (for writing, or
// without letting it be replaced) stops the new file built beside it from
// taking its place. Then the folder, where the new file is built; then the
// error itself: access denied for a file open at all (Wine moves nothing
// over an open file, whatever its holder shares), a full disk. None when
// nothing of these tells why.
TRefusal SaveRefusal(const std::wstring& Path, bool ChangesTheFile, DWORD Error = ERROR_SUCCESS);

// The reason as the user reads it, with what to do.
std::wstring RefusalReasonText(const TRefusal& Refusal);

// Head, the file on a line of its own as the user named it (Shown), the
// folder when it was the folder that refused, and the reason.
std::wstring RefusalMessage(const std::wstring& Head, const std::wstring& Shown, const TRefusal& Refusal);

} // namespace qv
