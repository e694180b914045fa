// Base64 (RFC 4648 / RFC 2045) and the UU encoding HTTP authentication can
// use for its credentials.
#pragma once

#include <string>

namespace qv {

// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const std::string& Bytes);
// Decodes groups of 4 characters; CR and LF are skipped and "=" ends a
// group early. False (Bytes empty) for a character outside the alphabet
// or a last group of a single character.
bool Base64DecodeBytes(const std::string& Text, std::string& Bytes);
// The decoded bytes as text of the code page (0: the system's ANSI code
// page); undecodable text gives "".
std::wstring Base64Decode(const std::wstring& Text, unsigned CodePage = 0);

// Encoding 1 and 2: Base64; 0: UU encoding (a length character, then 6-bit
// groups as the characters 96 and 33..95).
std::string EncodeStr(int Encoding, const std::string& Bytes);
// The text in the ANSI code page, encoded as EncodeStr does.
std::wstring EncodeLine(int Encoding, const std::wstring& Text);

} // namespace qv
