// The folder search's file list: which nodes a folder gives, their order,
// pictures and expansion, a drive's root, a folder linking back to an
// ancestor, a tree of any depth, and what each folder costs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/FolderBatch.h"
#include "app/FolderPage.h"
#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/TextConv.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkCounts.h"

using namespace qv;

namespace {

struct Shown {
    std::wstring Caption;
    int Level;
    int Image;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    std::string caption;
    for (wchar_t c : s.Caption) caption += c < 128 ? static_cast<char>(c) : '?';
    *os << "{" << caption << "," << s.Level << "," << s.Image << "}";
}

std::vector<Shown> ShownNodes(const TFileList& list) {
    std::vector<Shown> shown;
    for (const TFileNode& node : list.Nodes) {
        int level = 0;
        for (int p = node.Parent; p >= 0; p = list.Nodes[static_cast<size_t>(p)].Parent) ++level;
        shown.push_back({node.Caption, level, node.Image});
    }
    return shown;
}

void MakeFile(const std::wstring& path) { ASSERT_TRUE(qvtest::WriteFileBytes(path, "x")) << "cannot make file"; }
void MakeFolder(const std::wstring& path) { ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)); }

// A folder with subfolders with and without audio files, Korean names,
// upper- and lower-case names, unsupported files and an existing .lrc.
class FolderListTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring root = dir.Path();
        for (const wchar_t* name : {L"Zed.MP3", L"apple.mp3", L"Banana.flac", L"가나다.ogg", L"song.wma", L"notes.txt",
                                    L"apple.lrc", L"cover.JPG"})
            MakeFile(root + L"\\" + name);
        MakeFolder(root + L"\\beta");
        MakeFile(root + L"\\beta\\노래.Ogg");
        MakeFile(root + L"\\beta\\readme.txt");
        MakeFolder(root + L"\\Alpha");  // no audio of its own, one subfolder with some
        MakeFolder(root + L"\\Alpha\\깊은 곳");
        MakeFile(root + L"\\Alpha\\깊은 곳\\b.wma");
        MakeFile(root + L"\\Alpha\\깊은 곳\\A.mp3");
        MakeFolder(root + L"\\가을");  // nothing supported at all
        MakeFile(root + L"\\가을\\memo.txt");
        rootCaption = root.substr(root.find_last_of(L'\\') + 1);
    }
    qvtest::TempDir dir;
    std::wstring rootCaption;
};

} // namespace

TEST_F(FolderListTest, WithoutSubfoldersTheRootHoldsItsAudioFilesInOrder) {
    const TFileList list = ListFolder(dir.Path(), false);
    const std::vector<Shown> expected = {
        {rootCaption, 0, niFolderWithFiles}, {L"apple.mp3", 1, niPending}, {L"Banana.flac", 1, niPending},
        {L"song.wma", 1, niPending},         {L"Zed.MP3", 1, niPending},   {L"가나다.ogg", 1, niPending},
    };
    EXPECT_EQ(ShownNodes(list), expected);
    EXPECT_EQ(list.FileCount(), 5);
    EXPECT_TRUE(list.Nodes[0].Expanded);
    EXPECT_EQ(list.Nodes[2].Path, dir.File(L"Banana.flac"));
}

TEST_F(FolderListTest, WithSubfoldersFoldersComeFirstAndShowWhetherTheyHoldFiles) {
    const TFileList list = ListFolder(dir.Path(), true);
    const std::vector<Shown> expected = {
        {rootCaption, 0, niFolderWithFiles},
        {L"Alpha", 1, niFolder},
        {L"깊은 곳", 2, niFolderWithFiles},
        {L"A.mp3", 3, niPending},
        {L"b.wma", 3, niPending},
        {L"beta", 1, niFolderWithFiles},
        {L"노래.Ogg", 2, niPending},
        {L"가을", 1, niFolder},
        {L"apple.mp3", 1, niPending},
        {L"Banana.flac", 1, niPending},
        {L"song.wma", 1, niPending},
        {L"Zed.MP3", 1, niPending},
        {L"가나다.ogg", 1, niPending},
    };
    EXPECT_EQ(ShownNodes(list), expected);
    EXPECT_EQ(list.FileCount(), 8);
    // A folder with files opens with every folder above it; the others stay shut.
    std::vector<bool> expanded;
    for (const TFileNode& node : list.Nodes) expanded.push_back(node.Expanded);
    EXPECT_EQ(expanded, (std::vector<bool>{true, true, true, false, false, true, false, false, false, false, false,
                                           false, false}));
    EXPECT_EQ(list.Nodes[3].Path, dir.Path() + L"\\Alpha\\깊은 곳\\A.mp3");
}

