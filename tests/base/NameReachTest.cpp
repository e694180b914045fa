// Which names of a Linux disk reach their own entry under Wine, on a real
// folder made on the host: CP949 twins and a CP949 name alone, names
// holding characters Windows forbids (reached by their short names), a name
// with a control character or a colon (no short name the system looks up), a
// backslash inside a name.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/NameReach.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkCounts.h"

using namespace qv;

namespace {

class NameReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& folder : {Ga, Gak, Eumak, std::string("What?"), std::string("Tab\tFolder"),
                                          std::string("Re: Why Not?"), std::string("Plain")}) {
            ASSERT_TRUE(qvtest::MakeFolderUnderByteName(root.Path(), folder)) << folder;
            const std::wstring made = root.File(L"made.mp3");
            ASSERT_TRUE(qvtest::WriteFileBytes(made, folder));
            ASSERT_TRUE(qvtest::PlaceUnderByteName(made, root.Path(), folder + "/song.mp3"));
        }
        const std::wstring made = root.File(L"made.mp3");
        ASSERT_TRUE(qvtest::WriteFileBytes(made, "why"));
        ASSERT_TRUE(qvtest::PlaceUnderByteName(made, root.Path(), "What?/Why?.mp3"));
    }
    // The short name the listing gives an entry of the root shown as `shown`.
    std::wstring ShortNameOf(const std::wstring& shown) {
        WIN32_FIND_DATAW found{};
        UniqueFindHandle find(::FindFirstFileW(ExtendedPath(root.File(L"*")).c_str(), &found));
        if (!find) return {};
        do
            if (shown == found.cFileName) return found.cAlternateFileName;
        while (::FindNextFileW(find.get(), &found));
        return {};
    }
    // What a path reaches, read through the path ReachFile gives.
    std::string ContentOf(const TReachedPath& reached) { return qvtest::ReadFileBytes(reached.Path); }

    const std::string Ga = "\xB0\xA1", Gak = "\xB0\xA2", Eumak = "\xC0\xBD\xBE\xC7";
    qvtest::TempDir root;
    const qvtest::EmptiedByHostAtEnd emptied{root.Path()};
};

// The current folder set to a folder while it lives, the one before back at
// its end.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& folder) {
        const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
        FPrevious.resize(length);
        FPrevious.resize(::GetCurrentDirectoryW(length, FPrevious.data()));
        FEntered = !FPrevious.empty() && ::SetCurrentDirectoryW(folder.c_str());
    }
    ~CurrentFolder() {
        if (FEntered) ::SetCurrentDirectoryW(FPrevious.c_str());
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool Entered() const { return FEntered; }

private:
    std::wstring FPrevious;
    bool FEntered = false;
};

// A folder path as given, and what ReachFolder gives for it.
struct TReachCase {
    std::wstring Folder;
    TNameProblem Problem;
    std::wstring Reached;    // with no problem
    std::wstring Unreached;  // with one
};

void ExpectReached(const std::vector<TReachCase>& cases) {
    for (const TReachCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Folder));
        const TReachedPath reached = ReachFolder(c.Folder);
        EXPECT_EQ(reached.Problem, c.Problem);
        EXPECT_EQ(reached.Path, c.Reached);
        EXPECT_EQ(reached.Unreached, c.Unreached);
    }
}

} // namespace

