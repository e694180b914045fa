// The program's settings: the values behind the options dialog, and the
// settings file "Quenvarel2.INI" beside the program that keeps them between
// runs. No windows here; the options dialog shows and edits these values.
#pragma once

#include <string>

#include "app/LrcWriter.h"

namespace qv {

// The reply waiting times the options offer, in radio-button order.
enum class TWaitTime { None = -1, TwoSec, ThreeSec, FiveSec, EightSec, TenSec };

// What the folder search does with an existing lyric file.
enum class TOverwriteOption { AfterQuery = 0, Skip = 1, Overwrite = 2 };

// The settings with the dialog's design defaults (the values a run without a
// settings file has).
struct TTagOptions {
    int InitPosX = -1;  // the main window's stored position; -1 unset
    int InitPosY = -1;
    TWaitTime WaitTime = TWaitTime::FiveSec;
    int RetryCount = 1;  // 0..4
    TDuplicateRule DuplicateRule = TDuplicateRule::SaveAsIs;
    bool ShowOptionOnSearch = true;
    std::wstring LastSearchFolder;  // a folder the settings could not keep: IsUnkeptFolder's form
    int Encoding = 0;  // TEncoding_ index of cbEncoding
    bool IncSubFolder = true;
    bool ExcludeHasLyricsFile = true;
    bool ResearchOnFail = false;
    bool AutoSelect = false;
    bool SaveInSpecified = false;
    std::wstring LyricsFolder;  // the same
    TOverwriteOption OverwriteOption = TOverwriteOption::AfterQuery;
    int LanguageSel = 0;  // cbLanguageSel: kor, eng, jpn, chi
    bool GomAudio = false;
    // LYRICS_HOST: kept as read, written back only when the file had it.
    bool HasLyricsHost = false;
    std::wstring LyricsHost;
};

constexpr wchar_t SettingsSection[] = L"QUENVAREL2_SETUP";

// Milliseconds of the waiting time; 0 for none.
int WaitTimeMs(TWaitTime time);
// The language of a SYLT frame for cbLanguageSel's index ("" outside 0..3).
std::string TagLanguage(int index);

// The settings file: beside the program unless a test has put another in its
// place (empty: beside the program again).
std::wstring SettingsFilePath();
void SetSettingsFilePath(const std::wstring& path);

// A whole decimal integer with an optional sign and blanks around it; false
// for anything else ("5abc", "", "0x10", out of range).
bool ParseSettingsInteger(const std::wstring& text, int& value);

enum class TSettingsRead {
    Missing,     // no file: the options keep their design defaults
    Unreadable,  // a file that cannot be opened (held by another program): defaults too
    Deleted,  // its first line was not the section line: the file was deleted
    Read,
};

// Reads the file into options. programFolder (without a trailing backslash)
// replaces a last search folder that is empty or gone; one the settings
// could not keep stays so, for the run to say so.
TSettingsRead ReadSettingsFile(const std::wstring& fileName, TTagOptions& options,
                               const std::wstring& programFolder);

// The file's text: the section line, then one "KEY=value" line per key in a
// fixed order (and LYRICS_HOST last when it was read), CR LF between lines,
// none after the last, in the system code page. A folder is written by the
// path PathForCodePage gives when that leads back to it (KeptPathReaches);
// else in IsUnkeptFolder's form.
std::string SettingsFileBytes(const TTagOptions& options);
// Written beside the old file and then moved over it.
bool WriteSettingsFile(const std::wstring& fileName, const TTagOptions& options);

// A folder path as the system code page can hold it: the path itself when it
// can, else its short (8.3) form, which names the same folder.
std::wstring PathForCodePage(const std::wstring& path);

// Whether the path the settings keep for folder (PathForCodePage's) leads
// to that folder after a restart. It does not when the code page cannot
// spell a name on the way and the system never finds the folder by the short
// name it keeps for it (Wine keeps a colon in it: "Ré: Ça va" under code
// page 949, "ก: Live" under any).
bool KeptPathReaches(const std::wstring& folder);

// What the user is told on choosing such a folder: it is used as chosen,
// and must be chosen again after a restart.
std::wstring UnkeptFolderMessage(const std::wstring& folder);

// True for the value the settings keep for a folder they could not keep: the
// folder as the code page spells it, "?" for each letter it cannot spell,
// between "<" and ">" ("<Z:\Music\R?: ?a va>"). No folder's path has that
// form, and the program never looks for it: the path so spelt may name
// another folder (a sibling literally named "R? ?a va" on a Linux disk), and
// one the system spells for it does ("Re Ca va" under code page 949).
bool IsUnkeptFolder(const std::wstring& value);

// Why a run does not start after a restart with such a value as its folder
// (or its lyrics folder): the folder chosen before, as the settings spell
// it, and that it must be chosen again, or renamed to be kept.
std::wstring UnkeptFolderRunMessage(const std::wstring& value, bool lyricsFolder);

} // namespace qv
