// The key=value lines of one section of a settings (INI) file, looked up by
// name as the system's profile reader does. The program reads its settings
// file itself, through the same path form as every other file (the
// system's profile calls do not take a "\\?\" path, so a program kept in a
// folder such as "Tools v2." could not read its settings through them).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class TIniSection {
public:
    // The lines of `section` in `text`: names without regard to case, blanks
    // around names and values dropped, the first of a repeated key wins. A
    // value inside one pair of quotes (both " or both ') loses them, as the
    // system's profile reader takes them off.
    TIniSection(const std::wstring& text, const std::wstring& section);

    bool Find(const std::wstring& key, std::wstring& value) const;
    // The key's value; empty when it is missing.
    std::wstring String(const std::wstring& key) const;

private:
    std::vector<std::pair<std::wstring, std::wstring>> FEntries;
};

// A value as a settings line holds it so that both readers give it back: in
// double quotes when it begins or ends with a blank (which the readers drop)
// or itself stands inside a pair of quotes; else as it is.
std::wstring IniValue(const std::wstring& value);

// A settings file is a few hundred bytes; what lies past this is not read.
constexpr int64_t MaxSettingsFileBytes = 1 << 20;

// The first bytes of a settings file (at most MaxSettingsFileBytes); empty
// when it cannot be read.
std::string ReadSettingsBytes(const std::wstring& fileName);

} // namespace qv
