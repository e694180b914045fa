// ID3v2 frames: headers and flags per version, unsynchronisation, the typed
// contents and the synchronised-lyrics text form, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/Exceptions.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/CommonQMT.h"
#include "tags/ID3v2Frames.h"

using namespace qv;
using namespace std::string_literals;

namespace {

// The id is 3 bytes in v2.2 and 4 otherwise. ReadFromStream then reads the size, flags and body
// from the position after it. Read errors propagate to the caller, which BadSizesThrowReadErrors
// relies on.
TID3v2Frame ReadFrame(const std::string& bytes, uint8_t version) {
    TMemoryStream in(bytes);
    const std::string id = in.ReadBytes(version == 2 ? 3 : 4);
    TID3v2Frame frame(id, version);
    frame.ReadFromStream(in);
    return frame;
}

// Full frame as WriteToStream emits it: header, then data.
std::string Written(TID3v2Frame& frame) {
    TMemoryStream out;
    frame.WriteToStream(out);
    return out.Data();
}

// Same through the unsynchronising writer, which sets the unsync flag itself.
std::string WrittenUnsynced(TID3v2Frame& frame) {
    TMemoryStream out;
    frame.WriteUnsyncedToStream(out);
    return out.Data();
}

// UTF-16 little-endian text with its FF FE byte-order mark, as the setters write it.
std::string Utf16(const std::wstring& text) { return "\xFF\xFE"s + WideToUtf16LE(text); }

} // namespace

