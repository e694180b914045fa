// Benchmarks of the tag library, the audio checksum and the lyrics requests.
// Each command prints "key=value" lines; bench/run_bench.sh runs the
// commands beside the reference tools and prints the ratios.
//
//   qv_bench open FORMAT FOLDER PASSES     open every .FORMAT file of every
//                                          layout subfolder as the main window
//                                          does, with the checksum
//   qv_bench md5 SECONDS                   TQVD_md5 on 163,840-byte blocks
//   qv_bench request HOST COUNT            title searches against a service
//   qv_bench save FILE WORKFILE RUNS AUDIO a SYLT frame saved into an MP3 copy
//   qv_bench batch HOST FOLDER SAVEFOLDER PASSES
//                                          the folder search over FOLDER, saving
//   qv_bench filltree FOLDER               the file tree of FOLDER with subfolders
//   qv_bench bigtree FOLDER ROUNDS         the listing of a large tree: on this
//                                          thread and as the folder page lists
//                                          (a worker while this thread takes its
//                                          messages), aborted from a timer, and
//                                          the nodes put into a tree view
//   qv_bench lyric LINES DECODE_MB WORKFILE a result of LINES lines in the main
//                                          window (shown, shifted, replied to a
//                                          peer, saved), and DECODE_MB of "&amp;"
//   qv_bench peer EXE FOLDER SONG ROUNDS [DEEP NAMES...]
//                                          a peer's requests for FOLDER\SONG to the
//                                          running program EXE, by its path and by
//                                          paths of 1,000 to 32,000 characters; and
//                                          by chains of NAMES folders below DEEP, in
//                                          another case and ending in a link
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <commctrl.h>

#include "app/FolderBatch.h"
#include "app/FolderListing.h"
#include "app/FolderPage.h"
#include "app/LrcWriter.h"
#include "app/LyricsSel.h"
#include "app/OpenedFile.h"
#include "app/LyricResults.h"
#include "app/LyricText.h"
#include "app/LyricsSearch2.h"
#include "app/PeerRequests.h"
#include "app/Program.h"
#include "controls/Spin2.h"
#include "base/Handles.h"
#include "base/Streams.h"
#include "bench/FileCalls.h"
#include "bench/Harness.h"
#include "lyrics_client/LyricsClient.h"
#include "lyrics_client/QVDmd5.h"
#include "tags/Morvessel.h"


using namespace qvbench;

namespace {

// One opening of a file exactly as the main window's "열기" does it (its
// opening unit), with the checksum a search then sends; the readers are
// reused file after file, as the window's are.
struct Opener {
    qv::TAudioReaders Readers;
    qv::TOpenedAudio Open(const std::wstring& fileName) {
        qv::TOpenedAudio info;
        qv::OpenAudioFile(fileName, Readers, qv::TOpenOptions{}, info);
        return info;
    }
};

size_t StoredLyricChars(const qv::TOpenedAudio& info) {
    size_t chars = 0;
    for (const qv::TStoredLyric& lyric : info.StoredLyrics) chars += lyric.Text.size();
    return chars;
}

bool KnownFormat(const std::wstring& name) {
    return name == L"mp3" || name == L"wma" || name == L"ogg" || name == L"flac";
}

// What the platform charges for opening a file, reading a byte and closing
// it (under Wine several round trips to the wine server).
double BareOpenMs(const std::vector<std::wstring>& files) {
    std::vector<double> times;
    char byte;
    for (const std::wstring& file : files) {
        Stopwatch clock;
        qv::TFileStream stream(file, qv::fmOpenRead | qv::fmShareDenyWrite);
        stream.Read(&byte, 1);
        times.push_back(clock.ElapsedMs());
    }
    return Median(times);
}

// The opening of every file of one tag layout (a folder of copies), PASSES
// times; figures go out as open.LAYOUT.*. Returns the number of openings
// that failed or gave another checksum than the first file.
size_t BenchLayout(Opener& opener, const std::wstring& format, const std::wstring& layoutFolder, int passes,
                   std::vector<double>& allFiles) {
    const std::vector<std::wstring> files = ListFiles(layoutFolder, L"." + format);
    if (files.empty()) return 0;
    const std::string key = "open." + Narrow(layoutFolder.substr(layoutFolder.find_last_of(L'\\') + 1)) + ".";
    const qv::TOpenedAudio first = opener.Open(files.front());
    // The file opens of one opening, counted at the import table (not
    // during the timed runs).
    std::string opens = "n/a";
    if (InstallFileCounters()) {
        const uint64_t before = FileOpenCount();
        opener.Open(files.front());
        opens = std::to_string(FileOpenCount() - before);
        RemoveFileCounters();
    }
    Report(key + "files", std::to_string(files.size()));
    Report(key + "valid", first.Valid ? "1" : "0");
    Report(key + "offset", std::to_string(first.AudioDataOffset));
    Report(key + "checksum", first.Checksum);
    Report(key + "artist", Narrow(first.Artist));
    Report(key + "stored_lyrics_chars", std::to_string(StoredLyricChars(first)));
    Report(key + "file_opens", opens);

    std::vector<double> perFile(files.size() * static_cast<size_t>(passes));
    size_t done = 0, invalid = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::wstring& file : files) {
            Stopwatch clock;
            const qv::TOpenedAudio opened = opener.Open(file);
            perFile[done++] = clock.ElapsedMs();
            if (!opened.Valid || opened.Checksum != first.Checksum) ++invalid;
        }
    }
    allFiles.insert(allFiles.end(), perFile.begin(), perFile.end());
    Report(key + "mismatches", std::to_string(invalid));
    Report(key + "median_ms", Median(perFile), 4);
    Report(key + "p90_ms", Percentile(perFile, 90), 4);
    Report(key + "bare_open_ms", BareOpenMs(files), 4);
    return invalid;
}

