// Benchmarks of the tag library, the audio checksum and the lyrics requests.
// Each command prints "key=value" lines; bench/run_bench.sh runs the
// commands beside the reference tools and prints the ratios.
//
//   qv_bench open FORMAT FOLDER PASSES     open every .FORMAT file as the main
//                                          window does, with the checksum
//   qv_bench md5 SECONDS                   TQVD_md5 on 163,840-byte blocks
//   qv_bench request HOST COUNT            title searches against a service
//   qv_bench save FILE WORKFILE RUNS       a SYLT frame saved into an MP3 copy
//   qv_bench batch HOST FOLDER SAVEFOLDER PASSES
//                                          the folder search over FOLDER, saving
//   qv_bench filltree FOLDER               the file tree of FOLDER with subfolders
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <commctrl.h>

#include "app/FolderBatch.h"
#include "app/FolderPage.h"
#include "app/LrcWriter.h"
#include "app/LyricsSel.h"
#include "app/OpenedFile.h"
#include "base/Streams.h"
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

int BenchOpen(const std::wstring& format, const std::wstring& folder, int passes) {
    if (!KnownFormat(format)) {
        std::fprintf(stderr, "unknown format\n");
        return 2;
    }
    const std::vector<std::wstring> files = ListFiles(folder, L"." + format);
    if (files.empty()) {
        std::fprintf(stderr, "no files\n");
        return 2;
    }
    Opener opener;
    const qv::TOpenedAudio first = opener.Open(files.front());
    Report("open.format", Narrow(format));
    Report("open.files", std::to_string(files.size()));
    Report("open.valid", first.Valid ? "1" : "0");
    Report("open.offset", std::to_string(first.AudioDataOffset));
    Report("open.checksum", first.Checksum);
    Report("open.artist", Narrow(first.Artist));
    Report("open.stored_lyrics_chars", std::to_string(StoredLyricChars(first)));

    // Memory after the first hundred files and after every file of every
    // pass: the two peaks should match when nothing piles up per file. The
    // timing tables are filled in with zeros first, so that their own
    // growth does not count.
    const size_t openings = files.size() * static_cast<size_t>(passes);
    std::vector<double> perFile(openings);
    std::vector<double> perPass;
    size_t done = 0;
    MemoryCounters afterHundred;
    size_t invalid = 0;
    for (int pass = 0; pass < passes; ++pass) {
        Stopwatch passClock;
        for (size_t i = 0; i < files.size(); ++i) {
            Stopwatch clock;
            const qv::TOpenedAudio opened = opener.Open(files[i]);
            perFile[done] = clock.ElapsedMs();
            ++done;
            if (!opened.Valid || opened.Checksum != first.Checksum) ++invalid;
            if (pass == 0 && i + 1 == std::min<size_t>(100, files.size())) afterHundred = ReadMemoryCounters();
        }
        perPass.push_back(passClock.ElapsedMs() / static_cast<double>(files.size()));
    }
    const MemoryCounters atEnd = ReadMemoryCounters();
    Report("open.passes", std::to_string(passes));
    Report("open.mismatches", std::to_string(invalid));
    Report("open.median_ms", Median(perFile), 4);
    Report("open.p90_ms", Percentile(perFile, 90), 4);
    Report("open.mean_pass_ms", Median(perPass), 4);
    Report("open.file_opens", "1");  // every opener opens its file once
    Report("open.bare_open_ms", BareOpenMs(files), 4);
    Report("open.peak_ws_after_100_kb", std::to_string(afterHundred.PeakWorkingSetKb));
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

// The file tree of a folder with its subfolders: the listing, then the
// nodes put into a real tree view (a hidden window), three times over.
int BenchFillTree(const std::wstring& folder) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    HWND tree = ::CreateWindowExW(0, WC_TREEVIEWW, L"", WS_POPUP | TVS_HASBUTTONS | TVS_HASLINES, 0, 0, 400, 324,
                                  nullptr, nullptr, nullptr, nullptr);
    if (!tree) return 1;
    HIMAGELIST images = qv::CreateNodeImageList(12);
    TreeView_SetImageList(tree, images, TVSIL_NORMAL);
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
    ::DestroyWindow(tree);
    ImageList_Destroy(images);
    Report("filltree.files", std::to_string(files));
    Report("filltree.list_median_ms", Median(listMs), 1);
    Report("filltree.show_median_ms", Median(showMs), 1);
    Report("filltree.working_set_before_kb", std::to_string(before.WorkingSetKb));
    Report("filltree.working_set_after_run_kb", workingSets);
    return 0;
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

int BenchSave(const std::wstring& source, const std::wstring& work, int runs) {
    const std::wstring lyric = BenchLyric();
    std::vector<double> times, written;
    int failures = 0;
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
        const int64_t before = BytesWrittenSoFar();
        Stopwatch clock;
        const qv::TMP3Error result = tag.WriteToFile(work);
        times.push_back(clock.ElapsedMs());
        const int64_t after = BytesWrittenSoFar();
        written.push_back(before >= 0 && after >= 0 ? static_cast<double>(after - before) : -1);
        if (result != qv::MP3ERR_None) ++failures;
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (::GetFileAttributesExW(work.c_str(), GetFileExInfoStandard, &data))
            fileSize = (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    ::DeleteFileW(work.c_str());
    Report("save.runs", std::to_string(runs));
    Report("save.failures", std::to_string(failures));
    Report("save.file_bytes", std::to_string(fileSize));
    Report("save.median_ms", Median(times), 3);
    Report("save.median_bytes_written", Median(written), 0);
    return failures == 0 ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qv_bench open FORMAT FOLDER PASSES | md5 SECONDS | request HOST COUNT |"
                 " batch HOST FOLDER SAVEFOLDER PASSES | filltree FOLDER |"
                 " save FILE WORKFILE RUNS\n");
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
        if (command == L"save" && argc == 5) return BenchSave(argv[2], argv[3], _wtoi(argv[4]));
        if (command == L"batch" && argc == 6) return BenchBatch(argv[2], argv[3], argv[4], _wtoi(argv[5]));
        if (command == L"filltree" && argc == 3) return BenchFillTree(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv_bench: %s\n", e.what());
        return 1;
    }
    return Usage();
}

