/*
 * Implements the helpers declared in the header on top of the system message table and the C
 * library.
 */
#include "net/TarnwickZylLibrary.h"

#include <windows.h>

#include <cstdio>

namespace qv {

std::wstring SysErrorMessage(unsigned long Code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, Code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result;
    if (n && text) result.assign(text, n);
    if (text) ::LocalFree(text);
    // Trailing line breaks, spaces and periods are cut, so a message such as "Access is
    // denied.\r\n" comes back as "Access is denied" and can have the " (#code)" suffix put after
    // it.
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ' ||
                               result.back() == L'.'))
        result.pop_back();
    return result;
}

std::wstring SysErrorText(unsigned long Code) {
    return SysErrorMessage(Code) + L" (#" + std::to_wstring(Code) + L")";
}

std::wstring IntToStr(int64_t Value) { return std::to_wstring(Value); }
std::string IntToStrA(int64_t Value) { return std::to_string(Value); }

std::wstring IntToHex(uint64_t Value, int Digits) {
    wchar_t buffer[40];
    // A negative Digits counts as 0, and shorter values are padded with zeros: IntToHex(255, 4)
    // gives "00FF".
    std::swprintf(buffer, 40, L"%0*llX", Digits < 0 ? 0 : Digits, static_cast<unsigned long long>(Value));
    return buffer;
}

std::string AnsiLowerCase(const std::string& S) {
    std::string r = S;
    // Only ASCII capitals are folded; bytes 128 and above pass unchanged, whatever code page they
    // belong to.
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

} // namespace qv
