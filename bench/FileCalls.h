// Counts what the program asks of the file system: every file open and the
// bytes written through each opened file. The whole program is linked into
// the benchmark's .exe, so its calls of CreateFileW, WriteFile and
// CloseHandle go through the .exe's import table; Install routes those
// entries through counters. Measured, never assumed: a reader that opened a
// file twice, or a save that rewrote the audio, shows here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qvbench {

// Routes the imports through the counters; false when an entry was not
// found (nothing is then routed). RemoveFileCounters puts the imports back,
// so timed runs pay nothing for the counting.
bool InstallFileCounters();
void RemoveFileCounters();

// CreateFileW calls so far (any path, any access).
uint64_t FileOpenCount();

// Bytes written so far per file, by the path the file was opened with
// (upper-cased); ResetWrittenBytes clears the table.
std::map<std::wstring, uint64_t> WrittenBytesByFile();
void ResetWrittenBytes();

} // namespace qvbench