TEST_F(FolderListTest, AnEmptyFolderGivesTheRootAlone) {
    qvtest::TempDir empty;
    const TFileList list = ListFolder(empty.Path() + L"\\", true);
    ASSERT_EQ(list.Nodes.size(), 1u);
    EXPECT_EQ(list.Nodes[0].Image, niFolder);
    EXPECT_EQ(list.FileCount(), 0);
}

TEST_F(FolderListTest, AFolderLinkingBackToAnAncestorIsListedButNotEntered) {
    const std::string link = qvtest::HostPath(dir.Path() + L"\\beta\\loop");
    ASSERT_EQ(qvtest::RunHostCommand("ln -s .. '" + link + "'"), 0);
    const TFileList list = ListFolder(dir.Path(), true);
    std::string unlinkOut;
    qvtest::RunHostCommand("rm '" + link + "'", &unlinkOut);  // before the folder is removed
    const std::vector<Shown> shown = ShownNodes(list);
    ASSERT_EQ(shown.size(), 14u);
    EXPECT_EQ(shown[5], (Shown{L"beta", 1, niFolderWithFiles}));
    EXPECT_EQ(shown[6], (Shown{L"loop", 2, niFolder}));
    EXPECT_EQ(shown[7], (Shown{L"노래.Ogg", 2, niPending}));
    EXPECT_EQ(list.FileCount(), 8);
}

TEST_F(FolderListTest, FilesAtAnyDepthAreListed) {
    // Deeper than any fixed limit and longer than MAX_PATH: made from the
    // host side, where neither limit applies.
    const int depth = 150;
    std::string chain;
    for (int level = 0; level < depth; ++level) chain += "/d";
    const std::string deepest = qvtest::HostPath(dir.Path() + L"\\Alpha") + chain;
    ASSERT_EQ(qvtest::RunHostCommand("mkdir -p '" + deepest + "' && touch '" + deepest + "/bottom.mp3'"), 0);
    const TFileList list = ListFolder(dir.Path(), true);
    qvtest::RunHostCommand("rm -r '" + qvtest::HostPath(dir.Path() + L"\\Alpha\\d") + "'");
    EXPECT_EQ(list.FileCount(), 9);
    const auto bottom = std::find_if(list.Nodes.begin(), list.Nodes.end(),
                                     [](const TFileNode& node) { return node.Caption == L"bottom.mp3"; });
    ASSERT_NE(bottom, list.Nodes.end());
    EXPECT_EQ(ShownNodes(list)[static_cast<size_t>(bottom - list.Nodes.begin())].Level, depth + 2);
    // Every folder on the way down is shown opened.
    for (int p = bottom->Parent; p >= 0; p = list.Nodes[static_cast<size_t>(p)].Parent)
        EXPECT_TRUE(list.Nodes[static_cast<size_t>(p)].Expanded) << p;
}

