// The network adapters' hardware addresses, as the lyrics service's checksum
// requests carry one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv {

// Each byte as two upper-case hexadecimal digits followed by "-", the last
// "-" dropped: six bytes give "00-1A-2B-3C-4D-5E". No bytes give "".
void FormatMacAddress(const unsigned char* bytes, size_t count, std::string& text);

// Adds one formatted address per adapter to list, in the platform's order;
// returns the number of adapters (0 when the platform cannot list them).
int GetMacAddresses(std::vector<std::string>& list);

// The 12 digits, without separators, of the first address in list that has
// six bytes; empty when there is none.
std::string FirstMacAddress(const std::vector<std::string>& list);

} // namespace qv
