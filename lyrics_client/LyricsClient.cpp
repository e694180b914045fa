#include "lyrics_client/LyricsClient.h"

#include <memory>
#include <mutex>
#include <string_view>

#include "base/Exceptions.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "lyrics_client/QVDmd5.h"

namespace qv {

const wchar_t* const LyricsDefaultHost = L"127.0.0.1:8931";

namespace {

// --- request bodies --------------------------------------------------------

constexpr char XmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr char EnvelopeOpen[] =
    "<SOAP-ENV:Envelope"
    " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:ns2=\"ALSongWebServer/Service1Soap\""
    " xmlns:ns1=\"ALSongWebServer\""
    " xmlns:ns3=\"ALSongWebServer/Service1Soap12\">";

// --- reply tags ------------------------------------------------------------

struct TReplyTags {
    const wchar_t* ItemOpen;
    const wchar_t* ItemClose;
    const wchar_t* AlbumOpen;
    const wchar_t* AlbumClose;
    const wchar_t* ArtistOpen;
    const wchar_t* ArtistClose;
};

constexpr TReplyTags ChecksumReplyTags = {L"<GetLyric5Result>", L"</GetLyric5Result>",
                                          L"<strAlbum>", L"</strAlbum>",
                                          L"<strArtist>", L"</strArtist>"};
constexpr TReplyTags TitleReplyTags = {L"<ST_GET_RESEMBLELYRIC2_RETURN>", L"</ST_GET_RESEMBLELYRIC2_RETURN>",
                                       L"<strAlbumName>", L"</strAlbumName>",
                                       L"<strArtistName>", L"</strArtistName>"};
constexpr wchar_t TitleOpen[] = L"<strTitle>";
constexpr wchar_t TitleClose[] = L"</strTitle>";
constexpr wchar_t RegisterOpen[] = L"<strRegisterName>";
constexpr wchar_t RegisterClose[] = L"</strRegisterName>";
constexpr wchar_t LyricOpen[] = L"<strLyric>";
constexpr wchar_t LyricClose[] = L"</strLyric>";

// The text between the first open tag and the first close tag of text,
// searched within [from, to); false when either is missing or the close tag
// does not come after the open tag.
bool TextBetween(const std::wstring& text, size_t from, size_t to, const wchar_t* open, const wchar_t* close,
                 std::wstring& value) {
    const std::wstring_view range = std::wstring_view(text).substr(from, to - from);
    const size_t o = range.find(open);
    const size_t c = range.find(close);
    if (o == std::wstring_view::npos || c == std::wstring_view::npos || c <= o) return false;
    const size_t begin = o + std::char_traits<wchar_t>::length(open);
    if (c < begin) return false;
    value.assign(range.substr(begin, c - begin));
    return true;
}

std::wstring FieldOf(const std::wstring& text, size_t from, size_t to, const wchar_t* open, const wchar_t* close) {
    std::wstring value;
    TextBetween(text, from, to, open, close, value);
    return value;
}

} // namespace

// ---------------------------------------------------------------------------

std::wstring XmlEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        switch (ch) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string BuildResembleLyricRequest(const std::wstring& title, const std::wstring& artist) {
    std::string body = XmlDeclaration;
    body += '\n';
    body += EnvelopeOpen;
    body += "<SOAP-ENV:Body><ns1:GetResembleLyric2><ns1:stQuery><ns1:strTitle>";
    body += WideToUtf8(XmlEscape(title));
    body += "</ns1:strTitle><ns1:strArtistName>";
    body += WideToUtf8(XmlEscape(artist));
    body += "</ns1:strArtistName><ns1:nCurPage>0</ns1:nCurPage></ns1:stQuery></ns1:GetResembleLyric2>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return body;
}

std::string BuildLyricRequest(const std::string& checksum, const std::string& macAddress) {
    std::string body = XmlDeclaration;
    body += EnvelopeOpen;
    body += "<SOAP-ENV:Body><ns1:GetLyric5><ns1:stQuery><ns1:strChecksum>";
    body += checksum;
    body += "</ns1:strChecksum><ns1:strVersion>2.0 beta2</ns1:strVersion><ns1:strMACAddress>";
    body += macAddress;
    body += "</ns1:strMACAddress><ns1:strIPAddress>255.255.255.0</ns1:strIPAddress></ns1:stQuery>"
            "</ns1:GetLyric5></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return body;
}

int ParseLyricsReply(const std::wstring& reply, bool isChecksumQuery, std::vector<TGasaBlock>& results) {
    const TReplyTags& tags = isChecksumQuery ? ChecksumReplyTags : TitleReplyTags;
    const size_t openLength = std::char_traits<wchar_t>::length(tags.ItemOpen);
    const size_t closeLength = std::char_traits<wchar_t>::length(tags.ItemClose);

    size_t start = reply.find(tags.ItemOpen);
    if (start == std::wstring::npos) return 0;

    std::vector<TGasaBlock> items;
    while (start != std::wstring::npos && items.size() < LyricsMaxResults) {
        const size_t endTag = reply.find(tags.ItemClose, start + openLength);
        if (endTag == std::wstring::npos) break;
        const size_t itemEnd = endTag + closeLength;
        const size_t next = reply.find(tags.ItemOpen, itemEnd);
        // An item without both lyric tags ends the cutting.
        const std::wstring_view item = std::wstring_view(reply).substr(start, itemEnd - start);
        if (item.find(LyricOpen) == std::wstring_view::npos || item.find(LyricClose) == std::wstring_view::npos)
            break;
        TGasaBlock block;
        block.ItemStart = static_cast<int>(start) + 1;
        block.ItemEndTag = static_cast<int>(endTag) + 1;
        block.Album = FieldOf(reply, start, itemEnd, tags.AlbumOpen, tags.AlbumClose);
        block.Artist = FieldOf(reply, start, itemEnd, tags.ArtistOpen, tags.ArtistClose);
        block.Title = FieldOf(reply, start, itemEnd, TitleOpen, TitleClose);
        block.RegisterName = FieldOf(reply, start, itemEnd, RegisterOpen, RegisterClose);
        items.push_back(std::move(block));
        start = next;
    }
    results = std::move(items);
    return static_cast<int>(results.size());
}

bool CutLyricText(const std::wstring& reply, const TGasaBlock& item, std::wstring& lyric) {
    lyric.clear();
    if (item.ItemStart < 1 || item.ItemEndTag < item.ItemStart) return false;
    const size_t from = static_cast<size_t>(item.ItemStart) - 1;
    const size_t to = static_cast<size_t>(item.ItemEndTag) - 1;
    if (to > reply.size()) return false;
    return TextBetween(reply, from, to, LyricOpen, LyricClose, lyric);
}

// ---------------------------------------------------------------------------

void MakeFileChecksum(const std::wstring& fileName, std::string& checksum, int64_t offset) {
    checksum.clear();
    if (offset < 0) return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[LyricsChecksumLength]());
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        if (offset >= file.Size()) return;
        file.Seek(offset, TSeekOrigin::soBeginning);
        // One read; whatever a short file leaves unfilled stays zero.
        file.Read(buffer.get(), LyricsChecksumLength);
    } catch (const Exception&) {
        return;
    }
    TQVD_md5 md5;
    unsigned char digest[TQVD_md5::DigestSize];
    md5.Init();
    md5.Update(buffer.get(), static_cast<size_t>(LyricsChecksumLength));
    md5.Final(digest);
    checksum = HexDigits(digest, sizeof digest);
}