// Frames that this writer leaves as they are come back byte for byte.
TEST(ID3v2Frame, HeadersRoundTripPerVersion) {
    // data is what Data() must return, and bytes must come back unchanged from Written(). The v2.3
    // grouped frame has size 5: one group byte plus four data bytes, with the group byte left out
    // of Data(). The v2.4 size bytes 00 00 01 48 are synchsafe: 1 * 128 + 72 = 200. Compressed and
    // encrypted bodies stay raw and are not parsable.
    struct Case {
        const char* name;
        uint8_t version;
        std::string bytes;
        std::string data;
        bool parsable;
    } cases[] = {
        {"v2.2 text", 2,
         "TT2"s + "\x00\x00\x06"s /* 24-bit size */ + "\x00"s /* encoding */ + "Hello"s, "\x00Hello"s, true},
        {"v2.3 read-only, grouped", 3,
         "TIT2"s + "\x00\x00\x00\x05"s /* size */ + "\x20"s /* read only */ + "\x20"s /* grouping */ +
             "\x07"s /* group */ + "\x00"s "abc"s,
         "\x00"s "abc"s, true},
        {"v2.3 compressed", 3,
         "TIT2"s + "\x00\x00\x00\x05"s + "\x00"s + "\x80"s /* compression */ + "\x00\x00\x00\x09"s /* length */ +
             "\x78"s,
         "\x00\x00\x00\x09\x78"s, false},
        {"v2.4 synchsafe size", 4,
         "TXXX"s + "\x00\x00\x01\x48"s /* 200 */ + "\x00\x00"s + "\x00"s + "d\x00"s + std::string(197, 'v'),
         "\x00"s + "d\x00"s + std::string(197, 'v'), true},
        {"v2.4 encrypted", 4,
         "PRIV"s + "\x00\x00\x00\x03"s + "\x00"s + "\x04"s /* encryption */ + "\x01\x02\x03"s, "\x01\x02\x03"s,
         false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Frame frame = ReadFrame(c.bytes, c.version);
        EXPECT_EQ(c.data, frame.Data());
        EXPECT_EQ(c.parsable, frame.Parsable());
        // Flags and extra header bytes the writer does not interpret must come back as they were
        // read.
        EXPECT_EQ(c.bytes, Written(frame));
    }
}

TEST(ID3v2Frame, FlagsPerVersion) {
    TID3v2Frame v22("TT2", 2);
    // v2.2 frames have no flag bytes: the preservation flags read true, grouping cannot be set,
    // and the header is 3 id bytes plus 3 size bytes.
    EXPECT_TRUE(v22.FlagTagAlterPreservation());
    EXPECT_TRUE(v22.FlagFileAlterPreservation());
    EXPECT_FALSE(v22.FlagReadOnly());
    v22.SetFlagGroupingIndentity(true);
    EXPECT_FALSE(v22.FlagGroupingIndentity());
    EXPECT_EQ(6u, v22.Header().size());

    // v2.3: tag-alter discard, read only, unknown status bit, grouping.
    TID3v2Frame v23 = ReadFrame("TIT2"s + "\x00\x00\x00\x02"s + "\xA1"s + "\x20"s + "\x05"s + "\x00"s, 3);
    EXPECT_FALSE(v23.FlagTagAlterPreservation());
    EXPECT_TRUE(v23.FlagFileAlterPreservation());
    EXPECT_TRUE(v23.FlagReadOnly());
    EXPECT_TRUE(v23.FlagUnknownStatus());
    EXPECT_TRUE(v23.FlagGroupingIndentity());
    EXPECT_FALSE(v23.FlagUnsynchronisation());
    EXPECT_EQ(5, v23.GroupID());

    // v2.4 masks differ: 0x40 is grouping there, 0x20 file alter.
    TID3v2Frame v24 = ReadFrame("TIT2"s + "\x00\x00\x00\x02"s + "\x20"s + "\x40"s + "\x09"s + "\x00"s, 4);
    EXPECT_TRUE(v24.FlagTagAlterPreservation());
    EXPECT_FALSE(v24.FlagFileAlterPreservation());
    EXPECT_TRUE(v24.FlagGroupingIndentity());
    EXPECT_EQ(9, v24.GroupID());
    // Clearing grouping drops the group byte, so the written size falls from 2 to 1, while the
    // 0x20 status byte is kept.
    v24.SetFlagGroupingIndentity(false);
    EXPECT_EQ("TIT2"s + "\x00\x00\x00\x01"s + "\x20"s + "\x00"s + "\x00"s, Written(v24));

    // A new content clears read-only but keeps the preservation flags.
    v23.SetText(L"x");
    // Read-only and the unknown bit are cleared, and tag-alter discard and grouping stay.
    EXPECT_FALSE(v23.FlagReadOnly());
    EXPECT_FALSE(v23.FlagUnknownStatus());
    EXPECT_FALSE(v23.FlagTagAlterPreservation());
    EXPECT_TRUE(v23.FlagGroupingIndentity());
}

TEST(ID3v2Frame, V24UnsynchronisationAndDataLength) {
    // Unsynchronised body: data-length 00 00 00 03, then FF 00 E0 41 for FF E0 41.
    const std::string bytes = "TIT2"s + "\x00\x00\x00\x08"s + "\x00"s + "\x03"s /* unsync + data length */ +
                              "\x00\x00\x00\x03"s + "\xFF\x00\xE0\x41"s;
    // Size 8 is four data-length bytes plus four body bytes. Data() must undo the inserted 00.
    TID3v2Frame frame = ReadFrame(bytes, 4);
    EXPECT_TRUE(frame.Parsable());
    EXPECT_EQ("\xFF\xE0\x41"s, frame.Data());
    // The plain writer clears both flags.
    EXPECT_EQ("TIT2"s + "\x00\x00\x00\x03"s + "\x00\x00"s + "\xFF\xE0\x41"s, Written(frame));
    // The unsynchronising writer sets the flag only when it inserts a byte.
    EXPECT_EQ("TIT2"s + "\x00\x00\x00\x04"s + "\x00\x02"s + "\xFF\x00\xE0\x41"s, WrittenUnsynced(frame));
    // The unsync flag is set here, but the body has no FF, so the unsynchronising writer inserts
    // nothing and writes the flag cleared.
    TID3v2Frame plain = ReadFrame("TIT2"s + "\x00\x00\x00\x02"s + "\x00\x02"s + "\x00" "a"s, 4);
    EXPECT_EQ("TIT2"s + "\x00\x00\x00\x02"s + "\x00\x00"s + "\x00" "a"s, WrittenUnsynced(plain));
}

TEST(ID3v2Frame, UnsyncTable) {
    struct Case {
        std::string plain, unsynced;
        bool inserted;
    } cases[] = {
        {"\xFF"s, "\xFF\x00"s, true},
        {"\xFF\xE0"s, "\xFF\x00\xE0"s, true},
        {"\xFF\x00"s, "\xFF\x00\x00"s, true},
        {"\xFF\x7F"s, "\xFF\x7F"s, false},
        {"a\xFF\xFF\xFB"s, "a\xFF\x00\xFF\x00\xFB"s, true},
        {""s, ""s, false},
    };
    for (auto& c : cases) {
        std::string out;
        // A 00 goes after each FF that is followed by a byte of E0 or more, by 00, or by the end;
        // FF 7F stays. In a FF FF FB run both FFs get one. The string and stream forms must agree,
        // and RemoveUnsync must restore the plain bytes.
        EXPECT_EQ(c.inserted, UnsyncBytes(c.plain, out));
        EXPECT_EQ(c.unsynced, out);
        EXPECT_EQ(c.plain, RemoveUnsync(out));
        TMemoryStream src(c.plain), dst;
        EXPECT_EQ(c.inserted, UnsyncStream(src, dst));
        EXPECT_EQ(c.unsynced, dst.Data());
    }
}

TEST(ID3v2Frame, BadSizesThrowReadErrors) {
    // All are read as v2.4. The first size, 00 00 10 00 synchsafe, is 16 * 128 = 2048 bytes, far
    // past the 5 that follow. The others are an oversized size, a data-length flag without its
    // four bytes, a grouping flag without its group byte, and a header cut short.
    const std::string cases[] = {
        "TIT2"s + "\x00\x00\x10\x00"s + "\x00\x00"s + "abc"s,           // larger than the stream
        "TIT2"s + "\x7F\xFF\xFF\xFF"s + "\x00\x00"s,                    // huge
        "TIT2"s + "\x00\x00\x00\x02"s + "\x00\x01"s /* length */ + "ab"s,  // v2.4 data length missing
        "TIT2"s + "\x00\x00\x00\x00"s + "\x00\x40"s /* grouping */,      // group byte missing
        "TIT2"s + "\x00\x00"s,                                        // header cut short
    };
    for (auto& bytes : cases) EXPECT_THROW(ReadFrame(bytes, 4), EReadError);
    // A frame of size 0 is simply empty.
    TID3v2Frame empty = ReadFrame("TIT2"s + "\x00\x00\x00\x00"s + "\x00\x00"s, 4);
    EXPECT_EQ(0, empty.DataSize());
    EXPECT_EQ(L"", empty.GetText());
}

TEST(ID3v2Frame, IdentifiersAndTypes) {
    // A lowercase id is not accepted: its id string reads "XXXX" and its type is unknown.
    TID3v2Frame lower("tit2", 3);
    EXPECT_EQ("XXXX", lower.FrameIDString());
    EXPECT_EQ(FT_UNKNOWN, lower.FrameType());
    EXPECT_EQ(L"Unknown/experimental Frame", lower.FrameTypeDescription());

    struct Case {
        const char* id;
        uint8_t version;
        TFrameIDs frameID;
        TID3v2FrameTypes type;
    } cases[] = {
        {"TT2", 2, IDv2_TITEL, FT_TextFrame},   {"TDRC", 3, IDv2_UNKNOWN, FT_TextFrame},
        {"TDRC", 4, IDv2_YEAR, FT_TextFrame},   {"TXXX", 3, IDv2_USERDEFINEDTEXT, FT_UserTextFrame},
        {"SLT", 2, IDv2_SYNCHRONIZEDLYRICS, FT_LyricFrame}, {"SYLT", 4, IDv2_SYNCHRONIZEDLYRICS, FT_LyricFrame},
        {"WPAY", 3, IDv2_PAYMENTURL, FT_URLFrame}, {"WPB", 2, IDv2_PUBLISHERSURL, FT_URLFrame},
        {"PIC", 2, IDv2_PICTURE, FT_PictureFrame}, {"PRIV", 3, IDv2_PRIVATE, FT_UNKNOWN},
        {"PCNT", 4, IDv2_PLAYCOUNTER, FT_UNKNOWN}, {"POPM", 3, IDv2_RATING, FT_PopularimeterFrame},
        {"ZZZZ", 3, IDv2_UNKNOWN, FT_UNKNOWN},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id);
        TID3v2Frame frame(c.id, c.version);
        EXPECT_EQ(c.frameID, frame.FrameID());
        EXPECT_EQ(c.type, frame.FrameType());
    }
    EXPECT_EQ(L"Unknown Frame (ZZZZ)", TID3v2Frame("ZZZZ", 3).FrameTypeDescription());
    EXPECT_EQ(L"Year", TID3v2Frame("TDRC", 4).FrameTypeDescription());

    // A frame missing from a version maps to dashes as long as that version's ids, and an unknown
    // version maps to an empty string.
    EXPECT_EQ("TYE", GetFrameIDString(IDv2_YEAR, 2));
    EXPECT_EQ("TYER", GetFrameIDString(IDv2_YEAR, 3));
    EXPECT_EQ("TDRC", GetFrameIDString(IDv2_YEAR, 4));
    EXPECT_EQ("---", GetFrameIDString(IDv2_RECORDINGTIME, 2));
    EXPECT_EQ("----", GetFrameIDString(IDv2_RECORDINGTIME, 3));
    EXPECT_EQ("TDRC", GetFrameIDString(IDv2_RECORDINGTIME, 4));
    EXPECT_EQ("", GetFrameIDString(IDv2_YEAR, 5));
    // These counts pin the table sizes, so adding an entry must update them.
    EXPECT_EQ(91u, ID3v2FrameTable.size());
    EXPECT_EQ(21u, PictureTypes.size());
}

