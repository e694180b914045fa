#include "bench/Harness.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The "wchar" line of /proc/self/io (seen from Wine as drive Z:).
int64_t ProcIoWrittenBytes() {
    HANDLE file = ::CreateFileW(L"Z:\\proc\\self\\io", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    char text[1024];
    DWORD got = 0;
    const BOOL ok = ::ReadFile(file, text, sizeof(text) - 1, &got, nullptr);
    ::CloseHandle(file);
    if (!ok) return -1;
    text[got] = 0;
    const char* line = std::strstr(text, "wchar:");
    if (!line) return -1;
    return _strtoi64(line + 6, nullptr, 10);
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
