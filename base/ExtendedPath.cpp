#include "base/ExtendedPath.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace qv {

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

namespace {

const std::wstring ExtendedPrefix = L"\\\\?\\";

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool HasDrive(const std::wstring& path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':'; }

bool IsUnc(const std::wstring& path) { return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]); }

std::wstring CurrentFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
        if (n == 0) return {};
        if (n < folder.size()) {
            folder.resize(n);
            return folder;
        }
        folder.resize(n);
    }
}

// Splits the text after a root into its segments, resolving "." and ".."
// (never above the root) and dropping empty ones.
void AppendSegments(const std::wstring& text, std::vector<std::wstring>& segments) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = at;
        while (end < text.size() && !IsPathSeparator(text[end])) ++end;
        const std::wstring segment = text.substr(at, end - at);
        if (segment == L"..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != L".") {
            segments.push_back(segment);
        }
        at = end + 1;
    }
}

// A full path split into its root ("C:" or "UNC\server\share", already
// behind the prefix) and the text after it; false for anything else.
bool SplitRoot(const std::wstring& full, std::wstring& root, std::wstring& rest) {
    if (HasDrive(full) && (full.size() == 2 || IsPathSeparator(full[2]))) {
        root = full.substr(0, 2);
        rest = full.substr(2);
        return true;
    }
    if (IsUnc(full)) {
        std::vector<std::wstring> parts;
        size_t at = 2;
        // Server and share: the first two segments after the "\\".
        while (parts.size() < 2 && at < full.size()) {
            size_t end = at;
            while (end < full.size() && !IsPathSeparator(full[end])) ++end;
            if (end > at) parts.push_back(full.substr(at, end - at));
            at = end + 1;
        }
        if (parts.size() < 2) return false;
        root = L"UNC\\" + parts[0] + L"\\" + parts[1];
        rest = at < full.size() ? full.substr(at - 1) : std::wstring();
        return true;
    }
    return false;
}

// The full path a name means in folder: the name itself when it is full, or
// the name joined to the folder (to the folder's drive for "\name", and for
// "C:name" to the folder when it is on that drive, else to that drive's root).
std::wstring MakeFull(const std::wstring& folder, const std::wstring& path) {
    if (IsUnc(path)) return path;
    if (HasDrive(path)) {
        if (path.size() > 2 && IsPathSeparator(path[2])) return path;
        // Drive letters are ASCII: the 0x20 bit is their case.
        const bool sameDrive = HasDrive(folder) && (folder[0] | 0x20) == (path[0] | 0x20);
        return (sameDrive ? folder : path.substr(0, 2)) + L"\\" + path.substr(2);
    }
    if (!path.empty() && IsPathSeparator(path[0])) {
        std::wstring root, rest;
        if (!SplitRoot(folder, root, rest)) return path;
        return (root.rfind(L"UNC\\", 0) == 0 ? L"\\" + root.substr(3) : root) + path;
    }
    return folder + L"\\" + path;
}

} // namespace

bool IsTakenAsItStands(const std::wstring& path) {
    return path.size() >= 4 && IsPathSeparator(path[0]) && (path[1] == L'\\' || path[1] == L'?') &&
           (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

std::wstring ExtendedPathFrom(const std::wstring& folder, const std::wstring& path) {
    if (path.empty()) return path;
    if (IsTakenAsItStands(path)) return path;
    std::wstring root, rest;
    if (!SplitRoot(MakeFull(folder, path), root, rest)) return path;
    std::vector<std::wstring> segments;
    AppendSegments(rest, segments);
    std::wstring out = ExtendedPrefix + root;
    if (segments.empty()) return out + L"\\";
    for (const std::wstring& segment : segments) out += L"\\" + segment;
    // A folder named with its trailing separator keeps it ("C:\Music\").
    if (IsPathSeparator(path.back())) out += L"\\";
    return out;
}

std::wstring ExtendedPath(const std::wstring& path) {
    // Only a relative path needs the current folder.
    const bool full = IsUnc(path) || (HasDrive(path) && path.size() > 2 && IsPathSeparator(path[2]));
    return ExtendedPathFrom(full ? std::wstring() : CurrentFolder(), path);
}

bool HasNameEndingInDotOrBlank(const std::wstring& path) {
    size_t start = 0;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && !IsPathSeparator(path[at])) continue;
        const std::wstring segment = path.substr(start, at - start);
        if (!segment.empty() && segment != L"." && segment != L".." &&
            (segment.back() == L'.' || segment.back() == L' '))
            return true;
        start = at + 1;
    }
    return false;
}