// FOLDER holds one subfolder of copies per tag layout.
int BenchOpen(const std::wstring& format, const std::wstring& folder, int passes) {
    if (!KnownFormat(format)) {
        std::fprintf(stderr, "unknown format\n");
        return 2;
    }
    const std::vector<std::wstring> layouts = ListFolders(folder);
    if (layouts.empty()) {
        std::fprintf(stderr, "no layouts\n");
        return 2;
    }
    Report("open.format", Narrow(format));
    Report("open.passes", std::to_string(passes));
    // Memory after the first layout and after all: the two peaks should
    // match when nothing piles up per file.
    Opener opener;
    std::vector<double> allFiles;
    size_t invalid = 0;
    MemoryCounters afterFirst;
    for (const std::wstring& layout : layouts) {
        invalid += BenchLayout(opener, format, layout, passes, allFiles);
        if (&layout == &layouts.front()) afterFirst = ReadMemoryCounters();
    }
    const MemoryCounters atEnd = ReadMemoryCounters();
    Report("open.files", std::to_string(allFiles.size() / static_cast<size_t>(std::max(passes, 1))));
    Report("open.mismatches", std::to_string(invalid));
    Report("open.median_ms", Median(allFiles), 4);
    Report("open.peak_ws_after_first_layout_kb", std::to_string(afterFirst.PeakWorkingSetKb));
    Report("open.peak_ws_after_all_kb", std::to_string(atEnd.PeakWorkingSetKb));
    Report("open.ws_after_all_kb", std::to_string(atEnd.WorkingSetKb));
    return invalid == 0 ? 0 : 1;
}

int BenchMd5(double seconds) {
    constexpr size_t BlockSize = static_cast<size_t>(qv::LyricsChecksumLength);
    std::vector<uint8_t> block(BlockSize);
    uint32_t seed = 12345;
    for (uint8_t& b : block) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    qv::TQVD_md5 md5;
    uint8_t digest[qv::TQVD_md5::DigestSize];
    uint64_t blocks = 0;
    Stopwatch clock;
    double elapsed = 0;
    do {
        md5.Init();
        md5.Update(block.data(), block.size());
        md5.Final(digest);
        ++blocks;
        elapsed = clock.ElapsedMs();
    } while (elapsed < seconds * 1000.0);
    Report("md5.blocks", std::to_string(blocks));
    Report("md5.block_bytes", std::to_string(BlockSize));
    Report("md5.mb_per_s", static_cast<double>(blocks) * BlockSize / (elapsed / 1000.0) / 1e6, 1);
    Report("md5.last_digest", qv::HexDigits(digest, sizeof(digest)));
    return 0;
}

int BenchRequest(const std::wstring& host, int count) {
    qv::LyricsSetHost(host);
    if (!qv::LyricsStart()) {
        std::fprintf(stderr, "the lyrics client did not start\n");
        return 1;
    }
    const wchar_t* artist = L"Quenvarel Demo";
    const wchar_t* title = L"Morning Light";
    for (int i = 0; i < 3; ++i) qv::LyricsSearchByTitle(artist, title);  // warm-up, not reported
    std::vector<double> calls;
    std::string list;
    int failures = 0;
    int lastResult = 0;
    for (int i = 0; i < count; ++i) {
        Stopwatch clock;
        lastResult = qv::LyricsSearchByTitle(artist, title);
        const double ms = clock.ElapsedMs();
        calls.push_back(ms);
        if (lastResult < 0) ++failures;
        char text[32];
        std::snprintf(text, sizeof(text), "%s%.3f", list.empty() ? "" : ",", ms);
        list += text;
    }
    qv::LyricsStop();
    Report("request.count", std::to_string(count));
    Report("request.failures", std::to_string(failures));
    Report("request.results", std::to_string(lastResult));
    Report("request.median_ms", Median(calls), 3);
    Report("request.call_ms", list);
    return failures == 0 ? 0 : 1;
}

