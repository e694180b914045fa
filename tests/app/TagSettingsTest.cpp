#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/TagSettings.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "tests/support/FailingStream.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// The app tests never touch a settings file beside the test program: the
// settings file lives in a folder of the test run, and every test starts
// without one.
class SettingsSandbox : public ::testing::Environment {
public:
    void SetUp() override {
        FDir = std::make_unique<qvtest::TempDir>();
        SetSettingsFilePath(FDir->File(L"Quenvarel2.INI"));
    }
    void TearDown() override {
        SetSettingsFilePath(L"");
        FDir.reset();
    }

private:
    std::unique_ptr<qvtest::TempDir> FDir;
};

struct FreshSettings : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ::DeleteFileW(SettingsFilePath().c_str()); }
};

const bool SandboxInstalled = [] {
    ::testing::AddGlobalTestEnvironment(new SettingsSandbox);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return true;
}();

TTagOptions ReadText(const std::string& text, TSettingsRead* how = nullptr) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"Quenvarel2.INI");
    EXPECT_TRUE(qvtest::WriteFileBytes(file, text));
    TTagOptions options;
    const TSettingsRead read = ReadSettingsFile(file, options, ProgramFolderWithoutBackslash());
    if (how) *how = read;
    return options;
}

struct KeyCase {
    const char* Lines;  // after the section line
    std::function<int(const TTagOptions&)> Value;
    int Expected;
};

int Flag(bool b) { return b ? 1 : 0; }
const auto PosX = [](const TTagOptions& o) { return o.InitPosX; };
const auto PosY = [](const TTagOptions& o) { return o.InitPosY; };
const auto Wait = [](const TTagOptions& o) { return WaitTimeMs(o.WaitTime); };
const auto Retry = [](const TTagOptions& o) { return o.RetryCount; };
const auto Dup = [](const TTagOptions& o) { return static_cast<int>(o.DuplicateRule); };
const auto ShowOpt = [](const TTagOptions& o) { return Flag(o.ShowOptionOnSearch); };
const auto Enc = [](const TTagOptions& o) { return o.Encoding; };
const auto IncSub = [](const TTagOptions& o) { return Flag(o.IncSubFolder); };
const auto Exclude = [](const TTagOptions& o) { return Flag(o.ExcludeHasLyricsFile); };
const auto Research = [](const TTagOptions& o) { return Flag(o.ResearchOnFail); };
const auto Auto = [](const TTagOptions& o) { return Flag(o.AutoSelect); };
const auto InFolder = [](const TTagOptions& o) { return Flag(o.SaveInSpecified); };
const auto Over = [](const TTagOptions& o) { return static_cast<int>(o.OverwriteOption); };
const auto Lang = [](const TTagOptions& o) { return o.LanguageSel; };
const auto Gom = [](const TTagOptions& o) { return Flag(o.GomAudio); };

