#include "base/PathText.h"

#include <vector>

namespace qv {

namespace {
int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}
} // namespace

std::wstring MinimizeName(const std::wstring& path, HDC dc, int maxWidth) {
    if (TextWidth(dc, path) <= maxWidth) return path;
    // The separators part the drive, the folders and the last part.
    std::vector<size_t> separators;
    for (size_t at = 0; at < path.size(); ++at)
        if (path[at] == L'\\') separators.push_back(at);
    if (separators.size() < 2) return path;
    const std::wstring drive = path.substr(0, separators.front());
    // The path with its first `dropped` folders replaced by "...".
    const auto without = [&](size_t dropped) { return drive + L"\\..." + path.substr(separators[dropped]); };
    // Dropping every folder leaves "C:\...\Song.mp3".
    size_t fewest = 1, most = separators.size() - 1;
    if (TextWidth(dc, without(most)) > maxWidth) return L"..." + path.substr(separators.back());
    // Each folder more that is dropped leaves the text narrower, never wider:
    // the fewest that make it fit are found by halving, so a path of
    // thousands of folders is measured a few dozen times, not once per
    // folder.
    while (fewest < most) {
        const size_t middle = fewest + (most - fewest) / 2;
        if (TextWidth(dc, without(middle)) <= maxWidth)
            most = middle;
        else
            fewest = middle + 1;
    }
    return without(fewest);
}

} // namespace qv