// The folder search's run as the "가사 검색 및 가사 저장" button makes it:
// every file of FOLDER searched by checksum and its .lrc file written into
// SAVEFOLDER (replacing what an earlier pass wrote). The time of each file
// is reported, so the script can take the service's time away.
int BenchBatch(const std::wstring& host, const std::wstring& folder, const std::wstring& saveFolder, int passes) {
    qv::LyricsSetHost(host);
    if (!qv::LyricsStart()) {
        std::fprintf(stderr, "the lyrics client did not start\n");
        return 1;
    }
    qv::TBatchSettings settings;
    settings.SaveMode = true;
    settings.SaveInSpecified = true;
    settings.SaveFolder = saveFolder;
    settings.Overwrite = true;
    settings.Encoding = qv::UTF_8;
    qv::TLyricsSelForm chooser;  // no second search: never shown
    std::vector<double> perFile;
    std::string list;
    qv::TBatchCounts counts;
    Stopwatch fileClock;
    qv::TBatchHooks hooks;
    hooks.NodeStarts = [&](int) { fileClock.Restart(); };
    hooks.NodeDone = [&](int, const qv::TBatchCounts&) {
        const double ms = fileClock.ElapsedMs();
        perFile.push_back(ms);
        char text[32];
        std::snprintf(text, sizeof(text), "%s%.3f", list.empty() ? "" : ",", ms);
        list += text;
    };
    hooks.WriteLrcFile = [](const std::wstring& text, const qv::TLyricResultInfo& info, qv::TEncoding_ encoding,
                            const std::wstring& fileName) {
        return qv::WriteResultLrcFile(text, qv::TLrcHeader{info.Artist, info.Title, info.Album},
                                      qv::TDuplicateRule::SaveAsIs, encoding, fileName);
    };
    const MemoryCounters before = ReadMemoryCounters();
    std::string workingSets;
    double totalMs = 0;
    for (int pass = 0; pass < passes; ++pass) {
        qv::TFileList files = qv::ListFolder(folder, false);
        Stopwatch clock;
        counts = qv::RunFolderBatch(files, settings, hooks, chooser, qv::LyricsClientResults());
        totalMs += clock.ElapsedMs();
        workingSets += (workingSets.empty() ? "" : ",") + std::to_string(ReadMemoryCounters().WorkingSetKb);
    }
    // One pass more without saving: what the .lrc files cost.
    std::vector<double> savePerFile = perFile;
    const std::string saveList = list;
    perFile.clear();
    list.clear();
    settings.SaveMode = false;
    {
        qv::TFileList files = qv::ListFolder(folder, false);
        qv::RunFolderBatch(files, settings, hooks, chooser, qv::LyricsClientResults());
    }
    qv::LyricsStop();
    Report("batch.search_median_file_ms", Median(perFile), 3);
    Report("batch.search_file_ms", list);
    perFile = savePerFile;
    list = saveList;
    Report("batch.files", std::to_string(counts.Total));
    Report("batch.passes", std::to_string(passes));
    Report("batch.found", std::to_string(counts.Found));
    Report("batch.saved", std::to_string(counts.Saved));
    Report("batch.total_ms", totalMs, 1);
    Report("batch.median_file_ms", Median(perFile), 3);
    Report("batch.file_ms", list);
    Report("batch.working_set_before_kb", std::to_string(before.WorkingSetKb));
    Report("batch.working_set_after_pass_kb", workingSets);
    return counts.Saved == counts.Total ? 0 : 1;
}

// A hidden tree view with the node pictures, as the folder page's.
struct THiddenTree {
    THiddenTree() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES};
        ::InitCommonControlsEx(&controls);
        Tree.reset(::CreateWindowExW(0, WC_TREEVIEWW, L"", WS_POPUP | TVS_HASBUTTONS | TVS_HASLINES, 0, 0, 400, 324,
                                     nullptr, nullptr, nullptr, nullptr));
        if (Tree) TreeView_SetImageList(Tree.get(), Images, TVSIL_NORMAL);
    }
    ~THiddenTree() {
        Tree.reset();
        ImageList_Destroy(Images);
    }
    THiddenTree(const THiddenTree&) = delete;
    THiddenTree& operator=(const THiddenTree&) = delete;
    HIMAGELIST Images = qv::CreateNodeImageList(12);
    qv::UniqueWindow Tree;
};