// Each setter writes exactly these data bytes.
TEST(ID3v2Frame, ContentSettersWriteExactBytes) {
    const std::wstring korean = L"\uD55C\uAD6D";
    struct Case {
        const char* name;
        const char* id;
        uint8_t version;
        bool alwaysUnicode;
        std::function<void(TID3v2Frame&)> set;
        // Bytes Data() must hold after the setter runs. Text that cannot be written as 8-bit
        // switches the whole frame to UTF-16 (encoding 1 with a mark), description included, and
        // terminators then take two bytes. Other rules shown: "*" and two-letter languages become
        // "eng", an empty URL is a single blank, a picture type above 20 is written as 0, v2.2
        // picture formats shrink to three letters, and a counter of 0x100000002 needs five bytes.
        std::string data;
    } cases[] = {
        {"8-bit text", "TIT2", 3, false, [](TID3v2Frame& f) { f.SetText(L"Hello"); }, "\x00Hello"s},
        {"UTF-16 text", "TIT2", 3, false, [&](TID3v2Frame& f) { f.SetText(korean); }, "\x01"s + Utf16(korean)},
        {"Korean text in v2.4", "TIT2", 4, false, [&](TID3v2Frame& f) { f.SetText(L"A " + korean); },
         "\x01"s + Utf16(L"A " + korean)},
        {"always unicode", "TIT2", 3, true, [](TID3v2Frame& f) { f.SetText(L"Hi"); }, "\x01"s + Utf16(L"Hi")},
        {"user text", "TXXX", 3, false, [](TID3v2Frame& f) { f.SetUserText(L"mood", L"calm"); },
         "\x00"s + "mood"s + "\x00"s + "calm"s},
        {"user text UTF-16, empty description", "TXXX", 3, true, [](TID3v2Frame& f) { f.SetUserText(L"", L"v"); },
         "\x01"s + Utf16(L"") + "\x00\x00"s + Utf16(L"v")},
        {"user text, Korean description only", "TXXX", 3, false,
         [&](TID3v2Frame& f) { f.SetUserText(korean, L"calm"); },
         "\x01"s + Utf16(korean) + "\x00\x00"s + Utf16(L"calm")},
        {"user text, Korean value only", "TXXX", 3, false, [&](TID3v2Frame& f) { f.SetUserText(L"mood", korean); },
         "\x01"s + Utf16(L"mood") + "\x00\x00"s + Utf16(korean)},
        {"comment, Korean description only", "COMM", 3, false,
         [&](TID3v2Frame& f) { f.SetCommentsLyrics("kor", korean, L"text"); },
         "\x01"s + "kor"s + Utf16(korean) + "\x00\x00"s + Utf16(L"text")},
        {"synchronised lyrics, Korean lines", "SYLT", 3, false,
         [&](TID3v2Frame& f) { f.SetCommentsLyrics("kor", L"by Quenvarel2", L"[00:01:000]" + korean + L"\n[00:02:500]A"); },
         "\x01"s + "kor"s + "\x02\x01"s + Utf16(L"by Quenvarel2") + "\x00\x00"s + Utf16(korean) + "\x00\x00"s +
             "\x00\x00\x03\xE8"s + Utf16(L"\nA") + "\x00\x00"s + "\x00\x00\x09\xC4"s},
        {"user URL, Korean description", "WXXX", 3, false,
         [&](TID3v2Frame& f) { f.SetUserdefinedURL(korean, "http://a/"); },
         "\x01"s + Utf16(korean) + "\x00\x00"s + "http://a/"s},
        {"v2.2 picture, Korean description", "PIC", 2, false,
         [&](TID3v2Frame& f) {
             TMemoryStream data("P"s);
             f.SetPicture("image/jpeg", 3, korean, data);
         },
         "\x01"s + "JPG"s + "\x03"s + Utf16(korean) + "\x00\x00"s + "P"s},
        {"comment", "COMM", 3, false, [](TID3v2Frame& f) { f.SetCommentsLyrics("kor", L"", L"text"); },
         "\x00"s + "kor"s + "\x00"s + "text"s},
        {"comment, language *", "COMM", 3, false, [](TID3v2Frame& f) { f.SetCommentsLyrics("*", L"d", L"t"); },
         "\x00"s + "eng"s + "d\x00"s + "t"s},
        {"lyrics, language de, UTF-16", "USLT", 4, false,
         [](TID3v2Frame& f) { f.SetCommentsLyrics("de", L"", L"\uD55C"); },
         "\x01"s + "eng"s + "\x00\x00"s + Utf16(L"\uD55C")},
        {"lyrics, description UTF-16", "USLT", 3, true, [](TID3v2Frame& f) { f.SetCommentsLyrics("kor", L"d", L"t"); },
         "\x01"s + "kor"s + Utf16(L"d") + "\x00\x00"s + Utf16(L"t")},
        {"URL", "WOAR", 3, false, [](TID3v2Frame& f) { f.SetURL("http://a/"); }, "http://a/"s},
        {"empty URL", "WOAR", 3, false, [](TID3v2Frame& f) { f.SetURL(""); }, " "s},
        {"user URL ignores always-unicode", "WXXX", 3, true,
         [](TID3v2Frame& f) { f.SetUserdefinedURL(L"home", "http://a/"); }, "\x00"s + "home\x00"s + "http://a/"s},
        {"picture", "APIC", 3, false,
         [](TID3v2Frame& f) {
             TMemoryStream data("PNGDATA"s);
             // The position is moved so the case can check that the whole stream is taken, not
             // just the bytes after it.
             data.SetPosition(3);  // the whole stream is taken
             f.SetPicture("image/png", 3, L"front", data);
         },
         "\x00"s + "image/png\x00"s + "\x03"s + "front\x00"s + "PNGDATA"s},
        {"picture type above 20, UTF-16 description", "APIC", 4, false,
         [](TID3v2Frame& f) {
             TMemoryStream data("J"s);
             f.SetPicture("image/jpeg", 25, L"\uD55C", data);
         },
         "\x01"s + "image/jpeg\x00"s + "\x00"s + Utf16(L"\uD55C") + "\x00\x00"s + "J"s},
        {"v2.2 picture png", "PIC", 2, false,
         [](TID3v2Frame& f) {
             TMemoryStream data("P"s);
             f.SetPicture("image/png", 3, L"", data);
         },
         "\x00"s + "PNG"s + "\x03"s + "\x00"s + "P"s},
        {"v2.2 picture IMAGE/PNG is JPG", "PIC", 2, false,
         [](TID3v2Frame& f) {
             TMemoryStream data("P"s);
             // The lookup for the three-letter v2.2 format is case-sensitive, so an uppercase MIME
             // type falls back to JPG.
             f.SetPicture("IMAGE/PNG", 3, L"", data);
         },
         "\x00"s + "JPG"s + "\x03"s + "\x00"s + "P"s},
        {"rating", "POPM", 3, false, [](TID3v2Frame& f) { f.SetRating("a@b", 200); }, "a@b\x00\xC8"s},
        {"rating then counter", "POPM", 3, false,
         [](TID3v2Frame& f) {
             f.SetRating("a@b", 200);
             f.SetPersonalPlayCounter("a@b", 5);
         },
         "a@b\x00\xC8"s + "\x00\x00\x00\x05"s},
        {"counter beyond 32 bits", "POPM", 3, false,
         [](TID3v2Frame& f) { f.SetPersonalPlayCounter("a", 0x100000002ull); }, "a\x00\x00"s + "\x01\x00\x00\x00\x02"s},
        {"private", "PRIV", 3, false,
         [](TID3v2Frame& f) {
             TMemoryStream data("\x01\x00\x02"s);
             f.SetPrivateFrame("owner", data);
         },
         "owner\x00"s + "\x01\x00\x02"s},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Frame frame(c.id, c.version);
        // Set before the setter runs, since it decides which encoding the setter picks.
        frame.SetAlwaysWriteUnicode(c.alwaysUnicode);
        c.set(frame);
        EXPECT_EQ(c.data, frame.Data());
        // The header's size follows the data.
        const std::string written = Written(frame);
        // The header's size field must match the new data, and reading the frame back must give
        // the same data.
        EXPECT_EQ(frame.Header().size() + c.data.size(), written.size());
        EXPECT_EQ(c.data, written.substr(frame.Header().size()));
        TID3v2Frame back = ReadFrame(written, c.version);
        EXPECT_EQ(c.data, back.Data());
    }
}

