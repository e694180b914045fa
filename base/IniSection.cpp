/*
 * Reads one section of settings text into upper-cased key and unquoted value pairs kept in file
 * order, which Find searches from the front so the first of a repeated key wins; IniValue quotes a
 * value so this parser gives it back, and ReadSettingsBytes reads at most MaxSettingsFileBytes,
 * returning no bytes on any std::exception.
 */
#include "base/IniSection.h"

#include <algorithm>

#include "base/Streams.h"
#include "base/TextConv.h"

namespace qv {

namespace {

bool IsQuote(wchar_t c) { return c == L'"' || c == L'\''; }

bool InQuotes(const std::wstring& value) {
    // Needs the same quote at both ends and at least two characters: a lone quote, or 'a" with
    // unlike quotes, stays as it is.
    return value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
}

std::wstring Unquoted(const std::wstring& value) {
    return InQuotes(value) ? value.substr(1, value.size() - 2) : value;
}

} // namespace

TIniSection::TIniSection(const std::wstring& text, const std::wstring& section) {
    bool inSection = false;
    size_t pos = 0;
    // Running on while pos equals the size reads a last line with no line break; a "\r\n" ends one
    // line and leaves an empty one between, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find_first_of(L"\r\n", pos);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        if (line.front() == L'[') {
            const size_t close = line.find(L']');
            // A header with no closing bracket leaves every section; "[settings]" matches
            // "Settings", and a section named twice is read in both places.
            inSection = close != std::wstring::npos && UpperCase(line.substr(1, close - 1)) == UpperCase(section);
            continue;
        }
        const size_t eq = line.find(L'=');
        if (!inSection || eq == std::wstring::npos) continue;
        FEntries.push_back({UpperCase(Trim(line.substr(0, eq))), Unquoted(Trim(line.substr(eq + 1)))});
    }
}

bool TIniSection::Find(const std::wstring& key, std::wstring& value) const {
    const std::wstring name = UpperCase(key);
    for (const auto& entry : FEntries)
        if (entry.first == name) {
            value = entry.second;
            return true;
        }
    return false;
}

std::wstring TIniSection::String(const std::wstring& key) const {
    std::wstring value;
    Find(key, value);
    return value;
}

std::wstring IniValue(const std::wstring& value) {
    // A value of " a" is written as "\" a\"", and "\"x\"" as "\"\"x\"\"", which Unquoted takes
    // back to "\"x\"".
    return Trim(value) != value || InQuotes(value) ? L"\"" + value + L"\"" : value;
}

std::string ReadSettingsBytes(const std::wstring& fileName) {
    try {
        TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
        return in.ReadBytes(std::min(in.Size(), MaxSettingsFileBytes));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace qv