// The file tree of a folder with its subfolders: the listing, then the
// nodes put into a real tree view (a hidden window), three times over.
int BenchFillTree(const std::wstring& folder) {
    const THiddenTree hidden;
    HWND tree = hidden.Tree.get();
    if (!tree) return 1;
    const MemoryCounters before = ReadMemoryCounters();
    std::vector<double> listMs, showMs;
    std::string workingSets;
    int files = 0;
    for (int run = 0; run < 3; ++run) {
        Stopwatch clock;
        const qv::TFileList list = qv::ListFolder(folder, true);
        listMs.push_back(clock.ElapsedMs());
        clock.Restart();
        qv::ShowFileList(tree, list);
        showMs.push_back(clock.ElapsedMs());
        files = list.FileCount();
        workingSets += (workingSets.empty() ? "" : ",") + std::to_string(ReadMemoryCounters().WorkingSetKb);
    }
    Report("filltree.files", std::to_string(files));
    Report("filltree.list_median_ms", Median(listMs), 1);
    Report("filltree.show_median_ms", Median(showMs), 1);
    Report("filltree.working_set_before_kb", std::to_string(before.WorkingSetKb));
    Report("filltree.working_set_after_run_kb", workingSets);
    return 0;
}

// What a pressed abort button does during the threaded listing: a thread
// timer of this thread, dispatched by the listing's message pump, sets the
// flag and notes when.
struct TAbortPress {
    static inline std::atomic<bool>* Flag = nullptr;
    static inline const Stopwatch* Clock = nullptr;
    static inline double PressedAtMs = -1;
    static void CALLBACK Press(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        PressedAtMs = Clock->ElapsedMs();
        *Flag = true;
    }
};

// Times the replies of this thread's window to a message sent every 5 ms
// from another thread, from Start until Stop.
class TAnswerProbe {
public:
    TAnswerProbe(HWND window, const Stopwatch& clock) : FWindow(window), FClock(clock) {}
    void Start() {
        FStop = false;
        FFinished = false;
        FSamples.clear();
        FThread = std::thread([this] {
            while (!FStop) {
                const double sent = FClock.ElapsedMs();
                DWORD_PTR result = 0;
                ::SendMessageTimeoutW(FWindow, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
                FSamples.push_back({sent, FClock.ElapsedMs() - sent});
                ::Sleep(5);
            }
            FFinished = true;
        });
    }
    // Stops, taking messages until the last send is answered; returns the
    // replies to the messages sent before UntilMs.
    std::vector<double> Stop(double untilMs) {
        FStop = true;
        while (!FFinished) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
            ::Sleep(1);
        }
        FThread.join();
        std::vector<double> replies;
        for (const auto& [sent, reply] : FSamples)
            if (sent < untilMs) replies.push_back(reply);
        return replies;
    }

private:
    HWND FWindow;
    const Stopwatch& FClock;
    std::atomic<bool> FStop{false}, FFinished{false};
    std::vector<std::pair<double, double>> FSamples;
    std::thread FThread;
};

std::string JoinMs(const std::vector<double>& values, int decimals) {
    std::string out;
    char text[32];
    for (double v : values) {
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        out += (out.empty() ? "" : ",") + std::string(text);
    }
    return out;
}