TEST_F(NameReachTest, AFolderIsReachedByTheNameThatAnswersForItAlone) {
    const std::wstring twins = std::wstring(2, L'\xFFFD'), eumak = std::wstring(4, L'\xFFFD');
    const std::wstring whatShort = ShortNameOf(L"What?");
    ASSERT_FALSE(whatShort.empty());
    const std::wstring twinsShort = ShortNameOf(twins);
    ASSERT_FALSE(twinsShort.empty());
    const std::wstring drive = root.Path().substr(0, 3);  // the root of its drive
    ASSERT_EQ(drive.substr(1), L":\\");
    // Wine keeps the control character in the short name it makes, and a
    // colon, which it then never looks up.
    EXPECT_TRUE(HoldsForbiddenCharacter(ShortNameOf(L"Tab\tFolder"))) << WideToUtf8(ShortNameOf(L"Tab\tFolder"));
    const std::wstring colonShort = ShortNameOf(L"Re: Why Not?");
    EXPECT_NE(colonShort.find(L':'), std::wstring::npos) << WideToUtf8(colonShort);
    EXPECT_EQ(::GetFileAttributesW(ExtendedPath(root.File(colonShort)).c_str()), INVALID_FILE_ATTRIBUTES);

    ExpectReached({
        {root.File(L"Plain"), TNameProblem::None, root.File(L"Plain"), L""},
        {root.File(L"Plain\\"), TNameProblem::None, root.File(L"Plain\\"), L""},
        {root.File(eumak), TNameProblem::None, root.File(eumak), L""},
        {root.File(L"What?"), TNameProblem::None, root.File(whatShort), L""},
        {root.File(L"what?"), TNameProblem::None, root.File(whatShort), L""},  // another case, as typed
        {root.File(whatShort), TNameProblem::None, root.File(whatShort), L""},
        {root.File(twins), TNameProblem::UndecodedTwin, L"", root.File(twins)},
        {root.File(twins + L"\\deeper"), TNameProblem::UndecodedTwin, L"", root.File(twins)},
        {root.File(twinsShort), TNameProblem::UndecodedTwin, L"", root.File(twinsShort)},
        {root.File(L"Tab\tFolder"), TNameProblem::NoShortName, L"", root.File(L"Tab\tFolder")},
        {root.File(L"Re: Why Not?\\deeper"), TNameProblem::NoShortName, L"", root.File(L"Re: Why Not?")},
        {root.File(L"Gone"), TNameProblem::None, root.File(L"Gone"), L""},
        // Below a name its folder does not list nothing is looked up: the
        // calls fail on that name.
        {root.File(L"Gone~\\What?"), TNameProblem::None, root.File(L"Gone~\\What?"), L""},
        // "." and ".." are resolved first, never above the root: the names
        // after them are looked up where they lead, and a folder they step
        // out of again is never looked up (the system is not given it).
        {root.File(L"Plain\\..\\What?"), TNameProblem::None, root.File(whatShort), L""},
        {drive + L"..\\..\\" + root.File(L"What?").substr(drive.size()), TNameProblem::None, root.File(whatShort),
         L""},
        {root.File(L"~\\..\\~\\..\\.\\Plain"), TNameProblem::None, root.File(L"Plain"), L""},
        {root.File(L"Tab\tFolder\\..\\What?\\."), TNameProblem::None, root.File(whatShort), L""},
        {root.File(twins + L"\\..\\Plain\\"), TNameProblem::None, root.File(L"Plain\\"), L""},
        {root.File(L"Plain\\..\\" + twins + L"\\.."), TNameProblem::None, root.Path(), L""},
        // The path as given, up to the name that fails.
        {root.File(L".\\" + twins), TNameProblem::UndecodedTwin, L"", root.File(L".\\" + twins)},
        {root.File(L"Plain\\.\\..\\" + twins + L"\\Plain"), TNameProblem::UndecodedTwin, L"",
         root.File(L"Plain\\.\\..\\" + twins)},
        // The "\\?\" form is looked up after its root as a plain path is.
        {L"\\\\?\\" + root.File(L"What?"), TNameProblem::None, L"\\\\?\\" + root.File(whatShort), L""},
    });
}

