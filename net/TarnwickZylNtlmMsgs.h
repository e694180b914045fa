// The three NTLM (v1) messages of HTTP NTLM authentication, as Base64 text.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct TNTLM_Msg2_Info {
    bool Valid = false;  // a well-formed message 2 was given
    std::wstring Target;
    std::wstring Domain;  // NetBIOS domain name (attribute 2)
    std::wstring Server;  // NetBIOS computer name (attribute 1)
    uint8_t Challenge[8] = {};
};

// Message 1 (negotiate); host and domain are sent upper-cased.
std::string NtlmGetMessage1(const std::wstring& Host, const std::wstring& Domain);
// Message 2 (challenge) from its Base64 text. Every offset and length is
// checked against the message; a message that does not hold together
// gives Valid false. Names are decoded from their bytes: UTF-16LE when the
// message says Unicode (attributes always), else one character per byte.
TNTLM_Msg2_Info NtlmGetMessage2(const std::string& Base64Text);
// Message 3 (authenticate) with the NTLMv1 LM and NT responses.
std::string NtlmGetMessage3(const std::wstring& Domain, const std::wstring& Host, const std::wstring& User,
                            const std::wstring& Password, const uint8_t (&Challenge)[8]);

// The 24-byte responses to an 8-byte challenge.
std::string NtlmLmResponse(const std::wstring& Password, const uint8_t (&Challenge)[8]);
std::string NtlmNtResponse(const std::wstring& Password, const uint8_t (&Challenge)[8]);

} // namespace qv