// The listing of a large tree with its subfolders: ListFolder on this thread
// and ListFolderAnswering (the folder page's: a worker thread while this one
// takes its messages) in turns, ROUNDS rounds after one warm-up listing; then
// threaded listings aborted from a timer at a quarter, half and three
// quarters of the listing's time, while another thread sends this one a
// message every 5 ms; then the nodes put into a real tree view and taken
// out again.
int BenchBigTree(const std::wstring& folder, int rounds) {
    if (rounds < 1) return 2;
    qv::ListFolder(folder, true);
    std::vector<double> syncMs, threadedMs, ratios;
    size_t nodes = 0;
    int files = 0;
    for (int round = 0; round < rounds; ++round) {
        double sync = 0, threaded = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool threadedTurn = (turn + round) % 2 == 1;
            std::atomic<bool> abort{false};
            Stopwatch clock;
            const qv::TFileList list =
                threadedTurn ? qv::ListFolderAnswering(folder, true, abort, nullptr) : qv::ListFolder(folder, true);
            (threadedTurn ? threaded : sync) = clock.ElapsedMs();
            nodes = list.Nodes.size();
            files = list.FileCount();
        }
        syncMs.push_back(sync);
        threadedMs.push_back(threaded);
        ratios.push_back(threaded / sync);
    }
    Report("bigtree.files", std::to_string(files));
    Report("bigtree.nodes", std::to_string(nodes));
    Report("bigtree.rounds", std::to_string(rounds));
    Report("bigtree.sync_ms", JoinMs(syncMs, 1));
    Report("bigtree.threaded_ms", JoinMs(threadedMs, 1));
    Report("bigtree.sync_median_ms", Median(syncMs), 1);
    Report("bigtree.threaded_median_ms", Median(threadedMs), 1);
    Report("bigtree.ratio_median", Median(ratios), 3);
    Report("bigtree.ratio_min", *std::min_element(ratios.begin(), ratios.end()), 3);
    Report("bigtree.ratio_max", *std::max_element(ratios.begin(), ratios.end()), 3);

    qv::UniqueWindow window(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                                  nullptr));
    const Stopwatch epoch;
    TAnswerProbe probe(window.get(), epoch);
    std::vector<double> abortMs, listedNodes, replyMaxMs, replyMedianMs;
    for (double share : {0.25, 0.5, 0.75}) {
        std::atomic<bool> abort{false};
        TAbortPress::Flag = &abort;
        TAbortPress::Clock = &epoch;
        TAbortPress::PressedAtMs = -1;
        probe.Start();
        const UINT_PTR timer =
            ::SetTimer(nullptr, 0, static_cast<UINT>(Median(threadedMs) * share), &TAbortPress::Press);
        const qv::TFileList list = qv::ListFolderAnswering(folder, true, abort, nullptr);
        const double endedAt = epoch.ElapsedMs();
        ::KillTimer(nullptr, timer);
        const std::vector<double> replies = probe.Stop(endedAt);
        abortMs.push_back(TAbortPress::PressedAtMs < 0 ? -1 : endedAt - TAbortPress::PressedAtMs);
        listedNodes.push_back(static_cast<double>(list.Nodes.size()));
        replyMaxMs.push_back(replies.empty() ? -1 : *std::max_element(replies.begin(), replies.end()));
        replyMedianMs.push_back(replies.empty() ? -1 : Median(replies));
    }
    Report("bigtree.abort_ms", JoinMs(abortMs, 2));
    Report("bigtree.abort_listed_nodes", JoinMs(listedNodes, 0));
    Report("bigtree.reply_max_ms", JoinMs(replyMaxMs, 2));
    Report("bigtree.reply_median_ms", JoinMs(replyMedianMs, 2));

    const THiddenTree hidden;
    HWND tree = hidden.Tree.get();
    if (!tree) return 1;
    const qv::TFileList list = qv::ListFolder(folder, true);
    Stopwatch clock;
    qv::ShowFileList(tree, list);
    Report("bigtree.show_ms", clock.ElapsedMs(), 1);
    // What the next fill costs first.
    clock.Restart();
    TreeView_DeleteAllItems(tree);
    Report("bigtree.delete_ms", clock.ElapsedMs(), 1);
    return 0;
}

// One result made up here, shown through the main window.
class TOneResult : public qv::TLyricResults {
public:
    qv::TLyricResultInfo Fields{L"Album", L"Artist", L"Title", L"Bench"};
    std::wstring Raw;
    int Count() const override { return 1; }
    bool Info(int index, qv::TLyricResultInfo& info) const override {
        if (index != 0) return false;
        info = Fields;
        return true;
    }
    bool Lyric(int index, std::wstring& lyric) const override {
        if (index != 0) return false;
        lyric = Raw;
        return true;
    }
};

// A long lyric in the real main window: the result shown (the display
// filled), shifted by the offset spin, the reply a peer would get and the
// .lrc file a save writes; then the entity decoding of a text of "&amp;".
int BenchLyric(int lines, double decodeMb, const std::wstring& workFile) {
    TOneResult result;
    for (int i = 0; i < lines; ++i) {
        wchar_t line[96];
        std::swprintf(line, 96, L"[%02d:%02d.%02d]line %d &amp; more&lt;br&gt;", (i / 6000) % 100, (i / 100) % 60,
                      i % 100, i);
        result.Raw += line;
    }
    qv::TProgram program;
    if (!program.CreateForms()) return 1;
    qv::TLyricsSearchForm& form = *program.MainForm();
    form.SetLyricResults(&result);
    form.Show();
    Stopwatch clock;
    form.ShowResults(1);
    Report("lyric.lines", std::to_string(form.DisplayLines().size()));
    Report("lyric.show_ms", clock.ElapsedMs(), 1);
    clock.Restart();
    form.edSecond()->SetValue(1);
    Report("lyric.shift_ms", clock.ElapsedMs(), 1);
    clock.Restart();
    const std::wstring reply = qv::ReplyText(form.DisplayLines());
    Report("lyric.reply_ms", clock.ElapsedMs(), 1);
    Report("lyric.reply_chars", std::to_string(reply.size()));
    clock.Restart();
    const bool saved = qv::WriteShownLrcFile(form.LyricLines(), qv::TLrcHeader{L"Artist", L"Title", L"Album"},
                                             qv::TDuplicateRule::SaveAsIs, qv::UTF_8, workFile);
    Report("lyric.save_ms", clock.ElapsedMs(), 1);
    program.DestroyForms();

    const size_t entities = static_cast<size_t>(decodeMb * 1000000 / 5);
    std::wstring text;
    text.reserve(entities * 5);
    for (size_t i = 0; i < entities; ++i) text += L"&amp;";
    clock.Restart();
    const std::wstring decoded = qv::DecodeXmlEntities(text);
    Report("lyric.decode_chars", std::to_string(text.size()));
    Report("lyric.decode_ms", clock.ElapsedMs(), 1);
    return saved && decoded.size() == text.size() / 5 ? 0 : 1;
}