// A short name is used where the system finds that very entry by it, told
// by the entry's id in its folder's listing: Wine reads a name back from a
// handle without its trailing dots and blanks, and a link's as its target's,
// so neither proves anything. A folder named in another case than any entry
// beside it is refused when case twins both answer to it.
TEST_F(NameReachTest, AShortNameIsProvedByTheEntryItOpensAndCaseTwinsByTheirExactNames) {
    // Each folder holds a marker with its own raw name; a link's is its target's.
    const std::string names[] = {"What?.", "Who?...", "Why? ", "store", "store/Album 2004", "Lyrics", "lyrics"};
    for (const std::string& name : names) {
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(root.Path(), name)) << name;
        const std::wstring made = root.File(L"made");
        ASSERT_TRUE(qvtest::WriteFileBytes(made, name));
        ASSERT_TRUE(qvtest::PlaceUnderByteName(made, root.Path(), name + "/mark"));
    }
    const std::string host = qvtest::HostPath(root.Path());
    ASSERT_EQ(qvtest::RunHostCommand("ln -s 'store/Album 2004' '" + host + "/Live?'"), 0);
    // Each case twin holds a link named otherwise than its target.
    for (const char* twin : {"Lyrics", "lyrics"})
        ASSERT_EQ(qvtest::RunHostCommand("ln -s '../store/Album 2004' '" + host + "/" + twin + "/Other'"), 0);
    const auto marker = [&](const TReachedPath& reached) {
        return reached.Usable() ? qvtest::ReadFileBytes(reached.Path + L"\\mark") : std::string("(refused)");
    };
    const struct {
        std::wstring Given;
        std::string Marker;  // the marker reached, or "(refused)"
        TNameProblem Problem;
        std::wstring Unreached;
    } cases[] = {
        {root.File(L"What?."), "What?.", TNameProblem::None, L""},
        {root.File(L"Who?..."), "Who?...", TNameProblem::None, L""},
        {root.File(L"Why? "), "Why? ", TNameProblem::None, L""},
        {root.File(L"Live?"), "store/Album 2004", TNameProblem::None, L""},
        {root.File(L"Lyrics"), "Lyrics", TNameProblem::None, L""},
        {root.File(L"lyrics"), "lyrics", TNameProblem::None, L""},
        {root.File(L"STORE\\Album 2004"), "store/Album 2004", TNameProblem::None, L""},  // one folder of that name
        {root.File(L"LYRICS"), "(refused)", TNameProblem::SharedName, root.File(L"LYRICS")},
        {root.File(L"LYRICS\\mark\\.."), "(refused)", TNameProblem::SharedName, root.File(L"LYRICS")},
        {root.File(L"Live?\\..\\LYRICS\\"), "(refused)", TNameProblem::SharedName, root.File(L"Live?\\..\\LYRICS")},
        // The names above a link are compared too, though the system reads
        // them back as the link's target's.
        {root.File(L"LYRICS\\Other"), "(refused)", TNameProblem::SharedName, root.File(L"LYRICS")},
        {root.File(L"Lyrics\\Other"), "store/Album 2004", TNameProblem::None, L""},
        // A short name given in a path (the settings keep one) is proved as
        // one the listing gives: Wine keeps a colon in it and never finds it.
        {root.File(ShortNameOf(L"What?.")), "What?.", TNameProblem::None, L""},
        {root.File(ShortNameOf(L"Re: Why Not?")), "(refused)", TNameProblem::NoShortName,
         root.File(ShortNameOf(L"Re: Why Not?"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Given));
        const TReachedPath reached = ReachFolder(c.Given);
        EXPECT_EQ(reached.Problem, c.Problem);
        EXPECT_EQ(marker(reached), c.Marker);
        EXPECT_EQ(reached.Unreached, c.Unreached);
    }
    // "What?" holds song.mp3 with its name, "What?." its marker: side by
    // side, each reaches its own.
    EXPECT_EQ(qvtest::ReadFileBytes(ReachFile(root.File(L"What?\\song.mp3")).Path), "What?");
    EXPECT_EQ(qvtest::ReadFileBytes(ReachFile(root.File(L"What?.\\mark")).Path), "What?.");
}

