// Text conversion by code page, a stream writer with byte-order marks, and
// the small number helpers the socket and HTTP layers share.
#pragma once

#include <string>

#include "base/Streams.h"

namespace qv {

// The whole text through WideCharToMultiByte / MultiByteToWideChar of the
// code page (0 = the system's ANSI code page); "" gives "". SetCodePage is
// kept for callers that tag the result; a byte string carries no tag here.
std::string UnicodeToAnsi(const std::wstring& Str, unsigned CodePage = 0, bool SetCodePage = false);
std::wstring AnsiToUnicode(const std::string& Str, unsigned CodePage = 0);

// Writes Len UTF-16 units of Str to Stream in CodePage (1200 little-endian,
// 1201 big-endian, any other through WideCharToMultiByte), preceded by the
// code page's byte-order mark when WriteBOM. Returns the text bytes written
// (the mark not counted); nothing for a null Str or Len < 1.
int StreamWriteString(TStream& Stream, const wchar_t* Str, int Len, bool WriteBOM, unsigned CodePage);

// Leading blanks skipped, then decimal digits up to the first other
// character; no sign. nullptr gives 0. Too many digits wrap as a 32-bit
// number does.
int atoi(const char* Str);
int atoi(const std::string& Str);
int atoi(const std::wstring& Str);

// '0'..'9' give 0..9, 'A'..'F' and 'a'..'f' give 10..15.
int XDigit(char Ch);
bool IsXDigit(char Ch);
int XDigit(wchar_t Ch);
bool IsXDigit(wchar_t Ch);

// Whether s begins with prefix, letters compared without regard to case.
bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix);

} // namespace qv