TEST(ID3v2Frame, ContentGettersDecodeEveryEncoding) {
    // SetData puts raw bytes straight into a v2.3 frame, skipping header parsing, so each getter
    // sees exactly these bytes.
    auto frame = [](const char* id, const std::string& data) {
        TID3v2Frame f(id, 3);
        TMemoryStream in(data);
        f.SetData(in);
        return f;
    };
    struct Case {
        const char* name;
        std::string data;
        std::wstring text;
    } texts[] = {
        {"8-bit, terminated, blanks", "\x00  Hello \x00"s, L"Hello"},
        {"UTF-16 LE mark", "\x01\xFF\xFE"s + WideToUtf16LE(L"\uAC00b"), L"\uAC00b"},
        {"UTF-16 BE mark", "\x01\xFE\xFF"s + WideToUtf16BE(L"\uAC00b"), L"\uAC00b"},
        {"UTF-16 without mark, odd byte", "\x01"s + WideToUtf16LE(L"ab") + "x"s, L"ab"},
        {"UTF-16 BE", "\x02"s + WideToUtf16BE(L"\uAC00"), L"\uAC00"},
        {"UTF-8", "\x03"s + WideToUtf8(L"\uAC00 z"), L"\uAC00 z"},
        {"empty", ""s, L""},
    };
    for (auto& c : texts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, frame("TIT2", c.data).GetText());
    }

    std::wstring description;
    EXPECT_EQ(L"calm", frame("TXXX", "\x01"s + Utf16(L"mood") + "\x00\x00"s + Utf16(L"calm")).GetUserText(description));
    EXPECT_EQ(L"mood", description);
    // With no terminator after the description, the value is empty.
    EXPECT_EQ(L"", frame("TXXX", "\x00" "a"s).GetUserText(description));

    std::string language;
    TID3v2Frame comm = frame("COMM", "\x00"s + "deu"s + "desc\x00"s + "  body  "s);
    // Language and description come out through the parameters, and the body is trimmed of blanks.
    EXPECT_EQ(L"body", comm.GetCommentsLyrics(language, description));
    EXPECT_EQ("deu", language);
    EXPECT_EQ(L"desc", description);
    // A frame that ends right after the language has no description part, so the call fails.
    EXPECT_FALSE(frame("COMM", "\x00" "eng"s).GetCommentsLangNDesc(language, description));

    EXPECT_EQ("http://x/", frame("WXXX", "\x00"s + "d\x00"s + " http://x/ "s).GetUserdefinedURL(description));
    EXPECT_EQ(L"d", description);

    std::string email;
    // The e-mail ends at the NUL, the next byte is the rating (0x80), and the rest is the counter:
    // 00 00 01 00 is 256.
    TID3v2Frame popm = frame("POPM", "me\x00\x80"s + "\x00\x00\x01\x00"s);
    EXPECT_EQ(0x80, popm.GetRating(email));
    EXPECT_EQ("me", email);
    EXPECT_EQ(256u, popm.GetPersonalPlayCounter(email));
    // Counters grow past 4 bytes; up to 8 are carried, longer ones read as 0.
    EXPECT_EQ(0x0100000000ull, frame("POPM", "me\x00\x80"s + "\x01\x00\x00\x00\x00"s).GetPersonalPlayCounter(email));
    EXPECT_EQ(0u, frame("POPM", "me\x00\x80"s + std::string(9, '\x01')).GetPersonalPlayCounter(email));
    // A counter shorter than four bytes also reads as 0.
    EXPECT_EQ(0u, frame("POPM", "me\x00\x80\x01"s).GetPersonalPlayCounter(email));

    std::string mime;
    uint8_t type = 0;
    TMemoryStream picture;
    EXPECT_TRUE(frame("APIC", "\x00"s + "image/jpeg\x00"s + "\x03"s + "d\x00"s + "JPEG"s)
                    .GetPicture(mime, type, description, picture));
    EXPECT_EQ("image/jpeg", mime);
    EXPECT_EQ(3, type);
    EXPECT_EQ(L"d", description);
    EXPECT_EQ("JPEG", picture.Data());
    TMemoryStream none;
    // A picture frame with no image bytes fails, and the stream is left empty.
    EXPECT_FALSE(frame("APIC", "\x00"s + "image/jpeg\x00"s + "\x03"s + "d\x00"s).GetPicture(mime, type, description, none));
    EXPECT_EQ(0, none.Size());

    std::string owner;
    TMemoryStream priv;
    EXPECT_TRUE(frame("PRIV", "own\x00" "\x01\x02"s).GetPrivateFrame(owner, priv));
    EXPECT_EQ("own", owner);
    EXPECT_EQ("\x01\x02"s, priv.Data());
    TMemoryStream priv2;
    EXPECT_FALSE(frame("PRIV", "own\x00"s).GetPrivateFrame(owner, priv2));

    // A frame that cannot be parsed gives nothing.
    TID3v2Frame compressed = ReadFrame("TIT2"s + "\x00\x00\x00\x02"s + "\x00\x80"s + "\x00" "a"s, 3);
    EXPECT_EQ(L"", compressed.GetText());
}