// Case twins each holding a link of one name: a path naming the twins in a
// third case is refused, though Wine reads back only the link's target,
// whose own names may match those given up to any depth.
TEST_F(NameReachTest, CaseTwinsBehindALinkAreRefusedWhateverItsTargetIsCalled) {
    const std::string host = qvtest::HostPath(root.Path());
    // Each twin's link "Album" leads to a folder of the target's, holding
    // its marker and a folder "inner".
    const struct {
        const char* Twins;   // the folder holding "artist" and "ARTIST"
        const char* Target;  // the targets' path below each target's own folder
    } made[] = {
        {"t", "Artist/Album"},      // spelt as given below the twins
        {"u", "Other/Album"},       // spelt otherwise
        {"v", "v/Artist/Album"},    // spelt as given from the twins' own folder on
        {"w", "Artist/Cover"},      // the link's own name otherwise
    };
    for (const auto& m : made)
        for (const std::string twin : {"1 artist", "2 ARTIST"}) {
            const std::string target = std::string(m.Twins) + twin.substr(0, 1) + "/" + m.Target;
            const std::string linkFolder = std::string(m.Twins) + "/" + twin.substr(2);
            ASSERT_EQ(qvtest::RunHostCommand("cd '" + host + "' && mkdir -p '" + target + "/inner' '" + linkFolder +
                                             "' && printf %s '" + target + "' > '" + target + "/mark' && ln -s '" +
                                             host + "/" + target + "' '" + linkFolder + "/Album'"),
                      0);
        }
    const auto marker = [&](const TReachedPath& reached) {
        return reached.Usable() ? qvtest::ReadFileBytes(reached.Path + L"\\mark") : std::string("(refused)");
    };
    const struct {
        std::wstring Given;
        std::string Marker;      // the marker reached, or "(refused)"
        std::wstring Unreached;  // where refused
    } cases[] = {
        {root.File(L"t\\Artist\\Album"), "(refused)", root.File(L"t\\Artist")},
        {root.File(L"t\\Artist\\Album\\inner"), "(refused)", root.File(L"t\\Artist")},
        {root.File(L"t\\Artist\\Album\\INNER\\.."), "(refused)", root.File(L"t\\Artist")},
        {root.File(L"u\\Artist\\Album"), "(refused)", root.File(L"u\\Artist")},
        {root.File(L"v\\Artist\\Album"), "(refused)", root.File(L"v\\Artist")},
        {root.File(L"w\\Artist\\Album"), "(refused)", root.File(L"w\\Artist")},
        // Each twin by its exact name reaches its own link's target.
        {root.File(L"t\\artist\\Album"), "t1/Artist/Album", L""},
        {root.File(L"t\\ARTIST\\Album"), "t2/Artist/Album", L""},
        {root.File(L"v\\ARTIST\\album"), "v2/v/Artist/Album", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Given));
        const TReachedPath reached = ReachFolder(c.Given);
        EXPECT_EQ(reached.Problem, c.Marker == "(refused)" ? TNameProblem::SharedName : TNameProblem::None);
        EXPECT_EQ(marker(reached), c.Marker);
        EXPECT_EQ(reached.Unreached, c.Unreached);
    }
    // A song below them is refused as its folder is, and a relative path as
    // a full one, from the twins' folder or from below it.
    EXPECT_EQ(ReachFile(root.File(L"t\\Artist\\Album\\mark")).Problem, TNameProblem::SharedName);
    const struct {
        std::wstring Current, Given, Unreached;
    } relative[] = {
        {root.File(L"t"), L"Artist\\Album", L"Artist"},
        {root.File(L"t\\artist"), L"..\\Artist\\Album\\", L"..\\Artist"},
    };
    for (const auto& r : relative) {
        SCOPED_TRACE(WideToUtf8(r.Given));
        const CurrentFolder current(r.Current);
        ASSERT_TRUE(current.Entered());
        const TReachedPath reached = ReachFolder(r.Given);
        EXPECT_EQ(reached.Problem, TNameProblem::SharedName);
        EXPECT_EQ(reached.Unreached, r.Unreached);
    }
}

// Each folder on a path is listed once at most, after "." and ".." are
// resolved (a name they step out of again is never looked up), and below a
// folder that cannot be listed (a name its folder does not hold) nothing more
// is looked up: a path of any length costs a few listings.
TEST_F(NameReachTest, EachFolderOnThePathIsListedOnceAtMost) {
    const std::wstring whatShort = ShortNameOf(L"What?");
    std::wstring steppingInPlace = root.Path(), belowAMissingName = root.File(L"Gone~");
    for (int i = 0; i < 100; ++i) {
        steppingInPlace += L"\\~\\..";
        belowAMissingName += L"\\~";
    }
    const struct {
        std::wstring Folder;
        std::wstring Reached;
        std::vector<std::wstring> Listed;
    } cases[] = {
        {steppingInPlace + L"\\What?", root.File(whatShort), {root.Path()}},
        {root.File(L"What?\\~x\\~y\\~z"), root.File(whatShort + L"\\~x\\~y\\~z"),
         {root.Path(), root.File(whatShort), root.File(whatShort + L"\\~x")}},
        {belowAMissingName, belowAMissingName, {root.Path(), root.File(L"Gone~")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Folder.substr(0, 200)));
        const qvtest::FolderListings listings;
        ASSERT_TRUE(listings.Counting());
        const TReachedPath reached = ReachFolder(c.Folder);
        EXPECT_TRUE(reached.Usable());
        EXPECT_EQ(reached.Path, c.Reached);
        const std::vector<std::wstring> listed = listings.Folders();
        std::vector<std::wstring> expected;
        for (const std::wstring& folder : c.Listed) expected.push_back(ExtendedPath(folder));
        EXPECT_EQ(listed, expected);
    }
}

