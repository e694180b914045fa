// The automatic choice among the candidates of a title search: a candidate is
// taken when enough of its lyric lines carry a usable time tag. The order of
// the tries comes from a random source that tests can fix. No windows here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

// A display line "[mm:ss.xx] text" with a time above zero and some text
// after the tag.
bool IsValidTimedLine(const std::wstring& Line);

// Display lines of one candidate: three header lines (search key, album, a
// blank), then its lyric lines. Taken when it has at least five lyric lines
// and more than 67 % of them pass IsValidTimedLine.
bool IsWellTimedCandidate(const std::vector<std::wstring>& DisplayLines);

// A number from 0 to n - 1 (n >= 1).
using TRandomSource = std::function<int(int n)>;
// Replaces the random source; an empty one restores the program's own,
// seeded from the clock. Returns the one installed before.
TRandomSource SetRandomSource(TRandomSource source);

// The indexes 0 .. n - 1, each once, in an order drawn from the random source.
std::vector<int> RandomTryOrder(int n);

} // namespace qv
