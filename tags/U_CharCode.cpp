/*
 * Defines the code page table declared in the header: each row pairs a shown name with a code page
 * number and the kind of that code page.
 */
#include "tags/U_CharCode.h"

namespace qv {

// The stated size of 17 must match the rows. Fewer rows would leave zero-filled entries with a
// null Description, and more rows would not compile.
const std::array<TCodePage, 17> CodePages = {{
    {L"System default", 0, 0},
    {L"MS Windows Greek", 1253, 0},
    {L"IBM PC Greek", 737, 1},
    {L"MS Windows Cyrillic", 1251, 0},
    {L"IBM PC Cyrillic", 855, 1},
    {L"ISO 8859-5 Latin/Cyrillic", 28595, 2},
    {L"MS Windows Hebrew", 1255, 0},
    {L"Hebrew (DOS)", 862, 1},
    {L"ISO 8859-8 Latin/Hebrew", 28598, 2},
    {L"MS Windows Arabisch", 1256, 0},
    {L"Arabisch (DOS)", 720, 1},
    {L"ISO 8859-6 Latin/Arabisch", 28596, 2},
    {L"MS Windows Thai", 874, 0},
    {L"Traditional Chinese (Big5)", 950, 0},
    {L"Simplified Chinese GBK", 936, 1},
    {L"MS Korean", 949, 0},
    {L"Japanese Shift-JIS", 932, 0},
}};

} // namespace qv
