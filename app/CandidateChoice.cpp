#include "app/CandidateChoice.h"

#include <chrono>
#include <mutex>
#include <random>
#include <utility>

#include "app/LyricText.h"

namespace qv {

namespace {

// Display lines before the first lyric line, and the share of well-timed
// lyric lines a candidate needs (strictly more than this).
constexpr size_t HeaderLines = 3;
constexpr size_t MinLyricLines = 5;
constexpr double MinTimedShare = 0.67;

std::mutex SourceLock;
TRandomSource Source;

int ClockSeededIndex(int n) {
    static std::mt19937 generator(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(0, n - 1)(generator);
}

int NextIndex(int n) {
    std::lock_guard<std::mutex> lock(SourceLock);
    const int index = Source ? Source(n) : ClockSeededIndex(n);
    // A source out of range must not send the shuffle outside the list.
    return index >= 0 && index < n ? index : 0;
}

int TwoDigits(const std::wstring& text, size_t pos) {
    const wchar_t a = text[pos], b = text[pos + 1];
    if (a < L'0' || a > L'9' || b < L'0' || b > L'9') return -1;
    return (a - L'0') * 10 + (b - L'0');
}

} // namespace

bool IsValidTimedLine(const std::wstring& Line) {
    if (Line.size() < TimeTagLength) return false;
    if (Line[0] != L'[' || Line[3] != L':' || Line[6] != L'.' || Line[9] != L']') return false;
    const int mm = TwoDigits(Line, 1), ss = TwoDigits(Line, 4), xx = TwoDigits(Line, 7);
    if (mm < 0 || ss < 0 || xx < 0) return false;
    if (mm * 6000 + ss * 100 + xx <= 0) return false;
    // Blanks and control characters do not count as text.
    for (size_t i = TimeTagLength; i < Line.size(); ++i)
        if (Line[i] > L' ') return true;
    return false;
}

bool IsWellTimedCandidate(const std::vector<std::wstring>& DisplayLines) {
    if (DisplayLines.size() < HeaderLines + MinLyricLines) return false;
    size_t valid = 0;
    for (size_t i = HeaderLines; i < DisplayLines.size(); ++i)
        if (IsValidTimedLine(DisplayLines[i])) ++valid;
    return static_cast<double>(valid) / static_cast<double>(DisplayLines.size() - HeaderLines) > MinTimedShare;
}

TRandomSource SetRandomSource(TRandomSource source) {
    std::lock_guard<std::mutex> lock(SourceLock);
    return std::exchange(Source, std::move(source));
}

std::vector<int> RandomTryOrder(int n) {
    std::vector<int> order;
    if (n <= 0) return order;
    order.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order.push_back(i);
    // Fisher-Yates: every candidate is tried exactly once.
    for (int i = n - 1; i > 0; --i) std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(NextIndex(i + 1))]);
    return order;
}

} // namespace qv