// A folder of plain names costs its listing and one open for its id (which
// keeps a link back to an ancestor from being entered), however wide or
// deep the tree: only a folder holding a name Windows cannot use is listed
// again, and no path is reached name by name.
TEST_F(FolderListTest, ListingATreeListsEachFolderOnceAndOpensItOnceMore) {
    // Each shape: the deepest folders below its own, made with mkdir -p.
    std::string wide, deep = "deep", both;
    for (int i = 0; i < 60; ++i) wide += " wide/" + std::to_string(i);
    for (int level = 0; level < 40; ++level) deep += "/d";
    for (const char* a : {"a", "b", "c", "d", "e", "f"})
        for (const char* b : {"a", "b", "c", "d", "e", "f"}) both += std::string(" both/") + a + "/" + b + "/x";
    const struct {
        const char* Top;
        std::string Made;
        size_t Folders;  // Top's own included
    } shapes[] = {{"wide", wide, 61}, {"deep", deep, 41}, {"both", both, 79}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.Top);
        // Every folder holds a song, so each is shown and listed.
        ASSERT_EQ(qvtest::RunHostCommand("cd '" + qvtest::HostPath(dir.Path()) + "' && mkdir -p " + shape.Made +
                                         " && find " + shape.Top + " -type d -exec touch '{}/song.mp3' ';'"),
                  0);
        const qvtest::FolderListings listings;
        const qvtest::ResolvedPaths resolved;
        ASSERT_TRUE(listings.Counting());
        ASSERT_TRUE(resolved.Counting());
        const TFileList list = ListFolder(dir.File(Utf8ToWide(shape.Top)), true);
        const size_t calls = resolved.Calls();
        std::vector<std::wstring> listed = listings.Folders();
        EXPECT_EQ(list.FileCount(), static_cast<int>(shape.Folders));
        std::vector<std::wstring> folders;
        for (const TFileNode& node : list.Nodes)
            if (!IsFileNodeImage(node.Image)) folders.push_back(ExtendedPath(node.Path));
        ASSERT_EQ(folders.size(), shape.Folders);
        std::sort(listed.begin(), listed.end());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(listed.size(), folders.size()) << "listings";
        const auto differ = std::mismatch(listed.begin(), listed.end(), folders.begin(), folders.end());
        if (differ.first != listed.end())
            ADD_FAILURE() << "listed: " << WideToUtf8(*differ.first) << "; a folder: "
                          << (differ.second != folders.end() ? WideToUtf8(*differ.second) : "(none)");
        EXPECT_LE(calls, 2 * shape.Folders) << "opens and listings";
    }
}

TEST_F(FolderListTest, ADriveRootKeepsTheDrivePicture) {
    // A drive letter of the Wine prefix pointing at the test folder.
    wchar_t prefix[MAX_PATH] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH), 0u);
    const DWORD used = ::GetLogicalDrives();
    wchar_t letter = 0;
    for (wchar_t c = L'P'; c <= L'Y' && !letter; ++c)
        if (!(used & (1u << (c - L'A')))) letter = c;
    ASSERT_NE(letter, 0);
    std::wstring device = std::wstring(prefix) + L"/dosdevices/" + static_cast<wchar_t>(letter - L'A' + L'a') + L":";
    std::string deviceHost;
    for (wchar_t c : device) deviceHost += static_cast<char>(c);
    ASSERT_EQ(qvtest::RunHostCommand("ln -s '" + qvtest::HostPath(dir.Path()) + "' '" + deviceHost + "'"), 0);
    const std::wstring drive = std::wstring(1, letter) + L":\\";
    const TFileList list = ListFolder(drive, false);
    qvtest::RunHostCommand("rm '" + deviceHost + "'");
    ASSERT_EQ(list.Nodes.size(), 6u);
    EXPECT_EQ(list.Nodes[0].Caption, std::wstring(1, letter) + L":");
    EXPECT_EQ(list.Nodes[0].Image, niDrive);
    EXPECT_EQ(list.Nodes[1].Path, drive + L"apple.mp3");
}

TEST(FileTreeCompareTest, FoldersBeforeFilesEachByName) {
    struct Case {
        TFileNode A, B;
        int Sign;
    } cases[] = {
        {{L"b", L"", niFolder}, {L"a", L"", niFolderWithFiles}, 1},
        {{L"a", L"", niFolderWithFiles}, {L"B", L"", niFolder}, -1},
        {{L"z", L"", niFolder}, {L"a", L"", niPending}, -1},
        {{L"a", L"", niSaved}, {L"b", L"", niNoLyrics}, -1},
        {{L"same", L"", niPending}, {L"same", L"", niPending}, 0},
        {{L"x", L"", niDrive}, {L"a", L"", niFolder}, -1},
    };
    for (const Case& c : cases) {
        const int r = FileTreeCompare(c.A, c.B);
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << testing::PrintToString(c.A.Caption) << " "
                                              << testing::PrintToString(c.B.Caption);
    }
}

