// Benchmarks of the tag library, the audio checksum and the lyrics requests.
// Each command prints "key=value" lines; bench/run_bench.sh runs the
// commands beside the reference tools and prints the ratios.
//
//   qv_bench open FORMAT FOLDER PASSES     open every .FORMAT file as the main
//                                          window does, with the checksum
//   qv_bench md5 SECONDS                   TQVD_md5 on 163,840-byte blocks
//   qv_bench request HOST COUNT            title searches against a service
//   qv_bench save FILE WORKFILE RUNS       a SYLT frame saved into an MP3 copy
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/CachedFileStream.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "bench/Harness.h"
#include "lyrics_client/LyricsClient.h"
#include "lyrics_client/QVDmd5.h"
#include "tags/FLACfile.h"
#include "tags/MPEGaudio.h"
#include "tags/Morvessel.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"


using namespace qvbench;

namespace {

// What one opening of a file found: kept so the work cannot be optimised
// away, and printed once for the first file.
struct OpenedFile {
    bool Valid = false;
    int64_t Offset = 0;
    std::wstring Artist, Title;
    size_t StoredLyrics = 0;  // characters of stored synchronised lyrics
    std::string Checksum;
    // Where the time went: the format's reader, the stored lyrics, the checksum.
    double ReaderMs = 0, LyricsMs = 0, ChecksumMs = 0;
};

// The checksum from the audio-data offset, timed.
void Checksum(qv::TCachedFileStream& file, OpenedFile& opened) {
    Stopwatch clock;
    qv::MakeFileChecksum(file, opened.Checksum, opened.Offset);
    opened.ChecksumMs = clock.ElapsedMs();
}

// Every format's file is opened once; its reader, the stored lyrics and the
// checksum share that open (the stream keeps the head of the file in memory).

// MP3: the reader behind the MP3 information call, the stored SYLT frames,
// the checksum from the first frame.
OpenedFile OpenMp3(const std::wstring& fileName) {
    OpenedFile result;
    Stopwatch clock;
    qv::TCachedFileStream file(fileName);
    qv::TMPEGaudio mpeg;
    if (!mpeg.ReadFromStream(file) || !mpeg.Valid()) return result;
    result.Valid = true;
    result.Offset = mpeg.MPEGStart();
    result.ReaderMs = clock.ElapsedMs();
    clock.Restart();
    if (mpeg.ID3v2().Exists()) {
        result.Artist = mpeg.ID3v2().Artist();
        result.Title = mpeg.ID3v2().Title();
    }
    if (result.Artist.empty() && mpeg.ID3v1().Exists()) {
        result.Artist = qv::AnsiToWide(mpeg.ID3v1().Artist());
        result.Title = qv::AnsiToWide(mpeg.ID3v1().Title());
    }

    qv::TID3v2Tag tag;
    if (tag.ReadFromStream(file) == qv::MP3ERR_None) {
        for (qv::TID3v2Frame* frame : tag.GetAllLyricFrames()) {
            std::string language;
            std::wstring description;
            if (frame->FrameIDString() != "SYLT" || !frame->GetCommentsLangNDesc(language, description))
                continue;
            result.StoredLyrics += tag.GetSyncLyrics(language, description).size();
        }
    }
    result.LyricsMs = clock.ElapsedMs();
    Checksum(file, result);
    return result;
}

OpenedFile OpenWma(const std::wstring& fileName) {
    OpenedFile result;
    Stopwatch clock;
    qv::TCachedFileStream file(fileName);
    qv::TWMAProperty info;
    if (!qv::ReadWmaFile(file, info) || !info.Valid) return result;
    result.Valid = true;
    result.Offset = qv::WmaAudioDataOffset(info);
    result.Artist = info.Tag.Author;
    result.Title = info.Tag.Title;
    result.ReaderMs = clock.ElapsedMs();
    clock.Restart();
    if (info.Tag.NumSyncLyrics > 0) {
        std::wstring description, text;
        if (qv::ReadSyncLyrics(file, 0, description, text)) result.StoredLyrics = text.size();
    }
    result.LyricsMs = clock.ElapsedMs();
    Checksum(file, result);
    return result;
}

OpenedFile OpenOgg(const std::wstring& fileName) {
    OpenedFile result;
    Stopwatch clock;
    qv::TCachedFileStream file(fileName);
    qv::TOggVorbis ogg;
    if (!ogg.ReadFromStream(file) || !ogg.Valid()) return result;
    result.Valid = true;
    result.Offset = ogg.HashStart();
    result.Artist = ogg.Artist;
    result.Title = ogg.Title;
    result.ReaderMs = clock.ElapsedMs();
    Checksum(file, result);
    return result;
}

OpenedFile OpenFlac(const std::wstring& fileName) {
    OpenedFile result;
    Stopwatch clock;
    qv::TCachedFileStream file(fileName);
    qv::TFLACfile flac;
    if (!flac.ReadFromStream(file, fileName) || !flac.Valid()) return result;
    result.Valid = true;
    result.Artist = flac.Artist;
    result.Title = flac.Title;
    result.ReaderMs = clock.ElapsedMs();
    Checksum(file, result);
    return result;
}

using Opener = OpenedFile (*)(const std::wstring&);

struct Format {
    const wchar_t* Name;
    Opener Open;
};
constexpr Format Formats[] = {
    {L"mp3", OpenMp3},
    {L"wma", OpenWma},
    {L"ogg", OpenOgg},
    {L"flac", OpenFlac},
};

const Format* FormatNamed(const std::wstring& name) {
    for (const Format& format : Formats)
        if (name == format.Name) return &format;
    return nullptr;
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
    const Format* chosen = FormatNamed(format);
    if (!chosen) {
        std::fprintf(stderr, "unknown format\n");
        return 2;
    }
    const std::vector<std::wstring> files = ListFiles(folder, L"." + format);
    if (files.empty()) {
        std::fprintf(stderr, "no files\n");
        return 2;
    }
    const Opener open = chosen->Open;
    const OpenedFile first = open(files.front());
    Report("open.format", Narrow(format));
    Report("open.files", std::to_string(files.size()));
    Report("open.valid", first.Valid ? "1" : "0");
    Report("open.offset", std::to_string(first.Offset));
    Report("open.checksum", first.Checksum);
    Report("open.artist", Narrow(first.Artist));
    Report("open.stored_lyrics_chars", std::to_string(first.StoredLyrics));

    // Memory after the first hundred files and after every file of every
    // pass: the two peaks should match when nothing piles up per file. The
    // timing tables are filled in with zeros first, so that their own
    // growth does not count.
    const size_t openings = files.size() * static_cast<size_t>(passes);
    std::vector<double> perFile(openings), reader(openings), lyrics(openings), checksum(openings);
    std::vector<double> perPass;
    size_t done = 0;
    MemoryCounters afterHundred;
    size_t invalid = 0;
    for (int pass = 0; pass < passes; ++pass) {
        Stopwatch passClock;
        for (size_t i = 0; i < files.size(); ++i) {
            Stopwatch clock;
            const OpenedFile opened = open(files[i]);
            perFile[done] = clock.ElapsedMs();
            reader[done] = opened.ReaderMs;
            lyrics[done] = opened.LyricsMs;
            checksum[done] = opened.ChecksumMs;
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
    Report("open.reader_median_ms", Median(reader), 4);
    Report("open.lyrics_median_ms", Median(lyrics), 4);
    Report("open.checksum_median_ms", Median(checksum), 4);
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv_bench: %s\n", e.what());
        return 1;
    }
    return Usage();
}