// Valid, missing, not an integer and out of range, key by key.
const KeyCase KeyCases[] = {
    {"MAINFORM_LOC_X=120", PosX, 120},          {"", PosX, -1},
    {"MAINFORM_LOC_X=5abc", PosX, -1},          {"MAINFORM_LOC_X= -40 ", PosX, -40},
    {"MAINFORM_LOC_X=99999999999", PosX, -1},   {"mainform_loc_x=7", PosX, 7},
    {"MAINFORM_LOC_Y=33", PosY, 33},            {"MAINFORM_LOC_Y=", PosY, -1},
    {"WAITING_RESPONSE_TIME=2", Wait, 2000},    {"WAITING_RESPONSE_TIME=3", Wait, 3000},
    {"WAITING_RESPONSE_TIME=8", Wait, 8000},    {"WAITING_RESPONSE_TIME=10", Wait, 10000},
    {"WAITING_RESPONSE_TIME=4", Wait, 10000},   {"", Wait, 5000},
    {"WAITING_RESPONSE_TIME=2s", Wait, 5000},   {"WAITING_RESPONSE_TIME=0x2", Wait, 5000},
    {"RETRY_COUNT=4", Retry, 4},                {"RETRY_COUNT=0", Retry, 0},
    {"RETRY_COUNT=9", Retry, 0},                {"", Retry, 1},
    {"RETRY_COUNT=5abc", Retry, 1},             {"RETRY_COUNT=-1", Retry, 0},
    {"DUPLICATE_LYRICS_OUTPUT=3", Dup, 3},      {"DUPLICATE_LYRICS_OUTPUT=9", Dup, 0},
    {"", Dup, 0},                               {"DUPLICATE_LYRICS_OUTPUT=x", Dup, 0},
    {"SHOW_OPTION_ON_FOLDERSEARCH=0", ShowOpt, 0}, {"SHOW_OPTION_ON_FOLDERSEARCH=7", ShowOpt, 1},
    {"", ShowOpt, 1},                           {"SHOW_OPTION_ON_FOLDERSEARCH=no", ShowOpt, 1},
    {"LYRICS_ENCODING=3", Enc, 3},              {"LYRICS_ENCODING=7", Enc, 0},
    {"", Enc, 0},                               {"LYRICS_ENCODING=1.0", Enc, 0},
    {"INCLUDE_SUBFOLDER=1", IncSub, 1},         {"", IncSub, 0},
    {"INCLUDE_SUBFOLDER=yes", IncSub, 0},       {"INCLUDE_SUBFOLDER=-1", IncSub, 1},
    {"EXCLUDE_HAS_LYRICSFILE=1", Exclude, 1},   {"", Exclude, 0},
    {"RESEARCH_ON_FAIL=1", Research, 1},        {"RESEARCH_ON_FAIL=1x", Research, 0},
    {"AUTO_SELECT_ALYRICS=2", Auto, 1},         {"", Auto, 0},
    {"SAVE_IN_SPECIFIED_FOLDER=1\r\nLYRICS_FOLDER=C:\\lrc", InFolder, 1},
    {"SAVE_IN_SPECIFIED_FOLDER=1\r\nLYRICS_FOLDER=", InFolder, 0},
    {"SAVE_IN_SPECIFIED_FOLDER=1", InFolder, 0},
    {"OVERWRITE_OPTION=1", Over, 1},            {"OVERWRITE_OPTION=2", Over, 2},
    {"OVERWRITE_OPTION=5", Over, 0},            {"", Over, 0},
    {"LANGUAGE_SELECTION=2", Lang, 2},          {"LANGUAGE_SELECTION=7", Lang, 0},
    {"LANGUAGE_SELECTION=-1", Lang, 0},         {"", Lang, 0},
    {"GOM_AUDIO_COMPATIBLE=1", Gom, 1},         {"GOM_AUDIO_COMPATIBLE=", Gom, 0},
    // The first of a repeated key counts; other sections do not.
    {"RETRY_COUNT=3\r\nRETRY_COUNT=2", Retry, 3},
    {"[OTHER]\r\nRETRY_COUNT=3", Retry, 1},
};

TEST(TagSettings, ReadsEveryKeyStrictly) {
    for (const KeyCase& c : KeyCases) {
        SCOPED_TRACE(c.Lines);
        TSettingsRead how{};
        const TTagOptions options = ReadText(std::string("[QUENVAREL2_SETUP]\r\n") + c.Lines, &how);
        EXPECT_EQ(how, TSettingsRead::Read);
        EXPECT_EQ(c.Value(options), c.Expected);
    }
}

TEST(TagSettings, MissingFileKeepsDesignDefaultsSectionOnlyReadsTableDefaults) {
    TTagOptions options;
    qvtest::TempDir dir;
    EXPECT_EQ(ReadSettingsFile(dir.File(L"none.ini"), options, ProgramFolderWithoutBackslash()), TSettingsRead::Missing);
    EXPECT_TRUE(options.IncSubFolder);
    EXPECT_TRUE(options.ExcludeHasLyricsFile);
    EXPECT_TRUE(options.LastSearchFolder.empty());

    const TTagOptions read = ReadText("[QUENVAREL2_SETUP]");
    EXPECT_FALSE(read.IncSubFolder);
    EXPECT_FALSE(read.ExcludeHasLyricsFile);
    EXPECT_EQ(read.LastSearchFolder, ProgramFolderWithoutBackslash());
}

