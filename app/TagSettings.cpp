/*
 * Reads, checks and writes the settings file, and turns folder paths into values the system code
 * page can hold. ReadSettingsFile checks the section line, decodes the bytes in the system code
 * page and passes the section to ApplySettings, which checks each key against the options' ranges.
 * SettingsFileBytes goes the other way, in a fixed key order, and WriteSettingsFile replaces the
 * file with those bytes. Folders pass through PathForCodePage and KeptPathReaches. One that cannot
 * be kept is written in the bracketed form IsUnkeptFolder recognises, and is read back unchanged.
 * The path override is shared state guarded by a mutex.
 */
#include "app/TagSettings.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "base/ExtendedPath.h"
#include "base/IniSection.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "base/TextConv.h"

namespace qv {

namespace {

// Compared byte for byte with the file's first line; SettingsFileBytes writes the same text as a
// wide literal.
constexpr char SectionLine[] = "[QUENVAREL2_SETUP]";
constexpr wchar_t SettingsFileName[] = L"Quenvarel2.INI";
constexpr wchar_t HostKey[] = L"LYRICS_HOST";

// Guards PathOverride, which SetSettingsFilePath may change while SettingsFilePath reads it; empty
// means the file beside the program.
std::mutex PathLock;
std::wstring PathOverride;

// The settings section with the integer and Boolean readings the options use.
class TSectionValues : public TIniSection {
public:
    using TIniSection::TIniSection;

