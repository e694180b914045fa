// One block of DES (FIPS 46-3) in ECB mode, for the NTLM responses.
#pragma once

#include <cstdint>

namespace qv {

// Encrypts (or decrypts) the 8-byte Block with the 8-byte Key into Output;
// the low bit of each key byte (parity) is ignored.
void DesEcbEncrypt(const uint8_t (&Key)[8], const uint8_t (&Block)[8], uint8_t (&Output)[8], bool Encrypt);

} // namespace qv
