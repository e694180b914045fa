// Conversions between UTF-16, UTF-8 and 8-bit code pages. Every conversion in
// the program goes through here. UTF-8 conversions pass flags 0, so invalid
// input becomes replacement characters rather than an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

constexpr unsigned CodePageSystem = 0;  // CP_ACP: the system's ANSI code page
constexpr unsigned CodePageUtf8 = 65001;

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& text);
// The same refusing bad input: false (and an empty result) when the bytes
// are not valid UTF-8.
bool StrictUtf8ToWide(const std::string& utf8, std::wstring& text);

// 8-bit text in the given code page (0 = the system's ANSI code page).
std::wstring AnsiToWide(const std::string& bytes, unsigned codePage = CodePageSystem);
std::string WideToAnsi(const std::wstring& text, unsigned codePage = CodePageSystem);
// True when text survives a round trip through the code page unchanged.
bool IsRepresentable(const std::wstring& text, unsigned codePage = CodePageSystem);
// Cuts 8-bit text to at most maxBytes without splitting a double-byte
// character of the code page.
std::string TruncateAnsi(const std::string& bytes, size_t maxBytes, unsigned codePage = CodePageSystem);

// UTF-16 little- and big-endian byte strings.
std::wstring Utf16LEToWide(std::string_view bytes);
// The same appended to out (an odd last byte is left out).
void AppendUtf16LE(std::wstring& out, std::string_view bytes);
// Where the first UTF-16 zero character (two zero bytes at an even distance
// from `from`) begins; std::string_view::npos when there is none.
size_t FindUtf16Zero(std::string_view bytes, size_t from);
std::wstring Utf16BEToWide(std::string_view bytes);
std::string WideToUtf16LE(const std::wstring& text);
std::string WideToUtf16BE(const std::wstring& text);

std::wstring UpperCase(const std::wstring& text);
std::wstring LowerCase(const std::wstring& text);
// Upper-cases the ASCII letters a-z only (names in tags are matched this way).
std::wstring AsciiUpperCase(const std::wstring& text);
std::string AsciiUpperCase(const std::string& text);

// The pieces of text between separators (one piece for text without any).
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator);

std::wstring Trim(const std::wstring& text);
std::string Trim(const std::string& text);

} // namespace qv
