// The ISO 639-2 language codes a tag's language fields use, bibliographic and
// terminology forms both present, in alphabetical order, with the English
// name of each beside it.
#pragma once

#include <array>
#include <cstddef>

namespace qv {

constexpr size_t LanguageCount = 506;
extern const std::array<const char*, LanguageCount> LanguageCodes;
extern const std::array<const wchar_t*, LanguageCount> LanguageNames;

} // namespace qv