// A synchronised lyric of about 120 lines, in the text form of the tag.
std::wstring BenchLyric() {
    std::wstring text;
    for (int i = 0; i < 120; ++i) {
        wchar_t line[64];
        std::swprintf(line, 64, L"[%02d:%02d:%03d]line %d of the benchmark lyric\n", i / 30, (i * 2) % 60, 0, i);
        text += line;
    }
    return text;
}

// Whether the saved file is a whole ID3v2 tag followed by exactly the bare
// audio it was made from: the audio region was left as it was.
bool AudioRegionKept(const std::string& saved, const std::string& audio) {
    if (saved.size() < audio.size() + 10 || saved.compare(0, 3, "ID3") != 0) return false;
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(saved[i]) & 0x7F); };
    const uint64_t tagSize = (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + 10;
    return tagSize == saved.size() - audio.size() &&
           saved.compare(static_cast<size_t>(tagSize), std::string::npos, audio) == 0;
}

std::string ReadAll(const std::wstring& fileName) {
    qv::TFileStream file(fileName, qv::fmOpenRead | qv::fmShareDenyWrite);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// AUDIO is the bare MPEG stream FILE was tagged from: after each save the
// work file must still end in exactly those bytes behind its tag. The bytes
// written are counted per file at the import table: into the file itself (in
// place) and into other files (a copy built beside that then replaces it).
int BenchSave(const std::wstring& source, const std::wstring& work, int runs, const std::wstring& audioFile) {
    const std::wstring lyric = BenchLyric();
    const std::string audio = ReadAll(audioFile);
    if (!InstallFileCounters()) {
        std::fprintf(stderr, "cannot count the file writes\n");
        return 1;
    }
    std::wstring workKey = work;
    ::CharUpperBuffW(workKey.data(), static_cast<DWORD>(workKey.size()));
    std::vector<double> times, inPlace, elsewhere;
    int failures = 0, audioKept = 0;
    int64_t fileSize = 0;
    for (int run = 0; run < runs; ++run) {
        if (!::CopyFileW(source.c_str(), work.c_str(), FALSE)) {
            std::fprintf(stderr, "cannot copy the source file\n");
            return 1;
        }
        qv::TID3v2Tag tag;
        if (tag.ReadFromFile(work) != qv::MP3ERR_None) {
            std::fprintf(stderr, "cannot read the tag\n");
            return 1;
        }
        tag.SetSyncLyrics("kor", L"bench " + std::to_wstring(run), lyric);
        ResetWrittenBytes();
        Stopwatch clock;
        const qv::TMP3Error result = tag.WriteToFile(work);
        times.push_back(clock.ElapsedMs());
        uint64_t toFile = 0, toOthers = 0;
        for (const auto& [name, bytes] : WrittenBytesByFile()) (name == workKey ? toFile : toOthers) += bytes;
        inPlace.push_back(static_cast<double>(toFile));
        elsewhere.push_back(static_cast<double>(toOthers));
        if (result != qv::MP3ERR_None) ++failures;
        const std::string saved = ReadAll(work);
        fileSize = static_cast<int64_t>(saved.size());
        if (AudioRegionKept(saved, audio)) ++audioKept;
    }
    RemoveFileCounters();
    ::DeleteFileW(work.c_str());
    Report("save.runs", std::to_string(runs));
    Report("save.failures", std::to_string(failures));
    Report("save.file_bytes", std::to_string(fileSize));
    Report("save.audio_bytes", std::to_string(audio.size()));
    Report("save.audio_kept_runs", std::to_string(audioKept));
    Report("save.median_ms", Median(times), 3);
    Report("save.median_bytes_in_place", Median(inPlace), 0);
    Report("save.median_bytes_to_new_copy", Median(elsewhere), 0);
    return failures == 0 && audioKept == runs ? 0 : 1;
}

// A peer (this process) asking the running program for a song's lyric, as a
// music player does: the request by WM_COPYDATA, the reply to our window.
class TPeerAsker {
public:
    TPeerAsker() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QvBenchPeer";
        ::RegisterClassW(&wc);
        FWindow = ::CreateWindowExW(0, wc.lpszClassName, L"bench peer", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                    nullptr, wc.hInstance, nullptr);
        ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TPeerAsker() { ::DestroyWindow(FWindow); }
    TPeerAsker(const TPeerAsker&) = delete;
    TPeerAsker& operator=(const TPeerAsker&) = delete;

    // The milliseconds from the send until the reply came (-1: none within
    // two minutes); Reply is its text.
    double Ask(HWND program, const std::wstring& path, std::wstring& reply) {
        const int before = FReplies;
        COPYDATASTRUCT copy{static_cast<ULONG_PTR>(qv::cdrUnicode) << 16,
                            static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)), const_cast<wchar_t*>(path.c_str())};
        Stopwatch clock;
        DWORD_PTR accepted = 0;
        if (!::SendMessageTimeoutW(program, WM_COPYDATA, reinterpret_cast<WPARAM>(FWindow),
                                   reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 120000, &accepted) ||
            accepted != 1)
            return -1;
        while (FReplies == before) {
            if (clock.ElapsedMs() > 120000) return -1;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        }
        reply = FReply;
        return clock.ElapsedMs();
    }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<TPeerAsker*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg != WM_COPYDATA || !self) return ::DefWindowProcW(hwnd, msg, w, l);
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        self->FReply.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
        ++self->FReplies;
        return 1;
    }

    HWND FWindow = nullptr;
    int FReplies = 0;
    std::wstring FReply;
};