TEST(TagSettings, AWrongFirstLineDeletesTheFile) {
    for (const char* text : {"[quenvarel2_setup]\r\nRETRY_COUNT=3", "", "\xEF\xBB\xBF[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3",
                             "[QUENVAREL2_SETUP] \r\nRETRY_COUNT=3", "\r\n[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3"}) {
        SCOPED_TRACE(text);
        qvtest::TempDir dir;
        const std::wstring file = dir.File(L"Quenvarel2.INI");
        ASSERT_TRUE(qvtest::WriteFileBytes(file, text));
        TTagOptions options;
        EXPECT_EQ(ReadSettingsFile(file, options, ProgramFolderWithoutBackslash()), TSettingsRead::Deleted);
        EXPECT_FALSE(qvtest::FileExists(file));
        EXPECT_EQ(options.RetryCount, 1);
    }
    // A first line ending in LF alone is still the section line.
    EXPECT_EQ(ReadText("[QUENVAREL2_SETUP]\nRETRY_COUNT=3").RetryCount, 3);
}

TEST(TagSettings, LastSearchFolderFallsBackToTheProgramFolder) {
    qvtest::TempDir dir;
    EXPECT_EQ(ReadText("[QUENVAREL2_SETUP]\r\nLAST_SEARCH_FOLDER=" + WideToAnsi(dir.Path())).LastSearchFolder,
              dir.Path());
    EXPECT_EQ(ReadText("[QUENVAREL2_SETUP]\r\nLAST_SEARCH_FOLDER=C:\\no\\such\\folder").LastSearchFolder,
              ProgramFolderWithoutBackslash());
}

TEST(TagSettings, WritesTheFileByteForByte) {
    TTagOptions options;  // design defaults, no position stored
    EXPECT_EQ(SettingsFileBytes(options),
              "[QUENVAREL2_SETUP]\r\nMAINFORM_LOC_X=-1\r\nMAINFORM_LOC_Y=-1\r\nWAITING_RESPONSE_TIME=5\r\n"
              "RETRY_COUNT=1\r\nDUPLICATE_LYRICS_OUTPUT=0\r\nSHOW_OPTION_ON_FOLDERSEARCH=1\r\n"
              "LAST_SEARCH_FOLDER=\r\nLYRICS_ENCODING=0\r\nINCLUDE_SUBFOLDER=1\r\nEXCLUDE_HAS_LYRICSFILE=1\r\n"
              "RESEARCH_ON_FAIL=0\r\nAUTO_SELECT_ALYRICS=0\r\nSAVE_IN_SPECIFIED_FOLDER=0\r\nLYRICS_FOLDER=\r\n"
              "OVERWRITE_OPTION=0\r\nLANGUAGE_SELECTION=0\r\nGOM_AUDIO_COMPATIBLE=0");

    // Every value survives a write and a read; LYRICS_HOST comes back last.
    qvtest::TempDir dir;
    options.InitPosX = 40;
    options.InitPosY = -7;
    options.WaitTime = TWaitTime::TwoSec;
    options.RetryCount = 4;
    options.DuplicateRule = TDuplicateRule::SaveFirstNLastLine;
    options.ShowOptionOnSearch = false;
    options.LastSearchFolder = dir.Path();
    options.Encoding = 3;
    options.IncSubFolder = false;
    options.ResearchOnFail = true;
    options.AutoSelect = true;
    options.SaveInSpecified = true;
    options.LyricsFolder = L"C:\\lrc";
    options.OverwriteOption = TOverwriteOption::Skip;
    options.LanguageSel = 3;
    options.GomAudio = true;
    const std::wstring file = dir.File(L"Quenvarel2.INI");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, "[QUENVAREL2_SETUP]\r\nLYRICS_HOST=127.0.0.1:9931"));
    TTagOptions withHost;
    ASSERT_EQ(ReadSettingsFile(file, withHost, ProgramFolderWithoutBackslash()), TSettingsRead::Read);
    ASSERT_TRUE(withHost.HasLyricsHost);
    options.HasLyricsHost = true;
    options.LyricsHost = withHost.LyricsHost;
    ASSERT_TRUE(WriteSettingsFile(file, options));
    const std::string bytes = qvtest::ReadFileBytes(file);
    const std::string hostLine = "\r\nGOM_AUDIO_COMPATIBLE=1\r\nLYRICS_HOST=127.0.0.1:9931";
    EXPECT_EQ(bytes.substr(bytes.size() - hostLine.size()), hostLine);
    EXPECT_NE(bytes.substr(bytes.size() - 2), "\r\n");
    TTagOptions back;
    ASSERT_EQ(ReadSettingsFile(file, back, ProgramFolderWithoutBackslash()), TSettingsRead::Read);
    EXPECT_EQ(SettingsFileBytes(back), bytes);
}

