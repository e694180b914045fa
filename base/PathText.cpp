#include "base/PathText.h"

#include <vector>

#include "base/TextConv.h"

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
    // Split into drive, folders and the last part.
    const std::vector<std::wstring> parts = Split(path, L'\\');
    if (parts.size() < 3) return path;
    const std::wstring drive = parts.front();
    const std::wstring last = parts.back();
    // Drop folders from the front until it fits.
    for (size_t first = 1; first + 1 < parts.size(); ++first) {
        std::wstring candidate = drive + L"\\...";
        for (size_t i = first + 1; i + 1 < parts.size(); ++i) candidate += L"\\" + parts[i];
        candidate += L"\\" + last;
        if (TextWidth(dc, candidate) <= maxWidth) return candidate;
    }
    const std::wstring shortest = drive + L"\\...\\" + last;
    if (TextWidth(dc, shortest) <= maxWidth) return shortest;
    return L"...\\" + last;
}

} // namespace qv