// Reaching a path costs work linear in its length whatever its shape: a
// path twice as long has the system resolve about twice the characters (the
// paths given to open or list, the names opened below a folder's handle),
// where resolving each folder again from the root makes it four times as
// many. Wine's server spells out the whole path of every folder it opens, so
// where no name needs its folder listed (exact names, a link read back as its
// target's path) the opens stay a few whatever the length.
TEST_F(NameReachTest, ReachingAPathCostsWorkLinearInItsLength) {
    const std::string host = qvtest::HostPath(root.Path());
    constexpr size_t LinkEvery = 16;
    // Wine makes a short name from the name alone: each "What?" of a chain
    // has the one its namesake beside the chains has.
    const std::string whatShort = WideToUtf8(ShortNameOf(L"What?"));
    ASSERT_FALSE(whatShort.empty());
    // count names joined by separator.
    const auto chain = [](const std::string& name, size_t count, const std::string& separator) {
        std::string joined;
        for (size_t i = 0; i < count; ++i) joined += (i ? separator : "") + name;
        return joined;
    };
    // More names at a chain's end than links are read back: each such name
    // read back as another would be taken for a link.
    constexpr size_t EndLength = 12;
    const struct {
        const char* Shape;
        std::string Made, Given;   // the chain of folders made, and as given
        bool LinkAtEnd, LinkInMiddle, LinkEveryFewLevels;
        bool FewOpens;  // the same opens at every length
        std::string EndMade = {}, EndGiven = {};  // the chain's last EndLength folders, made and as given
    } shapes[] = {
        {"exact", "a", "a", false, false, false, true},
        // Wine reads "r." back as "r": only the folders of those names are
        // listed, never the exact ones above them.
        {"exact names, the last ones ending in a dot in another case", "a", "a", false, false, false, true, "r.",
         "R."},
        {"another case", "a", "A", false, false, false, false},
        {"the last folder a link", "a", "a", true, false, false, true},
        {"a link in the middle", "a", "a", false, true, false, true},
        {"another case, a link in the middle", "a", "A", false, true, false, false},
        {"a link every few levels", "a", "a", false, false, true, false},
        {"forbidden names", "w?", "w?", false, false, false, false},
        {"short names", "What?", whatShort, false, false, false, false},
        {"forbidden names ending in a dot", "w?.", "w?.", false, false, false, false},
        {"names ending in a dot, in another case", "r.", "R.", false, false, false, false},
    };
    for (size_t s = 0; s < std::size(shapes); ++s) {
        const auto& shape = shapes[s];
        SCOPED_TRACE(shape.Shape);
        std::vector<size_t> work, opens;
        for (const size_t count : {100, 200, 400}) {
            // Made on the host: the shape's own folder, its chain, and the
            // folder a link leads to ("t").
            const std::string folder = std::to_string(s) + "-" + std::to_string(count);
            const std::string made = host + "/" + folder;
            std::string given;
            if (shape.LinkAtEnd) {
                ASSERT_EQ(qvtest::RunHostCommand("mkdir -p '" + made + "/t' '" + made + "/" +
                                                 chain(shape.Made, count - 1, "/") + "' && ln -s '" + made + "/t' '" +
                                                 made + "/" + chain(shape.Made, count - 1, "/") + "/l'"),
                          0);
                given = chain(shape.Given, count - 1, "\\") + "\\l";
            } else if (shape.LinkInMiddle) {
                const size_t half = count / 2;
                ASSERT_EQ(qvtest::RunHostCommand("mkdir -p '" + made + "/" + chain(shape.Made, half, "/") + "' '" +
                                                 made + "/t/" + chain(shape.Made, count - half - 1, "/") +
                                                 "' && ln -s '" + made + "/t' '" + made + "/" +
                                                 chain(shape.Made, half, "/") + "/l'"),
                          0);
                given = chain(shape.Given, half, "\\") + "\\l\\" + chain(shape.Given, count - half - 1, "\\");
            } else if (shape.LinkEveryFewLevels) {
                // Chains 0, 1, 2... side by side, each of LinkEvery folders
                // whose last is a link to the next chain, by its physical
                // path (Linux follows 40 links in a path at most).
                const std::string links = chain(shape.Made, LinkEvery - 1, "/");
                ASSERT_EQ(qvtest::RunHostCommand("mkdir '" + made + "' && cd '" + made + "' && for i in $(seq 0 " +
                                                 std::to_string(count / LinkEvery) + "); do mkdir -p $i/" + links +
                                                 " && ln -s \"$(pwd -P)/$((i + 1))\" $i/" + links + "/" + shape.Made +
                                                 "; done"),
                          0);
                given = "0\\" + chain(shape.Given, count - 1, "\\");
            } else if (!shape.EndMade.empty()) {
                ASSERT_EQ(qvtest::RunHostCommand("mkdir -p '" + made + "/" + chain(shape.Made, count - EndLength, "/") +
                                                 "/" + chain(shape.EndMade, EndLength, "/") + "'"),
                          0);
                given = chain(shape.Given, count - EndLength, "\\") + "\\" + chain(shape.EndGiven, EndLength, "\\");
            } else {
                ASSERT_EQ(qvtest::RunHostCommand("mkdir -p '" + made + "/" + chain(shape.Made, count, "/") + "'"), 0);
                given = chain(shape.Given, count, "\\");
            }
            const std::wstring path = root.File(Utf8ToWide(folder + "\\" + given));
            const qvtest::ResolvedPaths resolved;
            ASSERT_TRUE(resolved.Counting());
            const TReachedPath reached = ReachFolder(path);
            work.push_back(resolved.Characters());
            opens.push_back(resolved.Calls());
            ASSERT_TRUE(reached.Usable()) << count;
            const DWORD attributes = ::GetFileAttributesW(ExtendedPath(reached.Path).c_str());
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << count;
            EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << count;
        }
        for (size_t i = 1; i < work.size(); ++i) {
            EXPECT_LE(work[i] * 2, work[i - 1] * 5) << "characters resolved: " << work[i - 1] << " then " << work[i];
            if (shape.FewOpens) {
                EXPECT_EQ(opens[i], opens[0]) << "opens: " << opens[0] << " then " << opens[i];
            }
        }
    }
}