// ---------------------------------------------------------------------------
// Synchronised lyrics

namespace {
// Text form of synchronised lyrics: each entry begins with a [minutes:seconds:milliseconds] tag,
// and the line break belongs to the entry that follows it.
const std::wstring HelloWorld = L"[00:01:000]Hello\n[00:02:500]World";

// Encoding byte, three-letter language and the two fixed bytes the standard-form cases carry.
std::string SyltHeader(char encoding, const std::string& language) {
    return std::string(1, encoding) + language + "\x02\x01"s;
}
}

TEST(ID3v2Frame, SyncLyricsWrittenInStandardForm) {
    struct Case {
        const char* name;
        std::wstring description, value;
        std::string data;
    } cases[] = {
        {"8-bit", L"", HelloWorld,
         SyltHeader(0, "eng") + "\x00"s /* empty description */ + "Hello\x00"s + "\x00\x00\x03\xE8"s +
             "\nWorld\x00"s + "\x00\x00\x09\xC4"s},
        {"UTF-16 with marks, line feed as a character", L"\uAC00", L"[00:01:000]Hello\n[00:02:500]\uC138\uacc4",
         SyltHeader(1, "eng") + Utf16(L"\uAC00") + "\x00\x00"s + Utf16(L"Hello") + "\x00\x00"s +
             "\x00\x00\x03\xE8"s + Utf16(L"\n\uC138\uacc4") + "\x00\x00"s + "\x00\x00\x09\xC4"s},
        {"no tag: no entries", L"d", L"just text", SyltHeader(0, "eng") + "d\x00"s},
        {"text before the first tag is dropped, bad tags stay text", L"",
         L"intro[00:00:010]a[ab:cd:efg]b\r\n[99:59:999]z",
         SyltHeader(0, "eng") + "\x00"s + "a[ab:cd:efg]b\r\x00"s + "\x00\x00\x00\x0A"s + "\nz\x00"s +
             "\x00\x5B\x8D\x7F"s /* 5,999,999 */},
        {"trailing NUL and empty entries", L"", L"[00:00:001]\n[00:00:002]\n[00:00:003]x\0"s,
         SyltHeader(0, "eng") + "\x00"s + "\x00"s + "\x00\x00\x00\x01"s + "\n\x00"s + "\x00\x00\x00\x02"s +
             "\nx\x00"s + "\x00\x00\x00\x03"s},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Frame frame("SYLT", 3);
        frame.SetCommentsLyrics("eng", c.description, c.value);
        // Checks the whole body, including each text's terminator and its four-byte time.
        EXPECT_EQ(c.data, frame.Data());
    }
}

