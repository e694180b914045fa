// Every shape of folder name a Linux disk holds, wherever the program takes
// a folder's path: the run's folder, a folder below it in a run, the lyrics
// folder, the settings after a restart, and a peer's request. The folders
// are made on the host under their raw names and the system is the oracle:
// each holds a marker file with its own raw path and a song whose lyric in
// the local service names that path too. Through the path the program uses,
// a name reaches its own marker and song (a link its target's), or it is
// refused with the reason the name look-up gives (base/NameReach.h); never
// another folder's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/FolderBatch.h"
#include "app/Forms.h"
#include "app/LyricsSearch2.h"
#include "app/LyricsSearch2Res.h"
#include "app/Program.h"
#include "app/RunNotes.h"
#include "app/TagOption.h"
#include "app/TagSettings.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/NameReach.h"
#include "base/ProgramFolder.h"
#include "base/TextConv.h"
#include "lyrics_client/LyricsClient.h"
#include "tests/app/ShownMainWindow.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/FolderRunSummary.h"
#include "tests/app/PeerTestSupport.h"
#include "tests/app/ScopedSettingsFile.h"
#include "tests/support/LyricsServiceProcess.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// One shape of name, as given below the library (the folder "lib" of the
// test's folder; "store" beside it holds what links lead out to).
struct TShape {
    const char* Shape;
    std::wstring Given;      // as the user or a peer names it, below the library
    std::string Own;         // its entry's raw path, when it has one (a run lists it)
    std::string Reaches;     // the raw path of the folder it must reach (a link's target); empty: refused
    TNameProblem Problem = TNameProblem::None;  // why it is refused
};

std::string RawPath(const std::wstring& given) {
    std::string raw = "lib/" + WideToUtf8(given);
    for (char& c : raw)
        if (c == '\\') c = '/';
    return raw;
}
TShape Reached(const char* shape, const std::wstring& given) { return {shape, given, RawPath(given), RawPath(given)}; }
TShape Refused(const char* shape, const std::wstring& given, TNameProblem problem) {
    return {shape, given, RawPath(given), "", problem};
}

const std::string Ga = "lib/\xB0\xA1", Gak = "lib/\xB0\xA2", Eumak = "lib/\xC0\xBD\xBE\xC7";  // CP949 가, 각, 음악

// The table: each row's expectation holds for every use. `lookalike` is the
// short name the listing gives lib\Lookalike\What?, which a folder beside it
// is literally named.
std::vector<TShape> Shapes(const std::wstring& lookalike) {
    const std::wstring twins(2, L'\xFFFD');
    return {
        Reached("a plain name", L"Plain"),
        Reached("? in the name", L"What?"),
        Reached("* in the name", L"F**k Off"),
        Reached("\" in the name", L"Say \"Hi\""),
        Reached("< and > in the name", L"<Live>"),
        Reached("| in the name", L"a|b"),
        Refused("a control character in the name", L"Tab\tFolder", TNameProblem::NoShortName),
        Reached("ending in a dot, beside its namesake", L"R.E.M."),
        Reached("the namesake without the dot", L"R.E.M"),
        Reached("ending in dots", L"Wait..."),
        Reached("ending in a blank, beside its namesake", L"Live "),
        Reached("the namesake without the blank", L"Live"),
        Reached("? and ending in a dot, beside What?", L"What?."),
        Reached("? and ending in dots", L"Who?..."),
        Reached("? and ending in a blank", L"Why? "),
        Refused("? and a colon among the first four letters", L"Re: Why Not?", TNameProblem::NoShortName),
        Refused("? and a colon right after the last dot", L"Vol.1: Why?", TNameProblem::NoShortName),
        Reached("a colon and nothing Windows forbids", L"12:30 Live"),
        Reached("a colon and letters code page 949 cannot spell", L"R\u00E9: \u00C7a va"),
        Reached("~ in the name", L"Best~Of"),
        Refused("? beside a folder named with its short name", L"Lookalike\\What?", TNameProblem::NoShortName),
        Reached("named with the short name of the ? folder beside it", L"Lookalike\\" + lookalike),
        {"CP949 bytes alone", std::wstring(4, L'\xFFFD'), Eumak, Eumak},
        {"CP949 bytes shown like a twin's", twins, Ga, "", TNameProblem::UndecodedTwin},
        {"the CP949 twin", twins, Gak, "", TNameProblem::UndecodedTwin},
        Reached("a case twin named by itself", L"Lyrics"),
        Reached("the other case twin named by itself", L"lyrics"),
        {"case twins named in a third case", L"LYRICS", "", "", TNameProblem::SharedName},
        Reached("a folder alone", L"Music"),
        {"a folder alone named in another case", L"MUSIC", "", "lib/Music"},
        {"a link to a folder of the same name", L"Same", "lib/Same", "lib/Inside/Same"},
        {"a link to a folder of another name", L"Other", "lib/Other", "lib/Inside/Album 2004"},
        {"a link to a folder outside the library", L"Outside", "lib/Outside", "store/Outside"},
        {"a link named with ?", L"Live?", "lib/Live?", "store/Album 2004"},
        {"? below a link", L"Linked\\What?", "lib/Linked/What?", "store/Linked/What?"},
        {"a link back to the library", L"Loop", "lib/Loop", "lib"},
        Reached("a name of 255 bytes", std::wstring(85, L'\uB178')),
    };
}