// A folder the system lets a path pass but not list (mode 311) is passed on
// the way: the folders below it are still listed where a name needs it (a
// forbidden name is reached by its short name, case twins in a third case
// behind a link are refused), though the names in it cannot be told apart.
TEST_F(NameReachTest, AFolderThatCannotBeListedIsPassedOnTheWay) {
    QV_NEEDS_PERMISSIONS();
    const std::string host = qvtest::HostPath(root.Path());
    for (const std::string name : {"Passed/Inner/What?", "Target/Lyrics", "Target/lyrics"})
        ASSERT_EQ(qvtest::RunHostCommand("mkdir -p '" + host + "/" + name + "' && printf %s '" + name + "' > '" +
                                         host + "/" + name + "/mark'"),
                  0);
    ASSERT_EQ(qvtest::RunHostCommand("ln -s ../Target '" + host + "/Passed/Link'"), 0);
    const qvtest::HostMode passed(root.File(L"Passed"), "311");
    const struct {
        std::wstring Given;
        std::string Marker;  // the marker reached, or "(refused)"
        std::wstring Unreached;
    } cases[] = {
        {root.File(L"Passed\\Inner\\What?"), "Passed/Inner/What?", L""},
        {root.File(L"Passed\\Link\\lyrics"), "Target/lyrics", L""},
        {root.File(L"Passed\\Link\\LYRICS"), "(refused)", root.File(L"Passed\\Link\\LYRICS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Given));
        const TReachedPath reached = ReachFolder(c.Given);
        EXPECT_EQ(reached.Usable() ? qvtest::ReadFileBytes(reached.Path + L"\\mark") : "(refused)", c.Marker);
        EXPECT_EQ(reached.Unreached, c.Unreached);
    }
}

TEST_F(NameReachTest, AFileIsReachedThroughItsFoldersAndOnlyByAName) {
    const std::wstring eumak = std::wstring(4, L'\xFFFD');
    const TReachedPath inner = ReachFile(root.File(L"What?\\song.mp3"));
    ASSERT_TRUE(inner.Usable());
    EXPECT_EQ(ContentOf(inner), "What?");
    const TReachedPath cp949 = ReachFile(root.File(eumak + L"\\song.mp3"));
    ASSERT_TRUE(cp949.Usable());
    EXPECT_EQ(ContentOf(cp949), Eumak);

    // The file's own name must be one Windows can write: a lyric saved
    // beside it takes that name.
    const struct {
        std::wstring File;
        TNameProblem Problem;
        std::wstring Unreached;
    } refused[] = {
        {root.File(L"What?\\Why?.mp3"), TNameProblem::Forbidden, root.File(L"What?\\Why?.mp3")},
        {root.File(L"Plain\\\xFFFD\xFFFD.lrc"), TNameProblem::Undecoded, root.File(L"Plain\\\xFFFD\xFFFD.lrc")},
        {root.File(L"Plain\\a\"b\".lrc"), TNameProblem::Forbidden, root.File(L"Plain\\a\"b\".lrc")},
        {root.File(std::wstring(2, L'\xFFFD') + L"\\song.mp3"), TNameProblem::UndecodedTwin,
         root.File(std::wstring(2, L'\xFFFD'))},
        {root.File(L"Tab\tFolder\\song.mp3"), TNameProblem::NoShortName, root.File(L"Tab\tFolder")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(WideToUtf8(c.File));
        const TReachedPath reached = ReachFile(c.File);
        EXPECT_EQ(reached.Problem, c.Problem);
        EXPECT_TRUE(reached.Path.empty());
        EXPECT_EQ(reached.Unreached, c.Unreached);
    }
}

// Which entry a name reaches is told by all the names of its folder: a
// short name answers for one entry or none, and the reason says whether the
// names it answers for are unreadable (convmv mends them) or only alike.
TEST(NameReach, ANameSeveralEntriesAnswerToReachesNone) {
    TFolderEntries entries;
    entries.Add(L"What?", L"WHAT~QG4");
    entries.Add(L"WHAT~QG4", L"");  // a folder named with What?'s short name
    entries.Add(L"\xFFFD\xFFFD", L"__~~~4VU");
    entries.Add(L"\xFFFD\xFFFD", L"__~~~4VU");
    entries.Add(L"Ἀθῆναι", L"~~~~~AB1");
    entries.Add(L"ἀθῆναι", L"~~~~~AB1");
    entries.Add(L"F**k Off", L"F__K_O~1");
    const struct {
        const wchar_t* Name;
        TNameProblem Problem;
        const wchar_t* Reaching;
    } cases[] = {
        {L"What?", TNameProblem::NoShortName, L""},
        {L"WHAT~QG4", TNameProblem::None, L"WHAT~QG4"},  // the name it has: the system takes the entry so named
        {L"what~qg4", TNameProblem::SharedName, L""},
        {L"__~~~4VU", TNameProblem::UndecodedTwin, L""},
        {L"~~~~~AB1", TNameProblem::SharedName, L""},
        {L"F**k Off", TNameProblem::None, L"F__K_O~1"},
        {L"f__k_o~1", TNameProblem::None, L"f__k_o~1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Name));
        TNameProblem problem = TNameProblem::None;
        EXPECT_EQ(entries.ReachingName(c.Name, problem), c.Reaching);
        EXPECT_EQ(problem, c.Problem);
    }
}

TEST(NameReach, ANameHoldingACharacterWindowsForbidsIsToldByItsName) {
    for (const wchar_t* name : {L"Why?.mp3", L"F**k", L"Say \"Hi\"", L"<Live>", L"a|b", L"tab\there", L"\x1F"})
        EXPECT_TRUE(HoldsForbiddenCharacter(name)) << WideToUtf8(name);
    for (const wchar_t* name : {L"12:30 Live.mp3", L"R.E.M.", L"AC DC", L"가사 #1 (live) [mix] {x} 'a' ~1", L"\x7F"})
        EXPECT_FALSE(HoldsForbiddenCharacter(name)) << WideToUtf8(name);
    EXPECT_EQ(FileNameProblem(L"AC\\DC?.mp3"), TNameProblem::Split);
    EXPECT_EQ(FileNameProblem(L"\xFFFD?.mp3"), TNameProblem::Undecoded);
    EXPECT_EQ(FileNameProblem(L"Why?.mp3"), TNameProblem::Forbidden);
    EXPECT_EQ(FileNameProblem(L"Live.mp3"), TNameProblem::None);
}

// "." and ".." are resolved by text before any name is looked up, as
// ExtendedPath resolves them: never above a root, while a relative path keeps
// the ".." that lead above where it starts. Everything else stands as given
// (separators, "...", trailing dots and blanks); a path in the "\\?\" form
// is taken as it stands, as the system takes it. No name here needs a look-up.
TEST(NameReach, DotsAreResolvedByTextAsTheSystemResolvesThem) {
    const struct {
        const wchar_t* Given;
        const wchar_t* Reached;
    } cases[] = {
        {L"C:\\Music\\.\\Album", L"C:\\Music\\Album"},
        {L"C:\\Music\\Album\\..\\Other\\", L"C:\\Music\\Other\\"},
        {L"C:\\Music\\..", L"C:\\"},
        {L"C:\\..\\..\\Music", L"C:\\Music"},
        {L"C:\\Music\\..\\..\\..\\", L"C:\\"},
        {L"\\\\server\\share\\..\\Music", L"\\\\server\\share\\Music"},
        {L"\\Music\\..\\..\\Album", L"\\Album"},
        {L"Music\\..\\..\\Album", L"..\\Album"},
        {L"..\\..\\Music\\.", L"..\\..\\Music"},
        {L".\\Music\\..\\", L".\\"},
        {L".", L"."},
        {L"C:Music\\..\\Album", L"C:Album"},
        {L"C:..\\Album", L"C:..\\Album"},
        {L"C:/Music//Album/", L"C:/Music//Album/"},
        {L"C:/Music//./Album/", L"C:/Music/Album/"},
        {L"C:\\R.E.M.\\...\\..\\Live. \\.\\", L"C:\\R.E.M.\\Live. \\"},
        {L"\\\\?\\C:\\Music\\.\\..\\Album", L"\\\\?\\C:\\Music\\.\\..\\Album"},
        // So are the NT form and device paths: the system refuses "." and
        // ".." there too.
        {L"\\??\\Z:\\..\\..\\Songs", L"\\??\\Z:\\..\\..\\Songs"},
        {L"\\??\\Z:\\Music\\..\\Album", L"\\??\\Z:\\Music\\..\\Album"},
        {L"\\\\.\\Z:\\..\\Songs", L"\\\\.\\Z:\\..\\Songs"},
        {L"", L""},
        {L"C:", L"C:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Given));
        const TReachedPath reached = ReachFolder(c.Given);
        EXPECT_TRUE(reached.Usable());
        EXPECT_EQ(reached.Path, c.Reached);
    }
    // A file's folders likewise; its own name is kept.
    EXPECT_EQ(ReachFile(L"C:\\Music\\~\\..\\.\\Song.mp3").Path, L"C:\\Music\\Song.mp3");
    EXPECT_EQ(ReachFile(L".\\Song.mp3").Path, L".\\Song.mp3");
    EXPECT_EQ(ReachFile(L"Music\\..\\Song.mp3").Path, L".\\Song.mp3");
}

// A relative path is joined to the current folder, whose twins reach one
// entry as any others: its names are looked up there.
TEST_F(NameReachTest, ARelativePathIsLookedUpFromTheCurrentFolder) {
    const std::wstring twins(2, L'\xFFFD');
    const std::wstring whatShort = ShortNameOf(L"What?");
    const CurrentFolder current(root.Path());
    ASSERT_TRUE(current.Entered());
    const TReachedPath what = ReachFolder(L"What?");
    const TReachedPath twin = ReachFolder(twins + L"\\");
    const TReachedPath inner = ReachFile(L"What?\\song.mp3");
    const TReachedPath twinSong = ReachFile(L".\\" + twins + L"\\song.mp3");
    const TReachedPath plain = ReachFile(L"Plain\\song.mp3");

    EXPECT_EQ(what.Path, whatShort);
    EXPECT_EQ(twin.Problem, TNameProblem::UndecodedTwin);
    EXPECT_EQ(twin.Unreached, twins);
    ASSERT_TRUE(inner.Usable());
    EXPECT_EQ(inner.Path, whatShort + L"\\song.mp3");
    EXPECT_EQ(qvtest::ReadFileBytes(root.File(inner.Path)), "What?");
    EXPECT_EQ(twinSong.Problem, TNameProblem::UndecodedTwin);
    EXPECT_EQ(twinSong.Unreached, L".\\" + twins);
    EXPECT_EQ(plain.Path, L"Plain\\song.mp3");
}

// The ".." that lead a relative path above its folder are passed by the
// system; the names below them are looked up in the folders they lead to, as
// any others: a forbidden name by its short name, case twins refused.
TEST_F(NameReachTest, ARelativePathLeadingUpIsLookedUpWhereItLeads) {
    for (const char* twin : {"Lyrics", "lyrics"})
        ASSERT_TRUE(qvtest::MakeFolderUnderByteName(root.Path(), twin)) << twin;
    ASSERT_TRUE(qvtest::MakeFolderUnderByteName(root.Path(), "Plain/Deeper"));
    const std::wstring whatShort = ShortNameOf(L"What?");
    ASSERT_FALSE(whatShort.empty());
    const CurrentFolder current(root.File(L"Plain\\Deeper"));
    ASSERT_TRUE(current.Entered());
    ExpectReached({
        {L"..\\..\\What?", TNameProblem::None, L"..\\..\\" + whatShort, L""},
        {L"..\\..\\what?\\", TNameProblem::None, L"..\\..\\" + whatShort + L"\\", L""},
        {L"..\\Deeper\\..\\..\\What?", TNameProblem::None, L"..\\..\\" + whatShort, L""},
        {L"..\\..\\LYRICS", TNameProblem::SharedName, L"", L"..\\..\\LYRICS"},
        {L"..\\..\\Lyrics", TNameProblem::None, L"..\\..\\Lyrics", L""},
    });
    // What the path reached is the folder meant.
    const TReachedPath song = ReachFile(L"..\\..\\What?\\song.mp3");
    ASSERT_TRUE(song.Usable());
    EXPECT_EQ(qvtest::ReadFileBytes(song.Path), "What?");
}