TEST(TagSettings, AKoreanFolderIsWrittenSoItReadsBackAsTheSameFolder) {
    qvtest::TempDir dir;
    // Also one whose name ends in a blank: under 949 it is written in quotes.
    for (const wchar_t* name : {L"가사 폴더", L"가사 폴더 "}) {
        const std::wstring folder = dir.File(name);
        SCOPED_TRACE("[" + WideToUtf8(folder) + "]");
        ASSERT_TRUE(qvtest::MakeFolder(folder));
        TTagOptions options;
        options.LastSearchFolder = folder;
        options.LyricsFolder = folder;
        const std::wstring file = dir.File(L"Quenvarel2.INI");
        ASSERT_TRUE(WriteSettingsFile(file, options));
        TTagOptions back;
        ASSERT_EQ(ReadSettingsFile(file, back, ProgramFolderWithoutBackslash()), TSettingsRead::Read);
        // Under 949 the folder itself comes back; under 1252 its short form,
        // which names the same folder.
        for (const std::wstring& path : {back.LastSearchFolder, back.LyricsFolder}) {
            if (::GetACP() == 949) {
                EXPECT_EQ(path, folder);
                continue;
            }
            EXPECT_NE(path, folder);
            wchar_t full[MAX_PATH] = {};
            ASSERT_GT(::GetLongPathNameW(path.c_str(), full, MAX_PATH), 0u) << WideToUtf8(path);
            EXPECT_EQ(LowerCase(full), LowerCase(folder));
        }
    }
}

// A folder is kept by a path that leads back to it after a restart, or the
// user is told on choosing it that it cannot be: a name the code page cannot
// spell is kept by its short form, which Wine never looks up when it holds a
// colon, and which the system does not give below a name Windows forbids,
// nor for a folder gone before the settings are written. A kept folder
// named with a character Windows forbids is found again by its short name,
// not taken for gone. One that cannot be kept is written as the code page
// spells it, "?" for each letter it cannot spell, between "<" and ">", and
// comes back so: never as a path that names a sibling literally named so,
// or one named as the system would spell it ("Re Ca va" for "Ré Ça va"
// under 949, "Bal" for "Bāl" under 1252). Written again, it stays so.
TEST(TagSettings, AFolderIsKeptOnlyByAPathThatLeadsBackToIt) {
    qvtest::TempDir dir;
    const qvtest::EmptiedByHostAtEnd emptied{dir.Path()};
    const bool korean = ::GetACP() == 949;
    const struct {
        const char* Name;     // UTF-8, "/" between folders
        const char* Spelt;    // what the settings keep when they cannot keep it; null: kept
        std::vector<const char*> Siblings;  // folders a path so spelt, or spelt by the system, names
        bool Gone = false;    // removed before the settings are written
    } cases[] = {
        {"Plain", nullptr, {}},
        {"What?", nullptr, {}},
        {"\xE0\xB8\x81 Live", nullptr, {}},              // Thai: its short name has no colon
        {"\xE0\xB8\x81: Live", "?: Live", {"?: Live"}},  // nor a name the code page spells
        {"R\xC3\xA9: \xC3\x87" "a va", korean ? "R?: ?a va" : nullptr, {"R?: ?a va", "Re: Ca va"}},
        {"\xE0\xB8\x81", nullptr, {}},
        // Only the names the code page cannot spell are kept short.
        {"\xE0\xB8\x81/R\xC3\xA9: \xC3\x87" "a va", korean ? "?/R?: ?a va" : nullptr, {}},
        // Below a name Windows forbids the system gives no short form.
        {"What?/\xE0\xB8\x81 Live", "What?/? Live", {"What?/? Live"}},
        {"What?/R\xC3\xA9 \xC3\x87" "a va", korean ? "What?/R? ?a va" : nullptr, {"What?/R? ?a va", "What?/Re Ca va"}},
        {"What?/B\xC4\x81l", "What?/B?l", {"What?/B?l", "What?/Bal"}},
        {"\xE0\xB8\x81 Gone", "? Gone", {"? Gone"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* sibling : c.Siblings) ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), sibling));
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(dir.Path(), c.Name));
        auto pathOf = [&](const char* name) {
            std::wstring path = dir.File(Utf8ToWide(name));
            std::replace(path.begin(), path.end(), L'/', L'\\');
            return path;
        };
        const std::wstring folder = pathOf(c.Name);
        if (c.Gone) {
            ASSERT_TRUE(::RemoveDirectoryW(ExtendedPath(folder).c_str()));
        }
        EXPECT_EQ(KeptPathReaches(folder), c.Spelt == nullptr);
        TTagOptions options;
        options.LastSearchFolder = folder;
        options.LyricsFolder = folder;
        const std::wstring file = dir.File(L"Quenvarel2.INI");
        ASSERT_TRUE(WriteSettingsFile(file, options));
        const std::string bytes = qvtest::ReadFileBytes(file);
        TTagOptions back;
        ASSERT_EQ(ReadSettingsFile(file, back, ProgramFolderWithoutBackslash()), TSettingsRead::Read);
        EXPECT_EQ(SettingsFileBytes(back), bytes);
        if (c.Spelt) {
            const std::wstring unkept = L"<" + pathOf(c.Spelt) + L">";
            for (const char* key : {"LAST_SEARCH_FOLDER", "LYRICS_FOLDER"})
                EXPECT_NE(bytes.find(std::string("\r\n") + key + "=" + WideToAnsi(unkept) + "\r\n"), std::string::npos)
                    << bytes;
            EXPECT_EQ(back.LastSearchFolder, unkept);
            EXPECT_EQ(back.LyricsFolder, unkept);
            EXPECT_TRUE(IsUnkeptFolder(back.LyricsFolder));
            continue;
        }
        // Kept: what comes back reaches the folder.
        for (const std::wstring& path : {back.LastSearchFolder, back.LyricsFolder}) {
            const TReachedPath reached = ReachFolder(path);
            ASSERT_TRUE(reached.Usable()) << WideToUtf8(path);
            EXPECT_TRUE(IsSameEntry(reached.Path, ReachFolder(folder).Path)) << WideToUtf8(path);
        }
    }
}

