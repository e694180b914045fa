#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lyrics_client/LyricsClient.h"

namespace qv {
namespace {

const std::string Namespaces =
    " xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:ns2=\"LyricsWebServer/Service1Soap\""
    " xmlns:ns1=\"LyricsWebServer\""
    " xmlns:ns3=\"LyricsWebServer/Service1Soap12\">";

const std::string TitleHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope" + Namespaces +
                              "<SOAP-ENV:Body><ns1:GetResembleLyric2><ns1:stQuery><ns1:strTitle>";
const std::string ChecksumHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope" + Namespaces +
                                 "<SOAP-ENV:Body><ns1:GetLyric5><ns1:stQuery><ns1:strChecksum>";

TEST(LyricsRequest, HeadsHaveTheirFixedLengths) {
    EXPECT_EQ(TitleHead.size(), 448u);
    EXPECT_EQ(ChecksumHead.size(), 442u);
}

TEST(LyricsRequest, TitleBodyByteForByte) {
    const struct {
        std::wstring title, artist;
        std::string titleBytes, artistBytes;
    } cases[] = {
        {L"Yesterday", L"The Beatles", "Yesterday", "The Beatles"},
        // Korean goes out as UTF-8, never in the system code page.
        {L"\uBD04\uB0A0", L"\uBC29\uD0C4\uC18C\uB144\uB2E8", "\xEB\xB4\x84\xEB\x82\xA0",
         "\xEB\xB0\xA9\xED\x83\x84\xEC\x86\x8C\xEB\x85\x84\xEB\x8B\xA8"},
        // An empty artist keeps its element.
        {L"Only title", L"", "Only title", ""},
        // Markup characters escaped once.
        {L"Rock & Roll <Live>", L"A&B", "Rock &amp; Roll &lt;Live&gt;", "A&amp;B"},
    };
    for (const auto& c : cases) {
        const std::string expected = TitleHead + c.titleBytes + "</ns1:strTitle><ns1:strArtistName>" +
                                     c.artistBytes +
                                     "</ns1:strArtistName><ns1:nCurPage>0</ns1:nCurPage></ns1:stQuery>"
                                     "</ns1:GetResembleLyric2></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        EXPECT_EQ(BuildResembleLyricRequest(c.title, c.artist), expected) << c.titleBytes;
    }
}

TEST(LyricsRequest, ChecksumBodyByteForByte) {
    const std::string checksum = "0123456789ABCDEF0123456789ABCDEF";
    const std::string expected = ChecksumHead + checksum +
                                 "</ns1:strChecksum><ns1:strVersion>2.0 beta2</ns1:strVersion>"
                                 "<ns1:strMACAddress>005056c00001</ns1:strMACAddress>"
                                 "<ns1:strIPAddress>255.255.255.0</ns1:strIPAddress></ns1:stQuery>"
                                 "</ns1:GetLyric5></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    EXPECT_EQ(BuildLyricRequest(checksum, "005056c00001"), expected);
}

TEST(LyricsRequest, XmlEscape) {
    EXPECT_EQ(XmlEscape(L"a&b<c>d\"e'"), L"a&amp;b&lt;c&gt;d\"e'");
    EXPECT_EQ(XmlEscape(L"&amp;"), L"&amp;amp;");  // the caller's text is taken as it stands
}

// --- replies -----------------------------------------------------------------

std::wstring TitleItem(const std::wstring& title, const std::wstring& artist, const std::wstring& album,
                       const std::wstring& registrant, const std::wstring& lyric) {
    return L"<ST_GET_RESEMBLELYRIC2_RETURN><strLyric>" + lyric + L"</strLyric><strAlbumName>" + album +
           L"</strAlbumName><strArtistName>" + artist + L"</strArtistName><strTitle>" + title +
           L"</strTitle><strRegisterName>" + registrant + L"</strRegisterName></ST_GET_RESEMBLELYRIC2_RETURN>";
}

std::wstring ChecksumItem(const std::wstring& title, const std::wstring& artist, const std::wstring& lyric) {
    return L"<GetLyric5Result><strInfoID>1</strInfoID><strRegisterName>reg</strRegisterName><strTitle>" + title +
           L"</strTitle><strArtist>" + artist + L"</strArtist><strAlbum>alb</strAlbum><strLyric>" + lyric +
           L"</strLyric></GetLyric5Result>";
}

std::wstring Envelope(const std::wstring& items) {
    return L"<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope><soap:Body><Response>" + items +
           L"</Response></soap:Body></soap:Envelope>";
}

struct ExpectedItem {
    std::wstring Album, Artist, Title, RegisterName, Lyric;
};

TEST(LyricsReply, TableOfReplies) {
    const struct {
        const char* name;
        std::wstring reply;
        bool checksum;
        std::vector<ExpectedItem> items;
    } cases[] = {
        {"three title items",
         Envelope(TitleItem(L"T1", L"A1", L"L1", L"R1", L"[00:01.00]one") +
                  TitleItem(L"T2", L"A2", L"", L"R2", L"two\r\nlines") + TitleItem(L"T3", L"", L"L3", L"", L"")),
         false,
         {{L"L1", L"A1", L"T1", L"R1", L"[00:01.00]one"},
          {L"", L"A2", L"T2", L"R2", L"two\r\nlines"},
          {L"L3", L"", L"T3", L"", L""}}},
        {"checksum items use their own tags",
         Envelope(ChecksumItem(L"Song", L"Singer", L"la &amp; la") + ChecksumItem(L"S2", L"A2", L"x")), true,
         {{L"alb", L"Singer", L"Song", L"reg", L"la &amp; la"}, {L"alb", L"A2", L"S2", L"reg", L"x"}}},
        {"the wrong tag set finds nothing", Envelope(ChecksumItem(L"Song", L"Singer", L"x")), false, {}},
        {"an item without a lyric ends the cutting",
         Envelope(TitleItem(L"T1", L"A1", L"L1", L"R1", L"a") + TitleItem(L"T2", L"A2", L"L2", L"R2", L"b") +
                  L"<ST_GET_RESEMBLELYRIC2_RETURN><strLyric>c<strTitle>T3</strTitle></ST_GET_RESEMBLELYRIC2_RETURN>" +
                  TitleItem(L"T4", L"A4", L"L4", L"R4", L"d")),
         false,
         {{L"L1", L"A1", L"T1", L"R1", L"a"}, {L"L2", L"A2", L"T2", L"R2", L"b"}}},
        {"a field that closes before it opens is empty",
         Envelope(L"<ST_GET_RESEMBLELYRIC2_RETURN></strTitle><strLyric>x</strLyric><strTitle>T"
                  L"<strArtistName>A</strArtistName></ST_GET_RESEMBLELYRIC2_RETURN>"),
         false,
         {{L"", L"A", L"", L"", L"x"}}},
        {"a lyric closing before it opens counts but reads as none",
         Envelope(L"<ST_GET_RESEMBLELYRIC2_RETURN></strLyric><strTitle>T</strTitle><strLyric>"
                  L"</ST_GET_RESEMBLELYRIC2_RETURN>"),
         false,
         {{L"", L"", L"T", L"", L"\x1"}}},
        {"an item without its end tag", Envelope(L"<ST_GET_RESEMBLELYRIC2_RETURN><strLyric>x</strLyric>"), false, {}},
        {"no item at all", Envelope(L""), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TGasaBlock> results;
        const int count = ParseLyricsReply(c.reply, c.checksum, results);
        ASSERT_EQ(count, static_cast<int>(c.items.size()));
        ASSERT_EQ(results.size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedItem& e = c.items[i];
            EXPECT_EQ(results[i].Album, e.Album);
            EXPECT_EQ(results[i].Artist, e.Artist);
            EXPECT_EQ(results[i].Title, e.Title);
            EXPECT_EQ(results[i].RegisterName, e.RegisterName);
            std::wstring lyric;
            if (e.Lyric == L"\x1") {
                EXPECT_FALSE(CutLyricText(c.reply, results[i], lyric));
            } else {
                EXPECT_TRUE(CutLyricText(c.reply, results[i], lyric));
                EXPECT_EQ(lyric, e.Lyric);
            }
            // Positions are 1-based and point at the item's tags.
            const std::wstring open = c.checksum ? L"<GetLyric5Result>" : L"<ST_GET_RESEMBLELYRIC2_RETURN>";
            const std::wstring close = c.checksum ? L"</GetLyric5Result>" : L"</ST_GET_RESEMBLELYRIC2_RETURN>";
            EXPECT_EQ(c.reply.compare(results[i].ItemStart - 1, open.size(), open), 0);
            EXPECT_EQ(c.reply.compare(results[i].ItemEndTag - 1, close.size(), close), 0);
        }
    }
}

TEST(LyricsReply, AtMost255ItemsAreKept) {
    std::wstring items;
    for (int i = 0; i < 300; ++i) items += TitleItem(L"T" + std::to_wstring(i), L"A", L"L", L"R", L"x");
    std::vector<TGasaBlock> results;
    EXPECT_EQ(ParseLyricsReply(Envelope(items), false, results), 255);
    ASSERT_EQ(results.size(), 255u);
    EXPECT_EQ(results.back().Title, L"T254");
}

TEST(LyricsReply, NoItemLeavesTheOldResults) {
    std::vector<TGasaBlock> results(2);
    results[1].Title = L"old";
    EXPECT_EQ(ParseLyricsReply(Envelope(L"nothing"), false, results), 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].Title, L"old");
}

TEST(LyricsReply, CutLyricRejectsPositionsOutsideTheReply) {
    const std::wstring reply = Envelope(TitleItem(L"T", L"A", L"L", L"R", L"x"));
    TGasaBlock block;
    std::wstring lyric;
    block.ItemStart = 0;
    block.ItemEndTag = 5;
    EXPECT_FALSE(CutLyricText(reply, block, lyric));
    block.ItemStart = 1;
    block.ItemEndTag = static_cast<int>(reply.size()) + 10;
    EXPECT_FALSE(CutLyricText(reply, block, lyric));
}

} // namespace
} // namespace qv