// The links, by raw path, and what each holds.
const std::pair<const char*, const char*> Links[] = {
    {"lib/Same", "Inside/Same"},           {"lib/Other", "Inside/Album 2004"},
    {"lib/Outside", "../store/Outside"},   {"lib/Live?", "../store/Album 2004"},
    {"lib/Linked", "../store/Linked"},     {"lib/Loop", "."},
};

// The note a run gives a folder below it that is refused for a problem.
TNodeNote NoteFor(TNameProblem problem) {
    switch (problem) {
    case TNameProblem::UndecodedTwin: return TNodeNote::TwinName;
    case TNameProblem::NoShortName: return TNodeNote::NoShortName;
    case TNameProblem::SharedName: return TNodeNote::SharedName;
    default: return TNodeNote::None;
    }
}

const char* ProblemName(TNameProblem problem) {
    static const char* const names[] = {"None",      "Undecoded",   "Split",     "UndecodedTwin",
                                        "Forbidden", "NoShortName", "SharedName"};
    return names[static_cast<int>(problem)];
}

// The raw path a lyric names: the song beside each marker has
// "[00:01.00]marker:<hex of the folder's raw path>:" as its one line.
std::string LyricLine(const std::string& folder) { return "[00:01.00]marker:" + qvtest::Hex(folder) + ":"; }
std::string FolderNamedIn(const std::string& text) {
    const size_t start = text.find("marker:");
    if (start == std::string::npos) return "(no lyric)";
    std::string raw;
    for (size_t i = start + 7; i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) &&
                               std::isxdigit(static_cast<unsigned char>(text[i + 1]));
         i += 2)
        raw += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return raw;
}

class NameShapesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every folder holds its marker and a song of its own audio, whose
        // lyric names the folder.
        std::vector<std::string> folders = {"lib",        "lib/Inside", "lib/Inside/Same", "lib/Inside/Album 2004",
                                            "lib/Lookalike", "store",   "store/Outside",   "store/Album 2004",
                                            "store/Linked",  "store/Linked/What?", "src"};
        for (const TShape& shape : Shapes(L"")) {
            bool link = false;  // a link, or below one
            for (const auto& [name, target] : Links)
                link = link || shape.Own == name || shape.Own.starts_with(std::string(name) + "/");
            if (!shape.Own.empty() && !link && shape.Own != "lib/Lookalike/") folders.push_back(shape.Own);
        }
        ASSERT_NO_FATAL_FAILURE(MakeFolders(folders));
        std::vector<qvtest::ByteNameEntry> links;
        for (const auto& [name, target] : Links) links.push_back({qvtest::ByteNameEntry::Link, name, target});
        ASSERT_TRUE(qvtest::MakeTreeUnderByteNames(root.Path(), links));

        // A folder named with the short name the listing gives What? beside it.
        WIN32_FIND_DATAW found{};
        {
            UniqueFindHandle find(::FindFirstFileW(ExtendedPath(Library() + L"\\Lookalike\\What?").c_str(), &found));
            ASSERT_TRUE(find);
        }
        const std::wstring lookalike = found.cAlternateFileName;
        ASSERT_FALSE(lookalike.empty());
        ASSERT_NO_FATAL_FAILURE(MakeFolders({RawPath(L"Lookalike\\" + lookalike)}));
        shapes = Shapes(lookalike);

        ASSERT_EQ(service.ImportLrcs(lyrics, &importLog), 0) << importLog;
        ASSERT_TRUE(service.Start()) << service.Log();
        ASSERT_NO_FATAL_FAILURE(StartForms());
    }
    void TearDown() override {
        qvtest::DialogDriver::Clear();
        program.DestroyForms();
        LyricsStop();
        LyricsSetHost(L"");
        qvtest::PumpMessages(20);
    }

    // Folders by raw path, each with its marker and its song (fixture audio
    // made its own by the last byte).
    void MakeFolders(const std::vector<std::string>& folders) {
        const std::string audio = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-cbr-id3v23.mp3"));
        std::vector<qvtest::ByteNameEntry> entries;
        for (const std::string& folder : folders) {
            std::string bytes = audio;
            bytes.back() = static_cast<char>(++songs);
            const std::wstring made = work.File(L"song" + std::to_wstring(songs) + L".mp3");
            ASSERT_TRUE(qvtest::WriteFileBytes(made, bytes));
            std::string alt, checksum;
            GetMD5Signature(made, alt, checksum);
            ASSERT_EQ(checksum.size(), 32u);
            const std::wstring lrc = work.File(L"lyric" + std::to_wstring(songs) + L".lrc");
            ASSERT_TRUE(qvtest::WriteFileBytes(
                lrc, "[ar:Artist]\n[ti:Song " + std::to_string(songs) + "]\n[al:Album]\n" + LyricLine(folder) + "\n"));
            lyrics.emplace_back(lrc, checksum);
            entries.push_back({qvtest::ByteNameEntry::Folder, folder, ""});
            entries.push_back({qvtest::ByteNameEntry::File, folder + "/marker.txt", folder});
            entries.push_back(
                {qvtest::ByteNameEntry::File, folder + (folder == "src" ? "/from-src.mp3" : "/song.mp3"), bytes});
        }
        ASSERT_TRUE(qvtest::MakeTreeUnderByteNames(root.Path(), entries));
    }

    void StartForms() {
        ASSERT_NO_FATAL_FAILURE(ShowMainWindow(program, form, service.Host()));
        TTagOptions& options = TagOptionForm->Options();
        options.ShowOptionOnSearch = false;
        options.ExcludeHasLyricsFile = false;
        options.ResearchOnFail = false;
        options.AutoSelect = false;
        options.OverwriteOption = TOverwriteOption::Overwrite;
        options.Encoding = UTF_8;
        options.DuplicateRule = TDuplicateRule::SaveAsIs;
    }
    // The forms go (the settings file is written) and come again (it is read).
    void Restart() {
        program.DestroyForms();
        form = nullptr;
        StartForms();
    }

    std::wstring Library() const { return root.File(L"lib"); }
    std::wstring Given(const TShape& shape) const { return Library() + L"\\" + shape.Given; }

    // A saving run with these options; its summary (empty: it did not start).
    std::vector<std::wstring> SavingRun(const std::wstring& folder, bool subfolders, const std::wstring& lyricsFolder) {
        TTagOptions& options = TagOptionForm->Options();
        options.IncSubFolder = subfolders;
        options.SaveInSpecified = !lyricsFolder.empty();
        options.LyricsFolder = lyricsFolder;
        form->SetLastFolder(folder);
        const std::vector<std::wstring> summary = qvtest::RunFolderSearch(form, IDC_btnSearchNSave);
        qvtest::DialogDriver::Clear();
        return summary;
    }
    // The .lrc files the host holds below the test's folder, each with the
    // folder its lyric names; then removed, for the next run.
    std::map<std::string, std::string> TakeLyricFiles() {
        std::map<std::string, std::string> named;
        for (const auto& [path, bytes] : qvtest::HostFilesEndingIn(root.Path(), ".lrc"))
            named[path] = FolderNamedIn(bytes);
        EXPECT_EQ(qvtest::RunHostCommand("find '" + qvtest::HostPath(root.Path()) + "' -name '*.lrc' -delete"), 0);
        return named;
    }

    // A folder the program reached: the raw path its marker names.
    static std::string MarkerIn(const std::wstring& folder) { return qvtest::ReadFileBytes(folder + L"\\marker.txt"); }
    // What ReachFolder gave for a shape: its own folder, or its refusal.
    static void ExpectReachedAsTheRowSays(const TShape& shape, const TReachedPath& reached) {
        if (shape.Reaches.empty()) {
            EXPECT_EQ(ProblemName(reached.Problem), std::string(ProblemName(shape.Problem))) << WideToUtf8(reached.Path);
            return;
        }
        EXPECT_TRUE(reached.Usable()) << ProblemName(reached.Problem);
        if (reached.Usable()) {
            EXPECT_EQ(MarkerIn(reached.Path), shape.Reaches) << WideToUtf8(reached.Path);
        }
    }

    qvtest::TempDir work;
    const qvtest::ScopedSettingsFile settingsFile{work.File(L"Quenvarel2.INI")};
    qvtest::TempDir root;
    const qvtest::EmptiedByHostAtEnd emptied{root.Path()};
    qvtest::LyricsServiceProcess service{work.File(L"lyrics.sqlite3")};
    std::vector<std::pair<std::wstring, std::string>> lyrics;  // .lrc file and checksum of each song
    std::string importLog;
    int songs = 0;
    std::vector<TShape> shapes;
    TProgram program;
    TLyricsSearchForm* form = nullptr;
};

} // namespace