// The value the system's profile reader gives for a key of the section.
std::wstring SystemReads(const std::wstring& file, const wchar_t* key) {
    wchar_t value[1024] = {};
    const DWORD length = ::GetPrivateProfileStringW(SettingsSection, key, L"(missing)", value, 1024, file.c_str());
    return std::wstring(value, length);
}

// Folder values come back exactly as they were: blanks at either end (which
// a reader drops) and quotes around a value (which a reader takes off) are
// kept by writing the value inside double quotes, which the system's reader
// takes off as ours does. Values that need none are written as they are.
TEST(TagSettings, FolderValuesReadBackExactlyHereAndByTheSystem) {
    qvtest::TempDir dir;
    const std::wstring base = dir.Path();
    const struct {
        std::wstring Value;
        bool Folder;  // names a folder of the test: also the last search folder
        bool Quoted;
    } cases[] = {
        {base + L"\\Live ", true, true},
        {base + L"\\Live", true, false},
        {base + L"\\Vol.", true, false},
        {base + L"\\'90s'", true, false},
        {base + L"\\a\"b", false, false},
        {L" " + base + L"\\Live", false, true},
        {L" " + base + L"\\Live ", false, true},
        {L"\"" + base + L"\\x\"", false, true},
        {L"'" + base + L"\\x'", false, true},
        {L"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + WideToUtf8(c.Value) + "]");
        if (c.Folder) {
            ASSERT_TRUE(qvtest::MakeFolder(c.Value));
        }
        TTagOptions options;
        options.LyricsFolder = c.Value;
        options.LastSearchFolder = c.Folder ? c.Value : base;
        const std::wstring file = dir.File(L"Quenvarel2.INI");
        ASSERT_TRUE(WriteSettingsFile(file, options));
        const std::string bytes = qvtest::ReadFileBytes(file);
        const std::string stored = WideToAnsi(c.Quoted ? L"\"" + c.Value + L"\"" : c.Value);
        EXPECT_NE(bytes.find("\r\nLYRICS_FOLDER=" + stored + "\r\n"), std::string::npos) << bytes;

        TTagOptions back;
        ASSERT_EQ(ReadSettingsFile(file, back, ProgramFolderWithoutBackslash()), TSettingsRead::Read);
        EXPECT_EQ(back.LyricsFolder, c.Value);
        EXPECT_EQ(back.LastSearchFolder, options.LastSearchFolder);
        EXPECT_EQ(SystemReads(file, L"LYRICS_FOLDER"), c.Value);
        EXPECT_EQ(SystemReads(file, L"LAST_SEARCH_FOLDER"), options.LastSearchFolder);
        // Written again, the file keeps its form.
        EXPECT_EQ(SettingsFileBytes(back), bytes);
    }
}