    // The key's integer; def when it is missing or not an integer.
    int Integer(const std::wstring& key, int def) const {
        std::wstring text;
        int value = 0;
        // Both failures fall back to def: a key holding "5abc" or nothing reads the same as a
        // missing key.
        return Find(key, text) && ParseSettingsInteger(text, value) ? value : def;
    }
    // Any non-zero integer is true ("2" reads as true); a value that is not an integer gives def.
    bool Boolean(const std::wstring& key, bool def) const { return Integer(key, def ? 1 : 0) != 0; }
};

void ApplySettings(const TSectionValues& ini, TTagOptions& options, const std::wstring& programFolder) {
    options.InitPosX = ini.Integer(L"MAINFORM_LOC_X", -1);
    options.InitPosY = ini.Integer(L"MAINFORM_LOC_Y", -1);
    // Only 2, 3, 5 and 8 map to their own times; any other integer, such as 10, 7 or -1, becomes
    // TenSec, while a missing key reads as 5.
    switch (ini.Integer(L"WAITING_RESPONSE_TIME", 5)) {
    case 2: options.WaitTime = TWaitTime::TwoSec; break;
    case 3: options.WaitTime = TWaitTime::ThreeSec; break;
    case 5: options.WaitTime = TWaitTime::FiveSec; break;
    case 8: options.WaitTime = TWaitTime::EightSec; break;
    default: options.WaitTime = TWaitTime::TenSec; break;
    }
    const int retries = ini.Integer(L"RETRY_COUNT", 1);
    // A value outside 1..4 becomes 0, so "9" or "-1" gives no retry at all.
    options.RetryCount = retries >= 1 && retries <= 4 ? retries : 0;
    const int duplicate = ini.Integer(L"DUPLICATE_LYRICS_OUTPUT", 0);
    // Out of range, the rule keeps whatever options already held, while the other ranged keys
    // reset to a fixed value.
    if (duplicate >= 0 && duplicate <= 4) options.DuplicateRule = static_cast<TDuplicateRule>(duplicate);
    options.ShowOptionOnSearch = ini.Boolean(L"SHOW_OPTION_ON_FOLDERSEARCH", true);
    options.IncSubFolder = ini.Boolean(L"INCLUDE_SUBFOLDER", false);
    options.ExcludeHasLyricsFile = ini.Boolean(L"EXCLUDE_HAS_LYRICSFILE", false);
    options.ResearchOnFail = ini.Boolean(L"RESEARCH_ON_FAIL", false);
    options.AutoSelect = ini.Boolean(L"AUTO_SELECT_ALYRICS", false);
    options.SaveInSpecified = ini.Boolean(L"SAVE_IN_SPECIFIED_FOLDER", false);
    options.LyricsFolder = ini.String(L"LYRICS_FOLDER");
    // Saving in a specified folder needs a folder: an empty LYRICS_FOLDER turns the flag off
    // whatever the file says.
    if (options.LyricsFolder.empty()) options.SaveInSpecified = false;
    // 1 and 2 pick Skip and Overwrite; any other value, a missing key included, gives AfterQuery.
    switch (ini.Integer(L"OVERWRITE_OPTION", 0)) {
    case 1: options.OverwriteOption = TOverwriteOption::Skip; break;
    case 2: options.OverwriteOption = TOverwriteOption::Overwrite; break;
    default: options.OverwriteOption = TOverwriteOption::AfterQuery; break;
    }
    options.LastSearchFolder = ini.String(L"LAST_SEARCH_FOLDER");
    // Looked for by the name that reaches it (a folder whose name Windows
    // forbids by its short name); one that no name reaches, or that the
    // settings could not keep, is kept, so that the run tells why.
    if (!options.LastSearchFolder.empty() && !IsUnkeptFolder(options.LastSearchFolder)) {
        const TReachedPath kept = ReachFolder(options.LastSearchFolder);
        // A folder is dropped only when it was reached and is gone; when ReachFolder gives nothing
        // usable the value stays, so the run can report it.
        if (kept.Usable() && !DirectoryExists(kept.Path)) options.LastSearchFolder.clear();
    }
    // An empty or dropped folder falls back to the program's folder.
    if (options.LastSearchFolder.empty()) options.LastSearchFolder = programFolder;
    const int encoding = ini.Integer(L"LYRICS_ENCODING", 0);
    // Outside 0..3 the index resets to 0, the first encoding.
    options.Encoding = encoding >= 0 && encoding <= 3 ? encoding : 0;
    const int language = ini.Integer(L"LANGUAGE_SELECTION", 0);
    options.LanguageSel = language >= 0 && language <= 3 ? language : 0;
    options.GomAudio = ini.Boolean(L"GOM_AUDIO_COMPATIBLE", false);
    // Records whether the key existed, so SettingsFileBytes writes LYRICS_HOST back only when the
    // file had it.
    options.HasLyricsHost = ini.Find(HostKey, options.LyricsHost);
}

// The path as the code page spells it, "?" for each letter it cannot
// spell: never a letter the system would put in its place ("e" for "é"),
// which may name another folder.
std::wstring SpeltInCodePage(const std::wstring& path) {
    std::wstring spelt;
    for (size_t i = 0; i < path.size();) {
        // A surrogate pair is one letter: it is tested as a unit and yields a single "?", never
        // two.
        const size_t units = IS_HIGH_SURROGATE(path[i]) && i + 1 < path.size() && IS_LOW_SURROGATE(path[i + 1]) ? 2 : 1;
        const std::wstring letter = path.substr(i, units);
        spelt += IsRepresentable(letter, CodePageSystem) ? letter : L"?";
        i += units;
    }
    return spelt;
}

// The value the settings keep for a folder (see SettingsFileBytes). One
// read as not kept ("<...>") is spelt in the code page already, so
// KeptPathReaches takes it as it stands and it is written back unchanged.
std::wstring KeptFolderValue(const std::wstring& folder) {
    // A folder whose kept path leads back to it is written as that path; otherwise the bracketed
    // spelling is written, which IsUnkeptFolder recognises on the next read.
    if (KeptPathReaches(folder)) return PathForCodePage(folder);
    return L"<" + SpeltInCodePage(folder) + L">";
}

int WaitTimeSeconds(TWaitTime time) {
    switch (time) {
    case TWaitTime::TwoSec: return 2;
    case TWaitTime::ThreeSec: return 3;
    case TWaitTime::FiveSec: return 5;
    case TWaitTime::EightSec: return 8;
    // Any value besides the four named ones, None included, is written to the file as 10 seconds.
    default: return 10;
    }
}

} // namespace

// None gives 0 before WaitTimeSeconds is asked, since that would answer 10; EightSec gives 8000.
int WaitTimeMs(TWaitTime time) { return time == TWaitTime::None ? 0 : WaitTimeSeconds(time) * 1000; }

std::string TagLanguage(int index) {
    static const char* const languages[] = {"kor", "eng", "jpn", "chi"};
    // Indexes follow the array: 1 gives "eng", while -1 or 4 give an empty string.
    return index >= 0 && index <= 3 ? languages[index] : "";
}

std::wstring SettingsFilePath() {
    {
        std::lock_guard<std::mutex> guard(PathLock);
        // The lock is released before ProgramFolder is called; an override, once set, is used
        // until it is set back to empty.
        if (!PathOverride.empty()) return PathOverride;
    }
    return ProgramFolder() + SettingsFileName;
}

void SetSettingsFilePath(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(PathLock);
    PathOverride = path;
}

bool ParseSettingsInteger(const std::wstring& text, int& value) {
    const std::wstring t = Trim(text);
    size_t i = 0;
    const bool negative = !t.empty() && t[0] == L'-';
    if (!t.empty() && (t[0] == L'-' || t[0] == L'+')) i = 1;
    // A sign alone ("-" or "+"), an empty text and an all-blank text leave no digits and fail.
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return false;
        v = v * 10 + (t[i] - L'0');
        // Stops once the magnitude passes INT_MAX + 1, so a long digit string never overflows long
        // long; INT_MAX + 1 itself is let through for the negative end.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    // "-2147483648" becomes INT_MIN and passes here, while "2147483648" or "+2147483648" exceeds
    // INT_MAX and fails.
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

TSettingsRead ReadSettingsFile(const std::wstring& fileName, TTagOptions& options,
                               const std::wstring& programFolder) {
    std::string bytes;
    try {
        TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
        // At most MaxSettingsFileBytes are read; the rest of a larger file is ignored.
        bytes = in.ReadBytes(std::min(in.Size(), MaxSettingsFileBytes));
    } catch (const std::exception&) {
        // Any open or read failure counts as Missing only when the file has no attributes at all;
        // a file that exists but failed is Unreadable, so the caller can tell an absent file from
        // one it must not overwrite.
        return ::GetFileAttributesW(ExtendedPath(fileName).c_str()) == INVALID_FILE_ATTRIBUTES ? TSettingsRead::Missing
                                                                                : TSettingsRead::Unreadable;
    }
    // The first line must be the section line exactly: letter case, a
    // byte-order mark or a trailing blank make it another file.
    const size_t end = bytes.find_first_of("\r\n");
    // With no line break, end is npos and the whole content must equal the section line; an empty
    // file fails and is deleted.
    if (bytes.substr(0, end) != SectionLine) {
        ::DeleteFileW(ExtendedPath(fileName).c_str());
        return TSettingsRead::Deleted;
    }
    // The whole file, section line included, is decoded in the system code page before the section
    // is looked up.
    ApplySettings(TSectionValues(AnsiToWide(bytes, CodePageSystem), SettingsSection), options, programFolder);
    return TSettingsRead::Read;
}

std::string SettingsFileBytes(const TTagOptions& o) {
    auto flag = [](bool b) { return std::wstring(b ? L"1" : L"0"); };
    // Clamped as ApplySettings clamps it, so a RetryCount outside 1..4 is written as 0.
    int retries = o.RetryCount >= 1 && o.RetryCount <= 4 ? o.RetryCount : 0;
    const std::pair<const wchar_t*, std::wstring> lines[] = {
        {L"MAINFORM_LOC_X", std::to_wstring(o.InitPosX)},
        {L"MAINFORM_LOC_Y", std::to_wstring(o.InitPosY)},
        {L"WAITING_RESPONSE_TIME", std::to_wstring(WaitTimeSeconds(o.WaitTime))},
        {L"RETRY_COUNT", std::to_wstring(retries)},
        {L"DUPLICATE_LYRICS_OUTPUT", std::to_wstring(static_cast<int>(o.DuplicateRule))},
        {L"SHOW_OPTION_ON_FOLDERSEARCH", flag(o.ShowOptionOnSearch)},
        {L"LAST_SEARCH_FOLDER", IniValue(KeptFolderValue(o.LastSearchFolder))},
        {L"LYRICS_ENCODING", std::to_wstring(o.Encoding)},
        {L"INCLUDE_SUBFOLDER", flag(o.IncSubFolder)},
        {L"EXCLUDE_HAS_LYRICSFILE", flag(o.ExcludeHasLyricsFile)},
        {L"RESEARCH_ON_FAIL", flag(o.ResearchOnFail)},
        {L"AUTO_SELECT_ALYRICS", flag(o.AutoSelect)},
        {L"SAVE_IN_SPECIFIED_FOLDER", flag(o.SaveInSpecified)},
        {L"LYRICS_FOLDER", IniValue(KeptFolderValue(o.LyricsFolder))},
        {L"OVERWRITE_OPTION", std::to_wstring(static_cast<int>(o.OverwriteOption))},
        {L"LANGUAGE_SELECTION", std::to_wstring(o.LanguageSel)},
        {L"GOM_AUDIO_COMPATIBLE", flag(o.GomAudio)},
    };
    // Same text as SectionLine, which ReadSettingsFile requires as the first line.
    std::wstring text = L"[QUENVAREL2_SETUP]";
    // CR LF goes before each key line, so the text ends without a line break.
    for (const auto& [key, value] : lines) text += L"\r\n" + std::wstring(key) + L"=" + value;
    if (o.HasLyricsHost) text += L"\r\n" + std::wstring(HostKey) + L"=" + IniValue(o.LyricsHost);
    // The text becomes bytes in the system code page, the one ReadSettingsFile decodes with.
    return WideToAnsi(text, CodePageSystem);
}

bool WriteSettingsFile(const std::wstring& fileName, const TTagOptions& options) {
    return ReplaceFileWithBytes(fileName, SettingsFileBytes(options));
}

std::wstring PathForCodePage(const std::wstring& path) {
    // A path the code page spells whole, or an empty one, is returned unchanged.
    if (path.empty() || IsRepresentable(path, CodePageSystem)) return path;
    // Only the names the code page cannot spell are kept by their short
    // names: the short name of one it spells may hold a colon, which Wine
    // keeps in the short names it makes and never looks up ("Ré: Ça va"
    // below a folder the code page cannot spell).
    std::wstring kept;
    // Walks name by name. For "C:\A\X" with only X unspellable, "C:" and "A" are copied and X is
    // replaced by the last part of ShortPath("C:\A\X"). start <= size lets a trailing separator
    // end with an empty name, and each separator is copied as it stands.
    for (size_t start = 0; start <= path.size();) {
        size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        const std::wstring name = path.substr(start, end - start);
        if (IsRepresentable(name, CodePageSystem)) {
            kept += name;
        } else {
            // The short path of the prefix up to and including this name; its last part is this
            // name's short form.
            const std::wstring shortPath = ShortPath(path.substr(0, end));
            const size_t slash = shortPath.find_last_of(L"\\/");
            const std::wstring shortName = slash == std::wstring::npos ? shortPath : shortPath.substr(slash + 1);
            // With no usable short name the original path is returned, and KeptPathReaches then
            // finds it unrepresentable.
            if (shortName.empty() || !IsRepresentable(shortName, CodePageSystem)) return path;
            kept += shortName;
        }
        if (end < path.size()) kept += path[end];
        start = end + 1;
    }
    return kept;
}

bool KeptPathReaches(const std::wstring& folder) {
    const std::wstring kept = PathForCodePage(folder);
    // A path the code page spells needs no short names and reaches itself.
    if (kept == folder && IsRepresentable(folder, CodePageSystem)) return true;
    // A kept path still holding letters the code page cannot spell could not be written to the
    // file as it is.
    if (!IsRepresentable(kept, CodePageSystem)) return false;
    const TReachedPath byKept = ReachFolder(kept), byName = ReachFolder(folder);
    // Both spellings must reach a usable entry, and it must be the same one; this fails where the
    // system cannot look a kept short name up.
    return byKept.Usable() && byName.Usable() && IsSameEntry(byKept.Path, byName.Path);
}

std::wstring UnkeptFolderMessage(const std::wstring& folder) {
    return L"고른 폴더를 이번에는 그대로 쓰지만, 설정에 남길 수 없어 프로그램을 다시 시작하면 다시 골라야 "
           L"합니다.\n  -> " +
           folder +
           L"\n\n설정 파일은 시스템 코드 페이지로 쓰이는데, 경로에 그 코드 페이지로 적을 수 없는 이름이 있고 그 "
           L"이름 대신 남길 짧은 이름(8.3 이름)으로는 이 폴더가 열리지 않습니다. 폴더 이름을 코드 페이지로 적을 수 "
           L"있는 글자로 바꾸면 설정에 남습니다.";
}

bool IsUnkeptFolder(const std::wstring& value) {
    // The size check keeps a lone "<" from counting; "<>" counts.
    return value.size() >= 2 && value.front() == L'<' && value.back() == L'>';
}

std::wstring UnkeptFolderRunMessage(const std::wstring& value, bool lyricsFolder) {
    // The brackets are stripped so the user sees the spelt path with its "?" marks; any other
    // value is shown whole.
    const std::wstring spelt = IsUnkeptFolder(value) ? value.substr(1, value.size() - 2) : value;
    // lyricsFolder picks which folder the text names and which button it points the user to.
    return std::wstring(lyricsFolder ? L"가사파일 저장용으로" : L"검색할 폴더로") +
           L" 전에 고른 폴더는 설정에 남길 수 없는 이름이어서, 프로그램을 다시 시작한 지금은 어느 폴더인지 알 수 "
           L"없어 검색을 시작하지 않습니다.\n  -> " +
           spelt + L"\n(? 자리는 시스템 코드 페이지로 적을 수 없는 글자입니다.)\n\n" +
           (lyricsFolder ? L"옵션 설정화면의 \"폴더 설정\" 버턴으로 가사파일 저장 폴더를 다시 고르십시요."
                         : L"\"폴더 변경\" 버턴으로 검색할 폴더를 다시 고르십시요.") +
           L" 폴더 이름을 코드 페이지로 적을 수 있는 글자로 바꾸면 설정에 남습니다.";
}

} // namespace qv