TEST_F(NameShapesTest, EachNameReachesItsOwnFolderOrIsRefusedWhereverAFolderPathIsUsed) {
    // The run's folder: the path ReachFolder gives, and a saving run there
    // that writes its song's .lrc file beside that song alone, or is
    // refused before it lists or writes anything.
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(std::string("the run's folder: ") + shape.Shape + ": " + WideToUtf8(shape.Given));
        const TReachedPath reached = ReachFolder(Given(shape));
        ExpectReachedAsTheRowSays(shape, reached);
        qvtest::MessageBoxRecorder boxes;
        const std::vector<std::wstring> summary = SavingRun(Given(shape), false, L"");
        const std::map<std::string, std::string> written = TakeLyricFiles();
        if (shape.Reaches.empty()) {
            EXPECT_TRUE(summary.empty());
            EXPECT_TRUE(written.empty()) << testing::PrintToString(written);
            EXPECT_EQ(boxes.Count(), 1u);
            if (boxes.Count() == 1) {
                EXPECT_EQ(boxes.Calls()[0].Text, UnreachableRunFolderMessage(reached, false));
            }
            continue;
        }
        EXPECT_EQ(summary, (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"1"}));
        EXPECT_EQ(written, (std::map<std::string, std::string>{{shape.Reaches + "/song.lrc", shape.Reaches}}));
        EXPECT_EQ(boxes.Count(), 0u);
        for (const auto& box : boxes.Calls()) ADD_FAILURE() << WideToUtf8(box.Text);
    }

    // Below the run's folder: one saving run over the library. Each .lrc
    // file holds the lyric of the song beside it; each folder's node leads
    // to its own marker or carries the refusal's note, and a refused
    // folder gets no .lrc file.
    {
        qvtest::MessageBoxRecorder boxes;
        SavingRun(Library(), true, L"");
        const std::map<std::string, std::string> written = TakeLyricFiles();
        std::wstring told;  // the message after the summary
        for (const auto& box : boxes.Calls()) told += box.Text;
        for (const auto& [path, named] : written) EXPECT_EQ(path, named + "/song.lrc");
        const TReachedPath library = ReachFolder(Library());
        ASSERT_TRUE(library.Usable());
        const TFileList list = ListFolder(library.Path, true, {}, Library());
        for (const TShape& shape : shapes) {
            if (shape.Own.empty()) continue;  // no entry of its own: a run lists none
            SCOPED_TRACE(std::string("below the run's folder: ") + shape.Shape + ": " + WideToUtf8(shape.Given));
            std::vector<size_t> nodes;
            for (size_t i = 1; i < list.Nodes.size(); ++i)
                if (list.RelativePath(i) == shape.Given) nodes.push_back(i);
            EXPECT_EQ(nodes.size(), shape.Given == std::wstring(2, L'\xFFFD') ? 2u : 1u);
            for (size_t i : nodes) {
                const TFileNode& node = list.Nodes[i];
                if (shape.Reaches.empty()) {
                    EXPECT_EQ(static_cast<int>(node.Note), static_cast<int>(NoteFor(shape.Problem)));
                    EXPECT_EQ(written.count(shape.Own + "/song.lrc"), 0u);
                    continue;
                }
                EXPECT_EQ(static_cast<int>(node.Note), static_cast<int>(TNodeNote::None));
                EXPECT_EQ(MarkerIn(node.Path), shape.Reaches) << WideToUtf8(node.Path);
                // Its song's .lrc file is written, unless a song of the run
                // wrote one of its name in another case first (a case twin):
                // the run matches names regardless of case, as Windows
                // does, and tells it.
                const bool toldShared = told.find(L"  -> " + shape.Given + L"\\song.mp3  (먼저 저장한 곡: ") != std::wstring::npos;
                EXPECT_TRUE(written.count(shape.Reaches + "/song.lrc") == 1 || toldShared);
                // A link back to the library is listed, not entered.
                if (shape.Reaches == "lib") {
                    for (const TFileNode& other : list.Nodes) EXPECT_NE(other.Parent, static_cast<int>(i));
                }
            }
        }
    }

    // The lyrics folder: a saving run over another folder writes its song's
    // .lrc file there alone, or is refused before it writes anything.
    const std::wstring source = root.File(L"src");
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(std::string("the lyrics folder: ") + shape.Shape + ": " + WideToUtf8(shape.Given));
        qvtest::MessageBoxRecorder boxes;
        const std::vector<std::wstring> summary = SavingRun(source, false, Given(shape));
        const std::map<std::string, std::string> written = TakeLyricFiles();
        if (shape.Reaches.empty()) {
            EXPECT_TRUE(summary.empty());
            EXPECT_TRUE(written.empty()) << testing::PrintToString(written);
            EXPECT_EQ(boxes.Count(), 1u);
            if (boxes.Count() == 1) {
                EXPECT_EQ(boxes.Calls()[0].Text, UnreachableRunFolderMessage(ReachFolder(Given(shape)), true));
            }
            continue;
        }
        EXPECT_EQ(summary, (std::vector<std::wstring>{L"1", L"0", L"1", L"1", L"0", L"0", L"1"}));
        EXPECT_EQ(written, (std::map<std::string, std::string>{{shape.Reaches + "/from-src.lrc", "src"}}));
        EXPECT_EQ(boxes.Count(), 0u);
        for (const auto& box : boxes.Calls()) ADD_FAILURE() << WideToUtf8(box.Text);
    }

    // A peer's request for the song in each folder, by a second process:
    // the reply holds that folder's lyric, or is empty when the path is
    // refused as ReachFile refuses it.
    {
        std::vector<std::wstring> commands;
        for (size_t i = 0; i < shapes.size(); ++i) {
            const std::wstring request = work.File(L"request" + std::to_wstring(i) + L".txt");
            ASSERT_TRUE(qvtest::WriteFileBytes(request, WideToUtf8(Given(shapes[i]) + L"\\song.mp3")));
            commands.insert(commands.end(), {L"unicode-from", request});
        }
        const std::wstring log = work.File(L"peer.log");
        qvtest::Child peer;
        ASSERT_TRUE(qvtest::StartPeer(log, form->Handle(), commands, peer));
        EXPECT_TRUE(qvtest::PumpUntil([&] { return qvtest::Ended(peer, 0); }, qvtest::PeerMs));
        const qvtest::PeerLog replies(qvtest::ReadFileBytes(log));
        ASSERT_TRUE(replies.Done()) << testing::PrintToString(replies.Lines);
        ASSERT_EQ(replies.Replies.size(), shapes.size());
        for (size_t i = 0; i < shapes.size(); ++i) {
            const TShape& shape = shapes[i];
            SCOPED_TRACE(std::string("a peer's path: ") + shape.Shape + ": " + WideToUtf8(shape.Given));
            const std::string& reply = replies.Replies[i].Bytes;
            if (shape.Reaches.empty()) {
                EXPECT_EQ(reply, std::string(4, '\0'));
                EXPECT_EQ(ProblemName(ReachFile(Given(shape) + L"\\song.mp3").Problem),
                          std::string(ProblemName(shape.Problem)));
                continue;
            }
            EXPECT_EQ(FolderNamedIn(WideToUtf8(Utf16LEToWide(reply))), shape.Reaches);
        }
    }

    // The settings after a restart: the last search folder and the lyrics
    // folder as kept reach their own folder; one that no path the code page
    // spells leads back to comes back as not kept, never looked for (a run
    // says to choose it again); a refused folder stays refused.
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(std::string("the settings after a restart: ") + shape.Shape + ": " + WideToUtf8(shape.Given));
        TagOptionForm->Options().SaveInSpecified = true;
        TagOptionForm->Options().LyricsFolder = Given(shape);
        TagOptionForm->SetLastFolder(Given(shape));
        form->SetLastFolder(Given(shape));
        ASSERT_NO_FATAL_FAILURE(Restart());
        const std::pair<const char*, std::wstring> kept[] = {{"last search folder", form->LastFolder()},
                                                             {"lyrics folder", TagOptionForm->Options().LyricsFolder}};
        for (const auto& [which, path] : kept) {
            SCOPED_TRACE(std::string(which) + " kept as " + WideToUtf8(path));
            if (IsUnkeptFolder(path)) {
                EXPECT_FALSE(KeptPathReaches(Given(shape)));
                continue;
            }
            const TReachedPath reached = ReachFolder(path);
            if (shape.Reaches.empty() && path == ProgramFolderWithoutBackslash()) {
                // The settings' rule for a last search folder that is gone.
                EXPECT_EQ(std::string(which), "last search folder");
            } else if (reached.Usable()) {
                EXPECT_FALSE(shape.Reaches.empty()) << "reached after a restart, refused before";
                EXPECT_EQ(MarkerIn(reached.Path), shape.Reaches) << WideToUtf8(reached.Path);
            } else {
                EXPECT_TRUE(shape.Reaches.empty()) << "refused after a restart, reached before";
                EXPECT_EQ(ProblemName(reached.Problem), std::string(ProblemName(shape.Problem)));
            }
        }
    }
}