// A file written by hand or by an earlier version: every value reads as the
// system's reader gives it. Unquoted values read as they always did (blanks
// around them dropped); one pair of quotes, " or ', is taken off.
TEST(TagSettings, HandWrittenValuesReadAsTheSystemReadsThem) {
    const char* const values[] = {
        "C:\\lrc",    "  C:\\lrc  ",   "\"C:\\lrc \"", " \"C:\\lrc \" ", "'C:\\lrc '", "\"C:\\lrc",
        "C:\\lrc\"",  "\"\"",          "\"",           "\"\"x\"\"",      "\"x'",       "'a\"b'",
        "a \"b\" c",  "\" \"",
    };
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"Quenvarel2.INI");
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(qvtest::WriteFileBytes(
            file, std::string("[QUENVAREL2_SETUP]\r\nSAVE_IN_SPECIFIED_FOLDER=1\r\nLYRICS_FOLDER=") + value +
                      "\r\nLYRICS_HOST=" + value + "\r\nRETRY_COUNT=\"3\""));
        TTagOptions options;
        ASSERT_EQ(ReadSettingsFile(file, options, ProgramFolderWithoutBackslash()), TSettingsRead::Read);
        EXPECT_EQ(options.LyricsFolder, SystemReads(file, L"LYRICS_FOLDER"));
        EXPECT_EQ(options.LyricsHost, SystemReads(file, L"LYRICS_HOST"));
        EXPECT_EQ(options.RetryCount, 3);
    }
    EXPECT_EQ(ReadText("[QUENVAREL2_SETUP]\r\nLYRICS_FOLDER=  C:\\lrc  ").LyricsFolder, L"C:\\lrc");
    EXPECT_EQ(ReadText("[QUENVAREL2_SETUP]\r\nLYRICS_FOLDER= \"C:\\lrc \" ").LyricsFolder, L"C:\\lrc ");
}

// A save that fails, at the last step (another program holds the file) or in
// the middle of writing (a full disk), leaves the old file as it was and
// nothing beside it.
TEST(TagSettings, AFileThatCannotBeReplacedStaysAsItWas) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"Quenvarel2.INI");
    const std::string before = "[QUENVAREL2_SETUP]\r\nRETRY_COUNT=3";
    ASSERT_TRUE(qvtest::WriteFileBytes(file, before));
    {
        UniqueFileHandle held(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_FALSE(WriteSettingsFile(file, TTagOptions{}));
    }
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    {
        qvtest::FailingNewFiles fullDisk(20);
        EXPECT_FALSE(WriteSettingsFile(file, TTagOptions{}));
        EXPECT_EQ(fullDisk.Files(), 1);
    }
    EXPECT_EQ(qvtest::ReadFileBytes(file), before);
    EXPECT_FALSE(qvtest::FileExists(TempNameBeside(file)));
}

TEST(TagSettings, IntegersAreParsedStrictly) {
    const struct {
        const wchar_t* Text;
        bool Ok;
        int Value;
    } cases[] = {
        {L"5", true, 5},          {L" -12 ", true, -12},   {L"+3", true, 3},
        {L"5abc", false, 0},      {L"", false, 0},         {L"-", false, 0},
        {L"0x10", false, 0},      {L"$10", false, 0},      {L"1 2", false, 0},
        {L"2147483647", true, 2147483647}, {L"-2147483648", true, -2147483647 - 1},
        {L"2147483648", false, 0}, {L"٣", false, 0},
    };
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(ParseSettingsInteger(c.Text, value), c.Ok) << WideToUtf8(c.Text);
        if (c.Ok) {
            EXPECT_EQ(value, c.Value);
        }
    }
}

} // namespace
