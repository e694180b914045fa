// Small helpers of the network units: system error texts, number
// formatting, 8-bit case folding, and word packing.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The system's message text for an error code (without the trailing line
// break); "" when the system has none.
std::wstring SysErrorMessage(unsigned long Code);
// The system text followed by " (#" code ")", the form the load errors use.
std::wstring SysErrorText(unsigned long Code);

std::wstring IntToStr(int64_t Value);
std::string IntToStrA(int64_t Value);
// Upper-case hexadecimal, at least Digits digits.
std::wstring IntToHex(uint64_t Value, int Digits);

// 8-bit text: folds only 'A'..'Z'.
std::string AnsiLowerCase(const std::string& S);

inline uint16_t MakeWord(uint8_t Lo, uint8_t Hi) { return static_cast<uint16_t>(Hi * 256u + Lo); }
inline uint32_t MakeLong(uint16_t Lo, uint16_t Hi) { return Hi * 65536u + Lo; }
inline uint16_t HiWord(uint32_t L) { return static_cast<uint16_t>(L >> 16); }

} // namespace qv