bool HoldsUndecodedName(const std::wstring& path) { return path.find(L'\xFFFD') != std::wstring::npos; }

bool IsSplitName(const std::wstring& name) { return name.find_first_of(L"\\/") != std::wstring::npos; }

bool HoldsForbiddenCharacter(const std::wstring& name) {
    return std::any_of(name.begin(), name.end(), [](wchar_t c) {
        return c < 0x20 || c == L'?' || c == L'*' || c == L'"' || c == L'<' || c == L'>' || c == L'|';
    });
}

bool NamesADevice(const std::wstring& path) {
    // A UNC path, or one already in the "\\?\" or "\\.\" form, is taken as it stands.
    if (IsUnc(path)) return false;
    // The last name: after the last separator, or after the drive of "C:con.lrc".
    const size_t slash = path.find_last_of(L"\\/");
    const size_t start = slash != std::wstring::npos ? slash + 1 : HasDrive(path) ? 2 : 0;
    // The rules read a device's name up to an extension or a colon ("AUX: Intro.lrc"
    // is AUX), without the blanks before it.
    std::wstring stem = path.substr(start, path.find_first_of(L".:", start) - start);
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    // Device names are ASCII: clearing the 0x20 bit of a letter is its upper case.
    for (wchar_t& c : stem)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c & ~0x20);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == device) return true;
    return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

std::wstring ShortPath(const std::wstring& path) {
    const std::wstring extended = ExtendedPath(path);
    if (extended.empty()) return {};
    const DWORD needed = ::GetShortPathNameW(extended.c_str(), nullptr, 0);
    if (needed == 0) return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = ::GetShortPathNameW(extended.c_str(), shortPath.data(), needed);
    if (length == 0 || length >= needed) return {};
    shortPath.resize(length);
    const std::wstring uncPrefix = ExtendedPrefix + L"UNC\\";
    if (shortPath.rfind(uncPrefix, 0) == 0) return L"\\\\" + shortPath.substr(uncPrefix.size());
    if (shortPath.rfind(ExtendedPrefix, 0) == 0) return shortPath.substr(ExtendedPrefix.size());
    return shortPath;
}

namespace {

// Letters upper-cased as the system compares names: one UTF-16 unit at a
// time, no surrogate folded (names differing in a letter beyond U+FFFF,
// Adlam U+1E900 and U+1E922, a case pair, are two files). So the runs
// between surrogates are upper-cased, unit for unit, and every surrogate is
// kept as it is. The text itself when the system cannot map it.
std::wstring UpperCasedAsNamesCompare(const std::wstring& text) {
    std::wstring key = text;
    const auto isSurrogate = [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; };
    for (size_t start = 0; start < text.size();) {
        if (isSurrogate(text[start])) {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < text.size() && !isSurrogate(text[end])) ++end;
        const int length = static_cast<int>(end - start);
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data() + start, length, key.data() + start,
                            length, nullptr, nullptr, 0) != length)
            return text;
        start = end;
    }
    return key;
}

} // namespace

std::wstring FileNameKey(const std::wstring& path) { return UpperCasedAsNamesCompare(ExtendedPath(path)); }

std::wstring NameKey(const std::wstring& name) { return UpperCasedAsNamesCompare(name); }

} // namespace qv