TEST(ID3v2Frame, SyncLyricsReadInBothForms) {
    struct Case {
        const char* name;
        std::string data;
        std::wstring text;
    } cases[] = {
        {"standard 8-bit", SyltHeader(0, "eng") + "\x00"s + "Hello\x00"s + "\x00\x00\x03\xE8"s + "\nWorld\x00"s +
                               "\x00\x00\x09\xC4"s,
         HelloWorld},
        {"older 8-bit form with a closing terminator",
         SyltHeader(0, "eng") + "\x00"s + "Hello\x00"s + "\x00\x00\x03\xE8"s + "\x0A"s + "World\x00"s +
             "\x00\x00\x09\xC4"s + "\x00"s,
         HelloWorld},
        {"older UTF-16 form: no marks, line-feed byte",
         SyltHeader(1, "eng") + "\x00\x00"s + WideToUtf16LE(L"Hello") + "\x00\x00"s + "\x00\x00\x03\xE8"s + "\x0A"s +
             WideToUtf16LE(L"World") + "\x00\x00"s + "\x00\x00\x09\xC4"s + "\x00\x00"s,
         HelloWorld},
        {"older UTF-16 form: empty text on a new line",
         SyltHeader(1, "eng") + "\x00\x00"s + WideToUtf16LE(L"a") + "\x00\x00"s + "\x00\x00\x00\x01"s + "\x0A"s +
             "\x00\x00"s + "\x00\x00\x00\x02"s + "\x00\x00"s,
         L"[00:00:001]a\n[00:00:002]"},
        {"older UTF-16 form: a new line that begins with a character whose low byte is zero",
         SyltHeader(1, "eng") + "\x00\x00"s + WideToUtf16LE(L"Hello") + "\x00\x00"s + "\x00\x00\x03\xE8"s + "\x0A"s +
             WideToUtf16LE(L"\uAC00\uC0AC") + "\x00\x00"s + "\x00\x00\x09\xC4"s + "\x0A"s + WideToUtf16LE(L"\u0100") +
             "\x00\x00"s + "\x00\x00\x0B\xB8"s + "\x00\x00"s,
         L"[00:01:000]Hello\n[00:02:500]\uAC00\uC0AC\n[00:03:000]\u0100"},
        {"standard UTF-16 with big-endian mark",
         SyltHeader(1, "eng") + "\x00\x00"s + "\xFE\xFF"s + WideToUtf16BE(L" Hi ") + "\x00\x00"s +
             "\x00\x00\x03\xE8"s + "\xFE\xFF"s + WideToUtf16BE(L"\nWorld") + "\x00\x00"s + "\x00\x00\x09\xC4"s,
         L"[00:01:000] Hi \n[00:02:500]World"},
        {"standard UTF-16 without marks", SyltHeader(1, "eng") + "\x00\x00"s + WideToUtf16LE(L"a") + "\x00\x00"s +
                                              "\x00\x00\x00\x01"s + WideToUtf16LE(L"\nb") + "\x00\x00"s +
                                              "\x00\x00\x00\x02"s,
         L"[00:00:001]a\n[00:00:002]b"},
        {"UTF-8", SyltHeader(3, "eng") + "\x00"s + WideToUtf8(L"\uAC00") + "\x00"s + "\x00\x00\x00\x01"s,
         L"[00:00:001]\uAC00"},
        {"minutes above 99", SyltHeader(0, "eng") + "\x00"s + "x\x00"s + "\x00\x5B\x8D\x80"s /* 6,000,000 */,
         L"[100:00:000]x"},
        {"MPEG-frame time stamps", "\x00"s + "eng"s + "\x00\x01"s + "\x00"s + "x\x00"s + "\x00\x00\x00\x05"s,
         L"[00:00:005]x"},
        {"entry without its time", SyltHeader(0, "eng") + "\x00"s + "a\x00"s + "\x00\x00\x00\x01"s + "bbbbb\x00\x00"s,
         L"[00:00:001]a"},
        {"not lyrics", "\x00"s + "eng"s + "\x02\x02"s + "\x00"s + "x\x00"s + "\x00\x00\x00\x05"s, L""},
        {"unknown time format", "\x00"s + "eng"s + "\x01\x01"s + "\x00"s + "x\x00"s + "\x00\x00\x00\x05"s, L""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Frame frame("SYLT", 3);
        TMemoryStream data(c.data);
        // SetData loads the raw body, so the reader sees these bytes exactly and none of them come
        // from the writer.
        frame.SetData(data);
        std::string language;
        std::wstring description;
        EXPECT_EQ(c.text, frame.GetCommentsLyrics(language, description));
    }
}

// The time tag both synchronised-lyrics text forms (SYLT and WMA) use.
TEST(ID3v2Frame, MillisecondTimeTags) {
    // Minutes have no upper bound: 4294967295 ms is 71582 minutes (71582 * 60000 = 4294920000),
    // leaving 47295 ms, so 47 s and 295 ms.
    const std::pair<uint32_t, const wchar_t*> cases[] = {
        {0, L"[00:00:000]"},          {1000, L"[00:01:000]"},    {65030, L"[01:05:030]"},
        {5999999, L"[99:59:999]"},    {6000000, L"[100:00:000]"}, {4294967295u, L"[71582:47:295]"},
    };
    for (const auto& [ms, tag] : cases) EXPECT_EQ(tag, MillisecondTimeTag(ms)) << ms;
    std::wstring text = L"line";
    // The append form adds the tag after existing text without changing it.
    AppendMillisecondTimeTag(text, 65030);
    EXPECT_EQ(text, L"line[01:05:030]");
}

TEST(ID3v2Frame, SyncLyricsRoundTrip) {
    // The third value has a tag in mid-line and an empty entry. Like the blanks around " spaced ",
    // these must survive the write and read in both encodings.
    const std::wstring values[] = {
        HelloWorld,
        L"[00:00:000]\uD55C\uAD6D\uC5B4 \uAC00\uC0AC\n[00:10:250] spaced \n[03:20:999]end",
        L"[00:01:000]a[00:02:000]b\n[00:03:000]\n[00:04:000]c",
    };
    for (bool unicode : {false, true}) {
        for (auto& value : values) {
            TID3v2Frame frame("SYLT", 4);
            // Each value is written once as 8-bit where that is possible and once as forced
            // UTF-16.
            frame.SetAlwaysWriteUnicode(unicode);
            frame.SetCommentsLyrics("kor", L"desc", value);
            std::string language;
            std::wstring description;
            EXPECT_EQ(value, frame.GetCommentsLyrics(language, description));
            EXPECT_EQ("kor", language);
            EXPECT_EQ(L"desc", description);
        }
    }
}

// 8-bit text is written only when the system's code page keeps it whole;
// under code page 949 neither Latin-1 letters nor Korean may come back
// altered.
TEST(ID3v2Frame, TextLosesNothingInAnyCodePage) {
    // Latin-1 letters, C1 control characters, Korean and Greek. Each must come back the same
    // through plain text, a comment description and synchronised lyrics.
    const std::wstring texts[] = {L"plain", L"caf\u00E9 \u00FF\u00C6", L"\u00A0\u0080\u0081",
                                  L"\uD55C\uAD6D\uC5B4", L"\u03A9 mixed \uAC00"};
    for (auto& text : texts) {
        TID3v2Frame frame("TIT2", 3);
        frame.SetText(text);
        EXPECT_EQ(text, frame.GetText());
        TID3v2Frame comm("COMM", 3);
        comm.SetCommentsLyrics("eng", text, L"x");
        std::string language;
        std::wstring description;
        comm.GetCommentsLyrics(language, description);
        EXPECT_EQ(text, description);
        TID3v2Frame sylt("SYLT", 3);
        sylt.SetCommentsLyrics("eng", L"", L"[00:00:001]" + text);
        // Lyrics text goes through its own encoding choice, so it is checked apart from GetText.
        EXPECT_EQ(L"[00:00:001]" + text, sylt.GetCommentsLyrics(language, description));
    }
}
