/*
 * Provides the benchmark's measurement tools: millisecond timing from the performance counter,
 * sorted-sample statistics with linear interpolation, the process working set through psapi, and
 * "key=value" lines on stdout. Wide and UTF-8 text conversion delegates to the qv helpers. Folder
 * listing walks FindFirstFileW/FindNextFileW and returns full, sorted paths.
 */
#include "bench/Harness.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Handles.h"
#include "base/TextConv.h"

namespace qvbench {

namespace {

int64_t Counter() {
    LARGE_INTEGER value;
    ::QueryPerformanceCounter(&value);
    return value.QuadPart;
}

double CounterFrequency() {
    // The frequency is fixed while the system runs, so it is read once on first use and cached.
    static const double frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return frequency;
}

} // namespace

void Stopwatch::Restart() { FStart = Counter(); }

double Stopwatch::ElapsedMs() const {
    // Ticks are scaled to milliseconds, e.g. 25,000 ticks at a frequency of 10,000,000 give 2.5
    // ms.
    return static_cast<double>(Counter() - FStart) * 1000.0 / CounterFrequency();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Linear interpolation between closest ranks, e.g. {10,20,30,40} at p=50 gives rank 1.5, so 20
    // + 10 × 0.5 = 25; at p=100 the rank is 3 and high is clamped to 3, giving 40.
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(rank));
    const size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 50); }

MemoryCounters ReadMemoryCounters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    MemoryCounters result;
    // If the query fails, both fields stay 0.
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) {
        result.PeakWorkingSetKb = counters.PeakWorkingSetSize / 1024;
        result.WorkingSetKb = counters.WorkingSetSize / 1024;
    }
    return result;
}

void Report(const std::string& key, const std::string& value) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    // Flushed at once so a process reading the pipe sees each line as it is produced.
    std::fflush(stdout);
}

void Report(const std::string& key, double value, int decimals) {
    char text[64];
    // For example, 2.5 with the default 3 decimals prints "2.500".
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    Report(key, std::string(text));
}

std::wstring Widen(const std::string& text) { return qv::Utf8ToWide(text); }
std::string Narrow(const std::wstring& text) { return qv::WideToUtf8(text); }

namespace {
// The names in a folder that are folders (wantFolders) or files ending in
// suffix (case-insensitive), as full paths, sorted.
std::vector<std::wstring> ListEntries(const std::wstring& folder, bool wantFolders, const std::wstring& suffix) {
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW found;
    qv::UniqueFindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    // A missing or unreadable folder gives an empty list.
    if (!search) return entries;
    const std::wstring wanted = qv::LowerCase(suffix);
    do {
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder != wantFolders) continue;
        const std::wstring name = qv::LowerCase(found.cFileName);
        // An empty suffix matches every file, because comparing zero characters always succeeds.
        if (isFolder ? (name == L"." || name == L"..")
                     : !(name.size() >= wanted.size() &&
                         name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0))
            continue;
        // The name keeps its original case; only the comparison is lowercased.
        entries.push_back(folder + L"\\" + found.cFileName);
    } while (::FindNextFileW(search.get(), &found));
    std::sort(entries.begin(), entries.end());
    return entries;
}
} // namespace

std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& suffix) {
    return ListEntries(folder, false, suffix);
}

std::vector<std::wstring> ListFolders(const std::wstring& folder) { return ListEntries(folder, true, L""); }

} // namespace qvbench