TEST(FolderBatchHelpersTest, ProgressLyricNamesAndScrolling) {
    EXPECT_EQ(ProgressPercent(1, 8), 12);    // 12.5 rounds to even
    EXPECT_EQ(ProgressPercent(3, 8), 38);    // 37.5 rounds to even
    EXPECT_EQ(ProgressPercent(1, 3), 33);
    EXPECT_EQ(ProgressPercent(10, 10), 100);
    EXPECT_EQ(ProgressPercent(0, 0), 0);

    TBatchSettings beside;
    EXPECT_EQ(LyricFileNameFor(L"C:\\m\\a.b\\song.flac", beside), L"C:\\m\\a.b\\song.lrc");
    TBatchSettings specified;
    specified.SaveInSpecified = true;
    specified.SaveFolder = L"D:\\lyrics";
    EXPECT_EQ(LyricFileNameFor(L"C:\\m\\song.mp3", specified), L"D:\\lyrics\\song.lrc");
    specified.SaveFolder = L"D:\\";
    EXPECT_EQ(LyricFileNameFor(L"C:\\m\\song.mp3", specified), L"D:\\song.lrc");

    // 18 rows: after node 16 the node 15 becomes the top row.
    EXPECT_EQ(ScrollTopIndex(16, 18), 15);
    EXPECT_EQ(ScrollTopIndex(17, 18), -1);
    EXPECT_EQ(ScrollTopIndex(34, 18), 33);
    // A tree shorter than one row does not scroll (and does not divide by 0).
    EXPECT_EQ(ScrollTopIndex(16, 0), -1);
}

// The tree view shows the list as it is: every node under its parent, each
// folder's children in the list's order (its folders before its files), the
// folders marked so opened, and the items handed back in the list's order.
TEST(ShowFileListTest, TheTreeViewShowsTheListInItsOrder) {
    ::InitCommonControls();
    UniqueWindow tree(::CreateWindowExW(0, WC_TREEVIEWW, L"", WS_POPUP | TVS_HASBUTTONS | TVS_HASLINES, 0, 0, 300,
                                        300, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(tree);
    auto node = [](const wchar_t* caption, int image, int parent, bool expanded = false) {
        TFileNode n;
        n.Caption = caption;
        n.Image = image;
        n.Parent = parent;
        n.Expanded = expanded;
        return n;
    };
    TFileList list;
    list.Nodes = {
        node(L"music", niFolderWithFiles, -1, true),  // 0
        node(L"A", niFolderWithFiles, 0, true),       // 1
        node(L"A1", niFolderWithFiles, 1, true),      // 2
        node(L"deep.mp3", niPending, 2),              // 3
        node(L"A2", niFolder, 1),                     // 4
        node(L"a.mp3", niPending, 1),                 // 5
        node(L"B", niFolder, 0),                      // 6
        node(L"top 1.mp3", niPending, 0),             // 7
        node(L"top 2.mp3", niPending, 0),             // 8
    };
    const std::vector<HTREEITEM> items = ShowFileList(tree.get(), list);
    ASSERT_EQ(items.size(), list.Nodes.size());

    // Depth first, as shown: caption, picture, the index of the parent and
    // whether it is open.
    std::vector<TFileNode> shown;
    std::vector<HTREEITEM> order;
    std::vector<std::pair<HTREEITEM, int>> pending;
    for (HTREEITEM root = TreeView_GetRoot(tree.get()); root; root = TreeView_GetNextSibling(tree.get(), root))
        pending.insert(pending.begin(), {root, -1});
    while (!pending.empty()) {
        const auto [item, parent] = pending.back();
        pending.pop_back();
        wchar_t text[64] = {};
        TVITEMW tv{};
        tv.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_STATE;
        tv.hItem = item;
        tv.pszText = text;
        tv.cchTextMax = 64;
        tv.stateMask = TVIS_EXPANDED;
        ASSERT_TRUE(TreeView_GetItem(tree.get(), &tv));
        const int at = static_cast<int>(shown.size());
        shown.push_back(node(text, tv.iImage, parent, (tv.state & TVIS_EXPANDED) != 0));
        order.push_back(item);
        std::vector<HTREEITEM> children;
        for (HTREEITEM c = TreeView_GetChild(tree.get(), item); c; c = TreeView_GetNextSibling(tree.get(), c))
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c) pending.push_back({*c, at});
    }
    ASSERT_EQ(shown.size(), list.Nodes.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].Caption, list.Nodes[i].Caption);
        EXPECT_EQ(shown[i].Image, list.Nodes[i].Image);
        EXPECT_EQ(shown[i].Parent, list.Nodes[i].Parent);
        EXPECT_EQ(shown[i].Expanded, list.Nodes[i].Expanded);
        EXPECT_EQ(order[i], items[i]);
    }
}
