// Timing, statistics and process counters for the benchmark program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvbench {

// Wall-clock time from QueryPerformanceCounter.
class Stopwatch {
public:
    Stopwatch() { Restart(); }
    void Restart();
    double ElapsedMs() const;

private:
    int64_t FStart = 0;
};

double Median(std::vector<double> values);
double Percentile(std::vector<double> values, double p);  // p in 0..100

// Peak and current working set of this process, in KiB.
struct MemoryCounters {
    uint64_t PeakWorkingSetKb = 0;
    uint64_t WorkingSetKb = 0;
};
MemoryCounters ReadMemoryCounters();

// One "key=value" result line on standard output.
void Report(const std::string& key, const std::string& value);
void Report(const std::string& key, double value, int decimals = 3);

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The files of a folder whose names end in `suffix` (case-insensitive), sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder, const std::wstring& suffix);
// The subfolders of a folder, as full paths, sorted.
std::vector<std::wstring> ListFolders(const std::wstring& folder);

} // namespace qvbench
