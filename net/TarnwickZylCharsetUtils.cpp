/*
 * Keeps one table of character sets, each row a Windows code page with its blank-separated MIME
 * names and a display text, and answers lookups on it. The constant rows are copied once into a
 * function-local static, which also records the system ANSI code page and its largest character
 * size from the Windows API. Row 0 takes that code page and borrows the MIME names of the first
 * later row with the same page. A namespace-scope initializer builds the state during start-up, so
 * later calls only read it. A row's index is also the Charset value CodePageToCharset returns.
 */
#include "net/TarnwickZylCharsetUtils.h"

#include <windows.h>

namespace qv {

namespace {
// One constant row. Its position in CharsetRows becomes TCharsetInfo::Charset, so inserting or
// reordering rows changes the numbers callers get.
struct TCharsetRow {
    uint32_t CodePage;
    const char* MimeName;
    const wchar_t* Description;
};

// Row 0's code page is filled in at start-up (the system ANSI code page).
const TCharsetRow CharsetRows[CharsetCount] = {
    {0, "dummy", L""},
    {65536, "", L""},
    {65001, "utf-8", L"Unicode (UTF-8)"},
    {1250, "windows-1250", L"Central European (Windows)"},
    {1251, "windows-1251", L"Cyrillic (Windows)"},
    {1252, "windows-1252", L"Western European (Windows)"},
    {1253, "windows-1253", L"Greek (Windows)"},
    {1254, "windows-1254", L"Turkish (Windows)"},
    {1255, "windows-1255", L"Hebrew (Windows)"},
    {1256, "windows-1256", L"Arabic (Windows)"},
    {1257, "windows-1257", L"Baltic (Windows)"},
    {1258, "windows-1258", L"Vietnamese (Windows)"},
    {28591, "iso-8859-1 iso_8859-1:1987 iso-ir-100 iso_8859-1 latin1 l1 ibm819 cp819 csisoatin1", L"Western European (ISO)"},
    {28592, "iso-8859-2 iso_8859-2:1987 iso-ir-101 iso_8859-2 latin2 l2 csisolatin2", L"Central European (ISO)"},
    {28593, "iso-8859-3 iso_8859-3:1988 iso-ir-109 iso_8859-3 latin3 l3 csisolatin3", L""},
    {28594, "iso-8859-4 iso_8859-4:1988 iso-ir-110 iso_8859-4 latin4 l4 csisolatin4", L"Baltic (ISO)"},
    {28595, "iso-8859-5 iso_8859-5:1988 iso-ir-144 iso_8859-5 cyrillic csisolatincyrillic", L"Cyrillic (ISO)"},
    {28596, "iso-8859-6 iso_8859-6:1987 iso-ir-127 iso_8859-6 ecma-114 asmo-708 arabic csisolatinarabic", L"Arabic (ISO)"},
    {28597, "iso-8859-7 iso_8859-7:1987 iso-ir-126 iso_8859-7 elot_928 ecma-118 greek greek8 csisolatingreek", L"Greek (ISO)"},
    {28598, "iso-8859-8 iso_8859-8:1988 iso-ir-138 iso_8859-8 hebrew csisolatinhebrew", L"Hebrew (ISO-Visual)"},
    {38598, "iso-8859-8-i csiso88598i", L"Hebrew (ISO-Logical)"},
    {28599, "iso-8859-9 iso_8859-9:1989 iso-ir-148 iso_8859-9 latin5 l5 csisolatin5", L"Turkish (ISO)"},
    {28603, "iso-8859-13", L"Estonian (ISO)"},
    {28605, "iso-8859-15 iso_8859-15 latin-9", L"Latin 9 (ISO)"},
    {50220, "iso-2022-jp", L""},
    {50221, "csiso2022jp", L""},
    {50222, "iso-2022-jp-2 csiso2022jp2", L""},
    {50225, "iso-2022-kr csiso2022kr", L""},
    {50229, "iso-2022-cn", L""},
    {50227, "x-cp50227", L""},
    {51932, "euc-jp cseucpkdfmtjapanese extended_unix_code_packed_format_for_japanese", L""},
    {20936, "gb_2312-80 iso-ir-58 chinese csiso58gb231280", L""},
    {936, "gb2312 csgb2312 gbk cp936 ms936 windows-936", L"Chinese Simplified (GB2312)"},
    {52936, "hz-gb-2312", L"Chinese Simplified (HZ)"},
    {54936, "gb18030", L"Chinese Simplified (GB18030)"},
    {51936, "euc-cn", L""},
    {20866, "koi8-r cskoi8r", L"Cyrillic (KOI8-R)"},
    {21866, "koi8-u", L"Cyrillic (KOI8-U)"},
    {1200, "utf-16 utf-16le", L""},
    {1201, "utf-16be unicodefffe", L""},
    {65000, "utf-7 unicode-1-1-utf-7 csunicode11utf7", L"Unicode (UTF-7)"},
    {932, "shift_jis ms_kanji csshiftjis", L"Japanese (JIS)"},
    {950, "big5 csbig5 big-5 cp950", L"Chinese Traditional (Big5)"},
    {949, "ks_c_5601-1987 iso-ir-149 ks_c_5601-1989 ksc_5601 korean csksc56011987", L"Korean"},
    {51949, "euc-kr", L"Korean (EUC)"},
    {874, "windows-874", L"Thai (Windows)"},
    {37, "ibm037 cp037 ebcdic-cp-us ebcdic-cp-ca ebcdic-cp-wt ebcdic-cp-n csibm037", L""},
    {437, "ibm437 cp437 437 cspc8codepage437", L""},
    {500, "ibm500 cp500 ebcdic-cp-be ebcdic-cp-ch csibm500", L""},
    {850, "ibm850 cp850 cspc850multilingual", L""},
    {852, "ibm852 852 cp852 cspcp852", L""},
    {855, "ibm855 cp855 855 csibm855", L""},
    {857, "ibm857 cp857 857 csibm857", L""},
    {858, "ibm00858 ccsid00858 cp00858 pc-multilingual-850+euro", L""},
    {860, "ibm860 cp860 860 csibm860", L""},
    {861, "ibm861 cp861 861 cp-is csibm861", L""},
    {862, "ibm862 cp862 862 cspc862latinhebrew", L""},
    {863, "ibm863 cp863 863 csibm863", L""},
    {864, "ibm864 cp864 csibm864", L""},
    {865, "ibm865 cp865 865 csibm865", L""},
    {866, "ibm866 cp866 866 csibm866", L""},
    {869, "ibm869 cp869 869 cp-gr csibm869", L""},
    {870, "ibm870 cp870 ebcdic-cp-roece ebcdic-cp-yu csibm870", L""},
    {1026, "ibm1026 cp1026 csibm1026", L""},
    {1047, "ibm1047 ibm-1047", L""},
    {1140, "ibm01140 ccsid01140 cp01140 ebcdic-us-37+euro", L""},
    {1141, "ibm01141 ccsid01141 cp01141 ebcdic-de-273+euro", L""},
    {1142, "ibm01142 ccsid01142 cp01142 ebcdic-dk-277+euro ebcdic-no-277+euro", L""},
    {1143, "ibm01143 ccsid01143 cp01143 ebcdic-fi-278+euro ebcdic-se-278+euro", L""},
    {1144, "ibm01144 ccsid01144 cp01144 ebcdic-it-280+euro", L""},
    {1145, "ibm01145 ccsid01145 cp01145 ebcdic-es-284+euro", L""},
    {1146, "ibm01146 ccsid01146 cp01146 ebcdic-gb-285+euro", L""},
    {1147, "ibm01147 ccsid01147 cp01147 ebcdic-fr-297+euro", L""},
    {1148, "ibm01148 ccsid01148 cp01148 ebcdic-international-500+euro", L""},
    {1149, "ibm01149 ccsid01149 cp01149 ebcdic-is-871+euro", L""},
    {10000, "macintosh mac csmacintosh", L""},
    {20127, "us-ascii ascii us ansi_x3.4-1968 iso-ir-6 ansi_x3.4-1986 iso_646.irv:1991 iso646-us ibm367 cp367 csascii", L""},
    {20261, "t.61-8bit t.61-7bit iso-ir-103 iso-ir-102 csiso103t618bit csiso102t617bit", L""},
};

// Everything State builds: the copied table with row 0 filled in, and the facts about the system
// code page, each read once.
struct TCharsetState {
    std::vector<TCharsetInfo> Table;
    uint32_t SysCodePage = 0;
    int MaxCharSize = 1;
};

// C++ runs the lambda only on the first call, even with several threads, and every later call
// returns the same object; all the public functions below go through here.
const TCharsetState& State() {
    static const TCharsetState state = [] {
        TCharsetState s;
        s.SysCodePage = ::GetACP();
        CPINFO info{};
        // If GetCPInfo fails, the size falls back to 1, so IsSingleByteSysCodePage then reports a
        // single-byte page.
        s.MaxCharSize = ::GetCPInfo(s.SysCodePage, &info) ? static_cast<int>(info.MaxCharSize) : 1;
        s.Table.reserve(CharsetCount);
        for (int i = 0; i < CharsetCount; ++i)
            s.Table.push_back({static_cast<uint8_t>(i), i == 0 ? s.SysCodePage : CharsetRows[i].CodePage,
                               CharsetRows[i].MimeName, CharsetRows[i].Description});
        // The search starts at row 1 so that row 0 does not match itself. With the system page at
        // 1252, row 0's names become "windows-1252"; if no row matches, row 0 keeps "dummy".
        for (int i = 1; i < CharsetCount; ++i) {
            if (s.Table[i].CodePage == s.SysCodePage) {
                s.Table[0].MimeName = s.Table[i].MimeName;
                break;
            }
        }
        return s;
    }();
    return state;
}

// Built at start-up.
const bool StartupBuild = (State(), true);
} // namespace

// Returns a reference to the static table, which lives for the rest of the run.
const std::vector<TCharsetInfo>& CharsetTable() { return State().Table; }

uint8_t CodePageToCharset(uint32_t CodePage) {
    // Code page 0 maps to row 0 without a search.
    if (CodePage == 0) return 0;
    const auto& table = State().Table;
    // The search skips row 0, so a system page that also has its own row maps to that row: with
    // ANSI page 1252, CodePageToCharset(1252) returns 5, not 0.
    for (size_t i = 1; i < table.size(); ++i)
        if (table[i].CodePage == CodePage) return table[i].Charset;
    // Coming here, 0 is returned only when the system page has no row of its own; any other
    // unknown page falls back to row 1.
    return table[0].CodePage == CodePage ? 0 : 1;
}

uint32_t SysCodePage() { return State().SysCodePage; }
int SysCodePageMaxCharSize() { return State().MaxCharSize; }
bool IsSingleByteSysCodePage() { return State().MaxCharSize == 1; }

} // namespace qv