// The visible main window of a process, waited for up to a minute.
HWND ProgramWindow(HANDLE process, DWORD processId) {
    struct Search {
        DWORD Id;
        HWND Found;
    } search{processId, nullptr};
    for (Stopwatch clock; clock.ElapsedMs() < 60000 && ::WaitForSingleObject(process, 50) == WAIT_TIMEOUT;) {
        ::EnumWindows(
            [](HWND hwnd, LPARAM l) -> BOOL {
                auto* s = reinterpret_cast<Search*>(l);
                DWORD owner = 0;
                wchar_t title[32] = {};
                ::GetWindowThreadProcessId(hwnd, &owner);
                ::GetWindowTextW(hwnd, title, 32);
                if (owner != s->Id || !::IsWindowVisible(hwnd) || std::wstring(title) != L"Quenvarel2") return TRUE;
                s->Found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.Found) return search.Found;
    }
    return nullptr;
}

// FOLDER\SONG made LENGTH characters long (at most) by steps that lead back
// where they start: "\." or "\~\.." again and again before the song's name.
std::wstring SteppedPath(const std::wstring& folder, const std::wstring& step, const std::wstring& song,
                         size_t length) {
    std::wstring path = folder;
    while (path.size() + step.size() + 1 + song.size() <= length) path += step;
    return path + L"\\" + song;
}

// SONG at the end of a chain of one-letter folders below DEEP, as
// run_bench.sh makes them: "case\N\a\...\a\SONG" (N folders) asked for
// as "A\...\A\SONG", and "link\N\a\...\a\l\SONG" whose last folder l
// links to the song's own folder.
std::wstring ChainPath(const std::wstring& deep, const std::wstring& form, int names, const std::wstring& song) {
    std::wstring path = deep + L"\\" + form + L"\\" + std::to_wstring(names);
    const bool link = form == L"link";
    for (int i = 0; i < names; ++i) path += link && i == names - 1 ? L"\\l" : link ? L"\\a" : L"\\A";
    return path + L"\\" + song;
}

// A peer's requests for FOLDER\SONG (a song whose lyric the service knows,
// among the folder's others) to the program EXE, started here beside its
// settings: ROUNDS rounds of the plain path and of paths of 1,000 to 32,000
// characters of "\." steps and of "\~\.." steps, and of chains of each
// count of names (ChainPath), after one plain request not counted. The time
// from the send until the reply came, which must hold the lyric.
int BenchPeer(const std::wstring& exe, const std::wstring& folder, const std::wstring& song, int rounds,
              const std::wstring& deep, const std::vector<int>& chainNames) {
    std::wstring command = L"\"" + exe + L"\"";
    const std::wstring programFolder = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, programFolder.c_str(),
                          &startup, &started)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    qv::UniqueKernelHandle process(started.hProcess);
    ::CloseHandle(started.hThread);
    const HWND program = ProgramWindow(process.get(), started.dwProcessId);
    if (!program) {
        std::fprintf(stderr, "the program's window did not appear\n");
        ::TerminateProcess(process.get(), 1);
        return 1;
    }
    TPeerAsker peer;
    const std::wstring plain = folder + L"\\" + song;
    int failures = 0;
    const auto ask = [&](const std::wstring& path) {
        std::wstring reply;
        const double ms = peer.Ask(program, path, reply);
        if (ms < 0 || reply.find(L"peer benchmark line") == std::wstring::npos) ++failures;
        return ms;
    };
    ask(plain);  // the first search starts the lyrics client: not counted
    failures = 0;
    const std::pair<const char*, std::wstring> forms[] = {{"dot", L"\\."}, {"tilde", L"\\~\\.."}};
    const size_t lengths[] = {1000, 8000, 16000, 32000};
    const wchar_t* chains[] = {L"case", L"link"};
    std::vector<double> plainMs;
    std::vector<std::vector<double>> steppedMs(std::size(forms) * std::size(lengths));
    std::vector<std::vector<double>> chainMs(std::size(chains) * chainNames.size());
    for (int round = 0; round < rounds; ++round) {
        plainMs.push_back(ask(plain));
        for (size_t f = 0; f < std::size(forms); ++f)
            for (size_t l = 0; l < std::size(lengths); ++l)
                steppedMs[f * std::size(lengths) + l].push_back(
                    ask(SteppedPath(folder, forms[f].second, song, lengths[l])));
        for (size_t c = 0; c < std::size(chains); ++c)
            for (size_t n = 0; n < chainNames.size(); ++n)
                chainMs[c * chainNames.size() + n].push_back(ask(ChainPath(deep, chains[c], chainNames[n], song)));
    }
    ::PostMessageW(program, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) ::TerminateProcess(process.get(), 1);

    Report("peer.rounds", std::to_string(rounds));
    Report("peer.failures", std::to_string(failures));
    Report("peer.plain.chars", std::to_string(plain.size()));
    Report("peer.plain.ms", JoinMs(plainMs, 1));
    Report("peer.plain.median_ms", Median(plainMs), 1);
    for (size_t f = 0; f < std::size(forms); ++f) {
        for (size_t l = 0; l < std::size(lengths); ++l) {
            const std::string key = std::string("peer.") + forms[f].first + "." + std::to_string(lengths[l]);
            const std::vector<double>& times = steppedMs[f * std::size(lengths) + l];
            Report(key + ".chars", std::to_string(SteppedPath(folder, forms[f].second, song, lengths[l]).size()));
            Report(key + ".ms", JoinMs(times, 1));
            Report(key + ".median_ms", Median(times), 1);
        }
    }
    std::string names;
    for (const int count : chainNames) names += (names.empty() ? "" : ",") + std::to_string(count);
    Report("peer.chain_names", names);
    for (size_t c = 0; c < std::size(chains); ++c) {
        for (size_t n = 0; n < chainNames.size(); ++n) {
            const std::string key =
                std::string("peer.") + (c == 0 ? "case." : "link.") + std::to_string(chainNames[n]);
            const std::vector<double>& times = chainMs[c * chainNames.size() + n];
            Report(key + ".chars", std::to_string(ChainPath(deep, chains[c], chainNames[n], song).size()));
            Report(key + ".ms", JoinMs(times, 1));
            Report(key + ".median_ms", Median(times), 1);
        }
    }
    return failures == 0 ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qv_bench open FORMAT FOLDER PASSES | md5 SECONDS | request HOST COUNT |"
                 " batch HOST FOLDER SAVEFOLDER PASSES | filltree FOLDER | bigtree FOLDER ROUNDS | lyric LINES DECODE_MB WORKFILE |"
                 " save FILE WORKFILE RUNS AUDIO | peer EXE FOLDER SONG ROUNDS [DEEP NAMES...]\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];
    try {
        if (command == L"open" && argc == 5) return BenchOpen(argv[2], argv[3], _wtoi(argv[4]));
        if (command == L"md5" && argc == 3) return BenchMd5(_wtof(argv[2]));
        if (command == L"request" && argc == 4) return BenchRequest(argv[2], _wtoi(argv[3]));
        if (command == L"save" && argc == 6) return BenchSave(argv[2], argv[3], _wtoi(argv[4]), argv[5]);
        if (command == L"batch" && argc == 6) return BenchBatch(argv[2], argv[3], argv[4], _wtoi(argv[5]));
        if (command == L"filltree" && argc == 3) return BenchFillTree(argv[2]);
        if (command == L"bigtree" && argc == 4) return BenchBigTree(argv[2], _wtoi(argv[3]));
        if (command == L"lyric" && argc == 5) return BenchLyric(_wtoi(argv[2]), _wtof(argv[3]), argv[4]);
        if (command == L"peer" && (argc == 6 || argc >= 8)) {
            std::vector<int> chainNames;
            for (int i = 7; i < argc; ++i) chainNames.push_back(_wtoi(argv[i]));
            return BenchPeer(argv[2], argv[3], argv[4], _wtoi(argv[5]), argc >= 8 ? argv[6] : L"", chainNames);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv_bench: %s\n", e.what());
        return 1;
    }
    return Usage();
}

