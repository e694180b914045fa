#include <gtest/gtest.h>

#include <windows.h>

#include "base/ExtendedPath.h"
#include "base/ProgramFolder.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

struct TPathCase {
    const wchar_t* Folder;  // the folder a relative path is joined to
    const wchar_t* Path;
    const wchar_t* Expected;
};

// Makes a folder under a name the plain path rules would change (what a
// Linux program can create on the disk).
void MakeFolder(const std::wstring& path) { ASSERT_TRUE(qvtest::MakeFolder(path)); }

} // namespace

TEST(ExtendedPath, EveryFormOfPathBecomesTheFormTakenAsItStands) {
    const TPathCase cases[] = {
        // Drive paths; every segment kept exactly, trailing dots and blanks too.
        {L"", L"Z:\\Music\\R.E.M.\\Automatic.mp3", L"\\\\?\\Z:\\Music\\R.E.M.\\Automatic.mp3"},
        {L"", L"Z:\\Music\\Vol. \\x.mp3", L"\\\\?\\Z:\\Music\\Vol. \\x.mp3"},
        {L"", L"Z:\\Music\\Intro.", L"\\\\?\\Z:\\Music\\Intro."},
        {L"", L"Z:\\Music\\...\\x.mp3", L"\\\\?\\Z:\\Music\\...\\x.mp3"},
        {L"", L"c:\\", L"\\\\?\\c:\\"},
        {L"", L"C:", L"\\\\?\\C:\\"},
        {L"", L"Z:\\Music\\", L"\\\\?\\Z:\\Music\\"},
        // Separators, "." and ".." resolved by text, never above the root.
        {L"", L"Z:/Music//a/./b/../c.mp3", L"\\\\?\\Z:\\Music\\a\\c.mp3"},
        {L"", L"Z:\\..\\..\\x.mp3", L"\\\\?\\Z:\\x.mp3"},
        {L"", L"Z:\\R.E.M.\\..\\t.A.T.u.\\x.mp3", L"\\\\?\\Z:\\t.A.T.u.\\x.mp3"},
        // UNC paths.
        {L"", L"\\\\server\\share\\R.E.M.\\x.mp3", L"\\\\?\\UNC\\server\\share\\R.E.M.\\x.mp3"},
        {L"", L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
        {L"", L"//server/share/a", L"\\\\?\\UNC\\server\\share\\a"},
        // Already taken as it stands: unchanged.
        {L"", L"\\\\?\\Z:\\R.E.M.\\x.mp3", L"\\\\?\\Z:\\R.E.M.\\x.mp3"},
        {L"", L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"", L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
        {L"", L"", L""},
        // Relative paths joined to the folder.
        {L"Z:\\Music\\R.E.M.", L"Automatic.mp3", L"\\\\?\\Z:\\Music\\R.E.M.\\Automatic.mp3"},
        {L"Z:\\Music\\R.E.M.\\", L"..\\t.A.T.u.\\x.mp3", L"\\\\?\\Z:\\Music\\t.A.T.u.\\x.mp3"},
        {L"Z:\\Music", L".\\Vol. ", L"\\\\?\\Z:\\Music\\Vol. "},
        {L"Z:\\Music", L"\\Other\\x.mp3", L"\\\\?\\Z:\\Other\\x.mp3"},
        {L"\\\\server\\share\\Music", L"\\x.mp3", L"\\\\?\\UNC\\server\\share\\x.mp3"},
        {L"\\\\server\\share\\Music", L"R.E.M.\\x.mp3", L"\\\\?\\UNC\\server\\share\\Music\\R.E.M.\\x.mp3"},
        {L"Z:\\Music", L"z:R.E.M.\\x.mp3", L"\\\\?\\Z:\\Music\\R.E.M.\\x.mp3"},
        {L"Z:\\Music", L"C:x.mp3", L"\\\\?\\C:\\x.mp3"},
    };
    for (const TPathCase& c : cases)
        EXPECT_EQ(ExtendedPathFrom(c.Folder, c.Path), c.Expected) << "folder " << c.Folder << ", path " << c.Path;
}

// Two paths are one file for the system when their names differ only in
// letter case, not when a dot or a blank differs.
TEST(ExtendedPath, FileNameKeysMatchAsTheSystemMatchesNames) {
    const struct {
        const wchar_t* A;
        const wchar_t* B;
        bool Same;
    } cases[] = {
        {L"Z:\\Music\\case.lrc", L"Z:\\Music\\Case.lrc", true},
        {L"Z:\\music\\ÄRZTE\\ÿ.lrc", L"z:/Music/ärzte/Ÿ.lrc", true},
        {L"Z:\\Music\\Вера.lrc", L"Z:\\MUSIC\\ВЕРА.LRC", true},
        {L"Z:\\Music\\a\\..\\x.lrc", L"Z:\\Music\\X.lrc", true},
        {L"Z:\\Music\\R.E.M.\\x.lrc", L"Z:\\Music\\R.E.M\\x.lrc", false},
        {L"Z:\\Music\\Live \\x.lrc", L"Z:\\Music\\Live\\x.lrc", false},
        {L"Z:\\Music\\x.lrc", L"Z:\\Music\\x.lrc.", false},
        // Letters beyond U+FFFF: the system folds no surrogate, so their case
        // pairs (Adlam, Deseret, Osage, Warang Citi) name two files; the
        // letters around them still fold.
        {L"Z:\\Music\\𞤀.lrc", L"Z:\\Music\\𞤢.lrc", false},
        {L"Z:\\Music\\𐐀.lrc", L"Z:\\Music\\𐐨.lrc", false},
        {L"Z:\\Music\\𐒰.lrc", L"Z:\\Music\\𐓘.lrc", false},
        {L"Z:\\Music\\𑢠.lrc", L"Z:\\Music\\𑣀.lrc", false},
        {L"Z:\\Music\\𞤀 case.lrc", L"z:\\music\\𞤀 CASE.LRC", true},
        {L"Z:\\Music\\🎵 𞤢.lrc", L"Z:\\Music\\🎵 𞤢.LRC", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameKey(c.A) == FileNameKey(c.B), c.Same) << WideToUtf8(c.A) << " / " << WideToUtf8(c.B);
}

TEST(ExtendedPath, ARelativePathIsJoinedToTheCurrentFolderWithItsDotKept) {
    qvtest::TempDir dir;
    MakeFolder(dir.File(L"R.E.M."));
    wchar_t previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW((L"\\\\?\\" + dir.Path()).c_str()));
    const std::wstring relative = ExtendedPath(L"R.E.M.\\song.mp3");
    const std::wstring expected = ExtendedPath(dir.File(L"R.E.M.\\song.mp3"));
    const bool written = ReplaceFileWithBytes(L"R.E.M.\\song.mp3", "audio");
    ::SetCurrentDirectoryW(previous);
    EXPECT_EQ(relative, expected);
    EXPECT_TRUE(written);
    EXPECT_TRUE(FileExists(dir.File(L"R.E.M.\\song.mp3")));
}

// The program's own file calls reach names the plain path rules would change,
// and never a neighbour those rules would make of them ("R.E.M" for "R.E.M.").
TEST(ExtendedPath, TheFileCallsReachNamesEndingInADotOrABlank) {
    qvtest::TempDir dir;
    for (const std::wstring folder : {L"R.E.M.", L"Vol. ", L"Greatest Hits Vol."}) {
        SCOPED_TRACE(folder);
        MakeFolder(dir.File(folder));
        const std::wstring song = dir.File(folder + L"\\Intro.");
        EXPECT_TRUE(DirectoryExists(dir.File(folder)));
        EXPECT_FALSE(FileExists(song));
        ASSERT_TRUE(ReplaceFileWithBytes(song, "first"));
        ASSERT_TRUE(ReplaceFileWithBytes(song, "second"));  // over the existing file
        EXPECT_TRUE(FileExists(song));
        {
            TFileStream in(song, fmOpenRead | fmShareDenyWrite);
            EXPECT_EQ(in.ReadBytes(in.Size()), "second");
        }
        // Only the folder and its one file: no trimmed twin, no leftover.
        EXPECT_EQ(qvtest::FolderNames(dir.File(folder)), std::vector<std::wstring>{L"Intro."});
    }
    EXPECT_EQ(qvtest::FolderNames(dir.Path()),
              (std::vector<std::wstring>{L"Greatest Hits Vol.", L"R.E.M.", L"Vol. "}));
}

// The short form of a folder ending in a dot names that folder, in a form
// the plain path rules leave as it is (what the file dialogs and the
// settings' code-page fallback are given).
TEST(ExtendedPath, TheShortFormOfAFolderEndingInADotNamesThatFolder) {
    qvtest::TempDir dir;
    MakeFolder(dir.File(L"R.E.M."));
    MakeFolder(dir.File(L"R.E.M"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"R.E.M.\\song.mp3"), "dotted"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File(L"R.E.M\\song.mp3"), "plain"));
    const std::wstring shortFolder = ShortPath(dir.File(L"R.E.M."));
    ASSERT_FALSE(shortFolder.empty());
    EXPECT_NE(shortFolder.back(), L'.');
    EXPECT_EQ(shortFolder.rfind(L"\\\\?\\", 0), std::wstring::npos);
    EXPECT_EQ(qvtest::ReadFileBytes(shortFolder + L"\\song.mp3"), "dotted");
    // Plain calls reach it too.
    EXPECT_NE(::GetFileAttributesW((shortFolder + L"\\song.mp3").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ShortPath(dir.File(L"missing")), L"");
}

// A name is a device's exactly when the system's own path rules take it for
// one (GetFullPathNameW answers "\\.\NAME"), in any folder, also a folder
// named like a device: the name ends at its first dot or colon, blanks before
// it dropped. A drive-relative path's name follows its drive; a UNC path and
// one taken as it stands name no device.
TEST(ExtendedPath, ANameIsADevicesExactlyWhenThePathRulesTakeItForOne) {
    const auto expectAsTheSystem = [](const std::wstring& path, bool device) {
        SCOPED_TRACE(WideToUtf8(path));
        EXPECT_EQ(NamesADevice(path), device);
        if (path.empty()) return;
        wchar_t full[MAX_PATH] = {};
        ASSERT_NE(::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr), 0u);
        EXPECT_EQ(std::wstring(full).rfind(L"\\\\.\\", 0) == 0, device) << WideToUtf8(full);
    };
    const struct {
        const wchar_t* Name;
        bool Device;
    } names[] = {
        {L"CON.mp3", true},   {L"con.lrc", true},  {L"Aux.lrc", true},     {L"NUL", true},
        {L"PRN.a.b", true},   {L"COM1.mp3", true}, {L"lpt9.lrc", true},    {L"CON .lrc", true},
        {L"CON.lrc.", true},  {L"nul ", true},     {L"CONIN$", true},      {L"COM0.mp3", false},
        {L"CONX.lrc", false}, {L"ACON.lrc", false}, {L"LPT10.lrc", false}, {L"COM.lrc", false},
        {L"Song.lrc", false}, {L"", false},
        // A colon ends the name as a dot does.
        {L"AUX: Intro.lrc", true}, {L"con:x.lrc", true},  {L"CON:", true},      {L"AUX:", true},
        {L"nul.txt:stream", true}, {L"COM1 :x", true},    {L"LPT1.:a", true},   {L"Con .x:y", true},
        {L"CON:.x", true},         {L"CON::", true},      {L"LPT9 : ", true},   {L"CONOUT$:x", true},
        {L"xCON:", false},         {L"CONx:", false},     {L"COM0:", false},    {L"LPT10:", false},
        {L" AUX:", false},         {L"CON\t:", false},    {L"A:CON", false},    {L"CLOCK$:", false},
    };
    for (const wchar_t* folder : {L"C:\\Music\\", L"C:\\Music\\PRN\\"})
        for (const auto& c : names) expectAsTheSystem(folder + std::wstring(c.Name), c.Device);
    const struct {
        const wchar_t* Path;
        bool Device;
    } paths[] = {
        {L"", false},
        {L"aux.lrc", true},
        {L"AUX: Intro.lrc", true},
        {L"C:con.lrc", true},
        {L"z:AUX: x", true},
        {L"A:CON", true},
        {L"C:\\CON\\Song.lrc", false},
        {L"C:\\Music\\CON:\\x", false},
        {L"C:\\Music\\CON.mp3\\", false},
        {L"\\\\server\\share\\CON.mp3", false},
        {L"\\\\server\\share\\AUX: Intro.lrc", false},
        {L"//server/share/nul", false},
        {L"\\\\?\\C:\\Music\\CON.mp3", false},
        {L"\\\\?\\C:\\Music\\CON:", false},
    };
    for (const auto& c : paths) expectAsTheSystem(c.Path, c.Device);
}
