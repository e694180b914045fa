// The form in which every file-system call of the program names a file.
//
// The Win32 path rules, which Wine keeps, rewrite a path before it reaches
// the file system: a trailing dot or blank of every segment is dropped
// ("R.E.M." becomes "R.E.M", so a folder of that name is never found), and
// GetFullPathNameW does the same. A path in its "\\?\" form is taken as it
// stands, so every open, find, attribute query, move and delete goes through
// ExtendedPath; what the user sees (boxes, messages, the settings, peer
// replies) stays the plain path.
#pragma once

#include <string>

namespace qv {

// "\\" or "/": both separate the names of a path.
bool IsPathSeparator(wchar_t c);

// True for a path the system takes as it stands, without resolving "." and
// "..": the "\\?\" form, the NT form "\??\" and a device path "\\.\".
bool IsTakenAsItStands(const std::wstring& path);

// The "\\?\" form of a path: "C:\a\b" -> "\\?\C:\a\b", "\\server\share\a"
// -> "\\?\UNC\server\share\a". A relative path is first joined to the
// current folder (by text, never through GetFullPathNameW); "/" becomes "\",
// repeated separators, "." and ".." segments are resolved, and every other
// segment is kept exactly, trailing dots and blanks included. A path already
// in that form (or a device path "\\.\") is returned unchanged, an empty one
// stays empty.
std::wstring ExtendedPath(const std::wstring& path);

// The same, joined to the given folder instead of the current one (what
// ExtendedPath does with the current folder; for tests and callers that
// know the folder a relative name belongs to).
std::wstring ExtendedPathFrom(const std::wstring& folder, const std::wstring& path);

// True when a segment of the path ends in a dot or a blank: a name the
// plain path rules would change ("." and ".." are no names).
bool HasNameEndingInDotOrBlank(const std::wstring& path);

// Wine shows each byte of a Linux name that is not UTF-8 (a CP949 name
// copied from an old Windows disk) as U+FFFD, and opens the first entry of
// the folder whose name matches what it shows: "가.mp3" and "각.mp3" both
// list as "\uFFFD\uFFFD.mp3", and that name opens the same one of them. True
// when the path holds such a name.
bool HoldsUndecodedName(const std::wstring& path);

// True when a listed name holds a backslash or a slash (a Linux name may):
// joined into a path it becomes two names, which reach another entry or
// none ("AC\DC" names the folder "DC" in "AC").
bool IsSplitName(const std::wstring& name);

// True when a name holds a character Windows forbids in names: ? * " < > |
// or one below U+0020 (a Linux name may). Wine lists such a name as it
// stands and refuses it in every call (ERROR_INVALID_NAME); its short name,
// when the listing gives one, reaches it. A colon is not among them: Wine
// opens "12:30 Live.mp3".
bool HoldsForbiddenCharacter(const std::wstring& name);

// True when the last segment of the path is a device name to the plain path
// rules: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ or CONOUT$ in any
// case, before any blanks and the first dot or colon ("con .lrc", "COM1.a.b",
// "NUL", "AUX: Intro.lrc", "con:x.lrc", "C:nul"). GetFullPathNameW and every
// plain-path call take such a name for the device ("\\.\CON"), whatever
// folder it stands in; the "\\?\" form reaches the file. A UNC path (and one
// in the "\\?\" or "\\.\" form) names no device.
bool NamesADevice(const std::wstring& path);

// The short (8.3) form the system keeps for an existing path, as a plain
// path (without the "\\?\" prefix: "Z:\Music\R_E~~PZ3.M_"); empty when the
// system has none. Looked up through the "\\?\" form, so a path whose
// names end in a dot or a blank gets the short form of what it names.
std::wstring ShortPath(const std::wstring& path);

// A key under which two paths are equal exactly when the system takes them
// for one file: their "\\?\" forms compared regardless of letter case
// ("case.lrc" and "Case.lrc" of one folder are one file, as the system
// matches names; "R.E.M.\a" and "R.E.M\a" are two).
std::wstring FileNameKey(const std::wstring& path);

// The same for a single name of one folder ("Case.mp3" and "CASE.MP3" have
// one key), without making it a full path.
std::wstring NameKey(const std::wstring& name);

} // namespace qv