void LyricsMakeChecksum(std::string& checksum, const wchar_t* fileName, int64_t offset) {
    checksum.clear();
    if (fileName == nullptr || *fileName == 0) return;
    MakeFileChecksum(fileName, checksum, offset);
}

// ---------------------------------------------------------------------------

namespace {
constexpr wchar_t SettingsFileName[] = L"Quenvarel2.INI";
constexpr wchar_t SettingsSection[] = L"QUENVAREL2_SETUP";
constexpr wchar_t HostKey[] = L"LYRICS_HOST";
constexpr DWORD MaxHostLength = 512;

std::mutex HostLock;
std::wstring HostOverride;

std::wstring SettingsFileBesideProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + SettingsFileName;
}
} // namespace

std::wstring ReadLyricsHostSetting(const std::wstring& iniFile) {
    std::wstring value(MaxHostLength, L'\0');
    const DWORD n = ::GetPrivateProfileStringW(SettingsSection, HostKey, L"", value.data(), MaxHostLength,
                                               iniFile.c_str());
    value.resize(n);
    return Trim(value);
}

void LyricsSetHost(const std::wstring& host) {
    std::lock_guard<std::mutex> guard(HostLock);
    HostOverride = host;
}

std::wstring LyricsServiceHost() {
    {
        std::lock_guard<std::mutex> guard(HostLock);
        if (!HostOverride.empty()) return HostOverride;
    }
    const std::wstring ini = SettingsFileBesideProgram();
    std::wstring host = ini.empty() ? std::wstring() : ReadLyricsHostSetting(ini);
    return host.empty() ? LyricsDefaultHost : host;
}

} // namespace qv
