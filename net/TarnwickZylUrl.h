// Splitting a URL into its parts, and the counted substring search.
#pragma once

#include <string>

namespace qv {

// Splits URL into protocol, user, password, host, port and path. The
// incoming Path is the base for the relative forms "./x" and "../x". No
// defaults are applied: a missing port or path comes back empty.
void ParseURL(const std::wstring& URL, std::wstring& Proto, std::wstring& User, std::wstring& Pass,
              std::wstring& Host, std::wstring& Port, std::wstring& Path);

// 1-based position in d of the Count-th occurrence of s (Count > 0; more
// than d's length when there are fewer), or of the |Count|-th last one
// (Count < 0; 0 when there are fewer). Count 0 gives 0.
int Posn(const std::wstring& s, const std::wstring& d, int Count);

} // namespace qv
