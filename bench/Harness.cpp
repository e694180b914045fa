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
    static const double frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return frequency;
}

// A small file of /proc, read whole ("" when it cannot be read). Under Wine
// the wine server opens the files, so /proc/self would be the server: the
// process is found by its number.
std::string ReadProcFile(const std::wstring& path) {
    qv::UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    if (!file) return std::string();
    char text[4096];
    DWORD got = 0;
    const BOOL ok = ::ReadFile(file.get(), text, sizeof(text), &got, nullptr);
    return ok ? std::string(text, got) : std::string();
}

// The Linux process of this program under Wine: the one whose name is this
// program's file name (the run script runs one benchmark at a time). Empty
// when there is none or more than one.
std::wstring OwnProcFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, n);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::string comm = qv::WideToUtf8(name).substr(0, 15) + "\n";  // the kernel keeps 15 characters
    std::wstring found;
    WIN32_FIND_DATAW entry;
    qv::UniqueFindHandle search(::FindFirstFileW(L"Z:\\proc\\*", &entry));
    if (!search) return found;
    int matches = 0;
    do {
        const std::wstring pid = entry.cFileName;
        if (pid.empty() || pid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        const std::wstring folder = L"Z:\\proc\\" + pid;
        if (ReadProcFile(folder + L"\\comm") == comm) {
            found = folder;
            ++matches;
        }
    } while (::FindNextFileW(search.get(), &entry));
    return matches == 1 ? found : std::wstring();
}

// The "wchar" count (bytes given to write calls) of this program's Linux process.
int64_t ProcIoWrittenBytes() {
    static const std::wstring folder = OwnProcFolder();
    if (folder.empty()) return -1;
    const std::string text = ReadProcFile(folder + L"\\io");
    const size_t at = text.find("wchar:");
    if (at == std::string::npos) return -1;
    return _strtoi64(text.c_str() + at + 6, nullptr, 10);
}

} // namespace

void Stopwatch::Restart() { FStart = Counter(); }

double Stopwatch::ElapsedMs() const {
    return static_cast<double>(Counter() - FStart) * 1000.0 / CounterFrequency();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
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
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) {
        result.PeakWorkingSetKb = counters.PeakWorkingSetSize / 1024;
        result.WorkingSetKb = counters.WorkingSetSize / 1024;
    }
    return result;
}

int64_t BytesWrittenSoFar() {
    const int64_t fromProc = ProcIoWrittenBytes();
    if (fromProc >= 0) return fromProc;
    IO_COUNTERS counters{};
    if (::GetProcessIoCounters(::GetCurrentProcess(), &counters) && counters.WriteTransferCount > 0)
        return static_cast<int64_t>(counters.WriteTransferCount);
    return -1;
}

void Report(const std::string& key, const std::string& value) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

void Report(const std::string& key, double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    Report(key, std::string(text));
}

std::wstring Widen(const std::string& text) { return qv::Utf8ToWide(text); }
std::string Narrow(const std::wstring& text) { return qv::WideToUtf8(text); }

std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& suffix) {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    const std::wstring wanted = qv::LowerCase(suffix);
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring name = qv::LowerCase(found.cFileName);
        if (name.size() >= wanted.size() && name.compare(name.size() - wanted.size(), wanted.size(), wanted) == 0)
            files.push_back(folder + L"\\" + found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace qvbench
