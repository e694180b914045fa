// Frame access of the ID3v2 tag: finders by language and description, the
// setter rule (rewrite, add, delete), synchronised lyrics as the main window
// lists and saves them, and the properties built on frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/Streams.h"
#include "tests/support/TestSupport.h"
#include "tags/ID3v2Languages.h"
#include "tags/Morvessel.h"

using namespace qv;
using namespace std::string_literals;

namespace {

// One lyrics frame flattened into comparable values; the defaulted == lets a whole vector be
// compared in one EXPECT_EQ.
struct LyricFrame {
    std::string id, language;
    std::wstring description, text;
    bool operator==(const LyricFrame&) const = default;
};

std::vector<LyricFrame> Lyrics(const TID3v2Tag& tag) {
    std::vector<LyricFrame> out;
    // Frames come in the order GetAllLyricFrames gives. Language and description are filled
    // through the output parameters of GetCommentsLyrics, and the text is its return value.
    for (TID3v2Frame* frame : tag.GetAllLyricFrames()) {
        LyricFrame f;
        f.id = frame->FrameIDString();
        f.text = frame->GetCommentsLyrics(f.language, f.description);
        out.push_back(f);
    }
    return out;
}

} // namespace

// What the main window does with the synchronised lyrics of a file: list
// them, add one per language and description, replace it, delete it.
TEST(ID3v2TagAccess, SyncLyricsListedSetReplacedAndDeleted) {
    TID3v2Tag tag;
    const std::wstring first = L"[00:01:000]\uAC00\uB098\n[00:02:500]\uB2E4";
    const std::wstring second = L"[00:00:500]one\n[00:01:000]two";
    // True while no SYLT frame with this language and description exists; it turns false once one
    // is set.
    EXPECT_TRUE(tag.ValidNewSyncLyricFrame("kor", L"Quenvarel"));
    tag.SetSyncLyrics("kor", L"Quenvarel", first);
    tag.SetLyrics("eng", L"", L"plain words");
    tag.SetSyncLyrics("eng", L"Quenvarel", second);
    // Same language with a different description makes a new frame, not a rewrite.
    tag.SetSyncLyrics("kor", L"other", second);
    EXPECT_FALSE(tag.ValidNewSyncLyricFrame("kor", L"Quenvarel"));
    EXPECT_TRUE(tag.ValidNewSyncLyricFrame("jpn", L"Quenvarel"));

    // The unsynchronised lyrics come first, then the SYLT frames in order.
    std::vector<LyricFrame> expected = {
        {"USLT", "eng", L"", L"plain words"},
        {"SYLT", "kor", L"Quenvarel", first},
        {"SYLT", "eng", L"Quenvarel", second},
        {"SYLT", "kor", L"other", second},
    };
    EXPECT_EQ(expected, Lyrics(tag));
    EXPECT_EQ(second, tag.GetSyncLyrics("eng", L"Quenvarel"));
    // "*" as the language matches any language, so the first SYLT frame described "Quenvarel", the
    // kor one, is returned.
    EXPECT_EQ(first, tag.GetSyncLyrics("*", L"Quenvarel"));
    // An empty language with the description "*" returns the kor frame, the first SYLT frame, not
    // the eng one.
    EXPECT_EQ(first, tag.GetSyncLyrics("", L"*"));
    // No jpn frame exists, so the text is empty.
    EXPECT_EQ(L"", tag.GetSyncLyrics("jpn", L"*"));

    // Replacing keeps the frame's place; an empty text deletes.
    tag.SetSyncLyrics("eng", L"Quenvarel", L"[00:09:000]new");
    expected[2].text = L"[00:09:000]new";
    EXPECT_EQ(expected, Lyrics(tag));
    // Empty text deletes the kor/Quenvarel frame, the second entry of the list.
    tag.SetSyncLyrics("kor", L"Quenvarel", L"");
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(expected, Lyrics(tag));
    // "*" rewrites the first SYLT frame of any language with that
    // description, which then carries the language "eng".
    tag.SetSyncLyrics("*", L"other", first);
    expected[2] = {"SYLT", "eng", L"other", first};
    EXPECT_EQ(expected, Lyrics(tag));

    // A language that is not 3 letters long is "eng".
    TID3v2Tag short_;
    // "k" and "" both become "eng", so the second call rewrites the frame the first call made: one
    // frame, holding the second text.
    short_.SetSyncLyrics("k", L"d", first);
    short_.SetSyncLyrics("", L"d", second);
    ASSERT_EQ(1u, short_.GetAllLyricFrames().size());
    EXPECT_EQ(second, short_.GetSyncLyrics("eng", L"d"));
}

TEST(ID3v2TagAccess, SavedSyncLyricsSurviveTheFile) {
    qvtest::TempDir dir;
    const std::wstring path = dir.CopyFixture(L"mp3-cbr-id3v23.mp3");
    const std::wstring text = L"[00:00:100]\uD558\uB098\n[00:01:200]\uB458\n[01:05:030]end";
    {
        TID3v2Tag tag;
        ASSERT_EQ(MP3ERR_None, tag.ReadFromFile(path));
        // Hangul text under the Korean language, plus title and artist, so the round trip covers
        // non-Latin text in both SYLT and text frames.
        tag.SetSyncLyrics("kor", L"Quenvarel2", text);
        tag.SetTitle(L"\uC81C\uBAA9");
        tag.SetArtist(L"\uAC00\uC218");
        ASSERT_EQ(MP3ERR_None, tag.WriteToFile(path));
    }
    // A fresh tag reads the file back; the album the fixture already carried must survive the
    // rewrite.
    TID3v2Tag back;
    ASSERT_EQ(MP3ERR_None, back.ReadFromFile(path));
    EXPECT_EQ(text, back.GetSyncLyrics("kor", L"Quenvarel2"));
    EXPECT_EQ(L"\uC81C\uBAA9", back.Title());
    EXPECT_EQ(L"\uAC00\uC218", back.Artist());
    EXPECT_EQ(L"Demo Album", back.Album());
}

TEST(ID3v2TagAccess, CommentsAndTheSetterRule) {
    TID3v2Tag tag;
    // The setter rule: a non-empty value rewrites the frame with the same language and
    // description, or adds one, and an empty value deletes it.
    tag.SetExtendedComment("deu", L"", L"erste");
    tag.SetExtendedComment("kor", L"", L"second");
    tag.SetExtendedComment("kor", L"", L"");  // deletes the "kor" one
    ASSERT_EQ(1u, tag.GetAllCommentFrames().size());
    // Comment() returns the remaining deu text.
    EXPECT_EQ(L"erste", tag.Comment());
    // The Comment property rewrites the first comment with an empty
    // description, which then carries the language "eng".
    tag.SetComment(L"now english");
    std::string language;
    std::wstring description;
    EXPECT_EQ(L"now english", tag.GetAllCommentFrames()[0]->GetCommentsLyrics(language, description));
    EXPECT_EQ("eng", language);

    // An empty value deletes only the first of two frames that match.
    TID3v2Frame* a = tag.AddFrame(IDv2_COMMENT);
    a->SetCommentsLyrics("fra", L"twin", L"one");
    TID3v2Frame* b = tag.AddFrame(IDv2_COMMENT);
    b->SetCommentsLyrics("fra", L"twin", L"two");
    tag.SetExtendedComment("fra", L"twin", L"");
    ASSERT_EQ(2u, tag.GetAllCommentFrames().size());
    // a was deleted and b moved into its place.
    EXPECT_EQ(b, tag.GetAllCommentFrames()[1]);
    EXPECT_EQ(L"two", tag.GetExtendedComment("fra", L"twin"));

    tag.SetLyrics(L"unsynchronised");
    EXPECT_EQ(L"unsynchronised", tag.Lyrics());
    tag.SetUserText(L"mood", L"calm");
    // Same description, so the second call replaces the text instead of adding a frame.
    tag.SetUserText(L"mood", L"bright");
    EXPECT_EQ(1u, tag.GetAllUserTextFrames().size());
    EXPECT_EQ(L"bright", tag.GetUserText(L"mood"));
    tag.SetUserDefinedURL(L"home", "http://a/");
    // SetURL and the user-defined URL are separate frames: setting one leaves the other as it is.
    tag.SetURL("http://b/");
    EXPECT_EQ("http://a/", tag.GetUserDefinedURL(L"home"));
    EXPECT_EQ("http://b/", tag.URL());
    EXPECT_FALSE(tag.ValidNewUserDefUrlFrame(L"home"));
    // An empty URL deletes the "home" frame, freeing its description for a new one.
    tag.SetUserDefinedURL(L"home", "");
    EXPECT_TRUE(tag.ValidNewUserDefUrlFrame(L"home"));
}

TEST(ID3v2TagAccess, TextAndURLFramesByID) {
    TID3v2Tag v22;
    // A bare version 2.2 header with size 0 gives an empty tag whose major version decides the
    // frame IDs.
    TMemoryStream emptyV22("ID3\x02\x00\x00\x00\x00\x00\x00"s);
    EXPECT_EQ(MP3ERR_None, v22.ReadFromStream(emptyV22));
    ASSERT_EQ(2, v22.Version().Major);
    v22.SetText(IDv2_FILEOWNER, L"nobody");   // "---" in v2.2
    v22.SetText(IDv2_PICTURE, L"not text");   // not a text frame
    v22.SetURL(IDv2_PAYMENTURL, "http://x/");  // "---" in v2.2
    // None of the three calls stored a frame.
    EXPECT_TRUE(v22.Frames.empty());
    v22.SetTitle(L"Short ID");
    ASSERT_EQ(1u, v22.Frames.size());
    // Version 2.2 uses three-letter frame IDs.
    EXPECT_EQ("TT2", v22.Frames[0]->FrameIDString());

    TID3v2Tag tag;
    tag.SetURL(IDv2_ARTISTURL, "http://artist/");
    tag.SetText(IDv2_BPM, L"120");
    EXPECT_EQ("http://artist/", tag.GetURL(IDv2_ARTISTURL));
    EXPECT_EQ(1u, tag.GetAllURLFrames().size());
    EXPECT_EQ(1u, tag.GetAllTextFrames().size());
    // Lists the text frames that can still be added; BPM, already present, is left out.
    const auto allowedText = tag.GetAllowedTextFrames();
    EXPECT_EQ(std::count(allowedText.begin(), allowedText.end(), IDv2_BPM), 0);
    EXPECT_EQ(IDv2_ARTIST, allowedText.front());
    // v2.3 lacks the v2.4-only frames from "Encoding time" to "Set subtitle".
    EXPECT_EQ(IDv2_INTERNETRADIOOWNER, allowedText.back());
    const auto allowedURL = tag.GetAllowedURLFrames();
    // With the artist URL frame present, seven URL frames are listed.
    EXPECT_EQ(7u, allowedURL.size());
    // Empty text deletes the BPM frame.
    tag.SetText(IDv2_BPM, L"");
    EXPECT_TRUE(tag.GetAllTextFrames().empty());

    TID3v2Frame* added = tag.AddFrame(IDv2_MOOD);  // "----" in v2.3
    // An ID with no v2.3 form gets the frame ID "XXXX".
    EXPECT_EQ("XXXX", added->FrameIDString());
    tag.DeleteFrame(added);
    TID3v2Frame stranger("TIT2", 3);
    // Deleting a frame the tag does not hold leaves the tag unchanged, so only the artist URL
    // frame remains.
    tag.DeleteFrame(&stranger);
    EXPECT_EQ(1u, tag.GetAllFrames().size());
}

TEST(ID3v2TagAccess, YearAndGenre) {
    struct YearCase {
        std::wstring in, stored;
    } years[] = {{L"99", L"0099"}, {L" 2026 ", L"2026"}, {L"0", L""}, {L"10000", L""}, {L"soon", L""},
                 {L"1", L"0001"}};
    for (auto& c : years) {
        TID3v2Tag tag;
        // Starting from 1999 shows that an invalid year deletes the existing frame instead of
        // keeping it.
        tag.SetYear(L"1999");
        tag.SetYear(c.in);
        EXPECT_EQ(c.stored, tag.Year());
        EXPECT_EQ(c.stored.empty() ? 0u : 1u, tag.Frames.size());
    }

    TID3v2Tag tag;
    tag.SetGenre(L"rock");
    // A known genre is stored as its index in parentheses, followed by the text as given.
    EXPECT_EQ(L"(17)rock", tag.GetText(IDv2_GENRE));
    struct GenreCase {
        std::wstring stored, read;
    } genres[] = {{L"(17)", L"Rock"}, {L"(17)anything", L"Rock"}, {L"(200)", L"(200)"}, {L"(x)Pop", L"(x)Pop"},
                  {L"Synthwave", L"Synthwave"}, {L"(147)", L"Synthpop"}, {L")(3", L")(3"}};
    // Genre() reads "(n)" with n below 148 as the genre name and ignores any text after it. An
    // index out of range, a non-number or a mismatched bracket is returned as stored.
    for (auto& c : genres) {
        tag.SetText(IDv2_GENRE, c.stored);
        EXPECT_EQ(c.read, tag.Genre());
    }
    tag.SetGenre(L"Not A Genre");
    // A name not in the list is stored as given, without an index.
    EXPECT_EQ(L"Not A Genre", tag.GetText(IDv2_GENRE));
    // GenreIndex ignores case, and a longer name that begins with a genre does not match it.
    EXPECT_EQ(17, GenreIndex(L"rOCK"));
    EXPECT_EQ(-1, GenreIndex(L"Rockabilly"));
    EXPECT_EQ(148u, Genres.size());
}

TEST(ID3v2TagAccess, Pictures) {
    TID3v2Tag tag;
    TMemoryStream jpeg("JPEGBYTES"s);
    // With all "*" values on a new frame, the MIME type comes back as image/jpeg and the
    // description is stored empty.
    tag.SetPicture("*", 3, L"*", &jpeg);
    ASSERT_EQ(1u, tag.GetAllPictureFrames().size());
    TMemoryStream out;
    // An empty description finds the stored picture and returns its MIME type.
    EXPECT_EQ("image/jpeg", tag.GetPicture(out, L""));
    EXPECT_EQ("JPEGBYTES", out.Data());
    // False once a picture exists for "*".
    EXPECT_FALSE(tag.ValidNewPictureFrame(L"*"));

    // "*" takes the stored description and MIME type; an empty stream the
    // stored picture, which the caller's stream receives.
    tag.SetPicture("image/png", 4, L"back", nullptr);  // no picture "back": nothing
    TMemoryStream empty;
    // An empty stream keeps the stored bytes and copies them into that stream, while type 4
    // replaces type 3.
    tag.SetPicture("*", 4, L"*", &empty);
    EXPECT_EQ("JPEGBYTES", empty.Data());
    std::string mime;
    uint8_t type = 0;
    std::wstring description;
    TMemoryStream data;
    ASSERT_TRUE(tag.GetAllPictureFrames()[0]->GetPicture(mime, type, description, data));
    EXPECT_EQ("image/jpeg", mime);
    EXPECT_EQ(4, type);
    EXPECT_EQ(L"", description);
    EXPECT_EQ("JPEGBYTES", data.Data());

    // A null stream with "*" deletes the picture.
    tag.SetPicture("image/jpeg", 3, L"*", nullptr);
    EXPECT_TRUE(tag.GetAllPictureFrames().empty());
    TMemoryStream none;
    tag.SetPicture("image/jpeg", 3, L"x", &none);  // nothing to store
    EXPECT_TRUE(tag.Frames.empty());
}

TEST(ID3v2TagAccess, RatingAndPlayCounter) {
    TID3v2Tag tag;
    tag.SetRatingAndCounter("*", 0, 0);  // no frame yet: one is added
    ASSERT_EQ(1u, tag.GetAllPopularimeterFrames().size());
    // The frame data is the rater, its terminating zero and a rating byte of 0; a zero count adds
    // no counter bytes.
    EXPECT_EQ(std::string(DefaultRater) + "\x00\x00"s, tag.Frames[0]->Data());
    // Rating and count both 0 on an existing frame delete it.
    tag.SetRatingAndCounter("*", 0, 0);  // now it is deleted
    EXPECT_TRUE(tag.Frames.empty());

    tag.SetRating(196);
    // The counter grows past four bytes and still reads back, as does 0xFFFFFFFF, the largest
    // four-byte value.
    tag.SetPlayCounter(0x100000005ull);  // beyond 32 bits
    EXPECT_EQ(196, tag.Rating());
    EXPECT_EQ(0x100000005ull, tag.PlayCounter());
    tag.SetPlayCounter(4294967295ull);
    EXPECT_EQ(4294967295ull, tag.PlayCounter());
    // SetRating and SetPlayCounter write to the DefaultRater frame.
    EXPECT_EQ(196, tag.GetRating(DefaultRater));
    EXPECT_FALSE(tag.ValidNewPopularimeterFrame("*"));
    EXPECT_TRUE(tag.ValidNewPopularimeterFrame("someone@else"));

    // -1 means no play count, so GetPersonalPlayCounter reads 0.
    tag.SetRatingAndCounter("me@x", 10, -1);
    EXPECT_EQ(2u, tag.GetAllPopularimeterFrames().size());
    EXPECT_EQ(10, tag.GetRating("me@x"));
    EXPECT_EQ(0u, tag.GetPersonalPlayCounter("me@x"));
    tag.SetRatingAndCounter("me@x", 0, -1);  // rating 0 and no count: deleted
    EXPECT_EQ(1u, tag.GetAllPopularimeterFrames().size());
}

TEST(ID3v2TagAccess, PrivateFrames) {
    TID3v2Tag tag;
    TMemoryStream content("\x01\x02\x00\x03"s);
    tag.SetPrivateFrame("owner", &content);
    TMemoryStream other("x"s);
    tag.SetPrivateFrame("second", &other);
    TMemoryStream out;
    EXPECT_TRUE(tag.GetPrivateFrame("owner", out));
    EXPECT_EQ("\x01\x02\x00\x03"s, out.Data());
    TMemoryStream none;
    EXPECT_FALSE(tag.GetPrivateFrame("nobody", none));
    // A null stream deletes the owner's frame.
    tag.SetPrivateFrame("owner", nullptr);
    EXPECT_EQ(1u, tag.GetAllPrivateFrames().size());
    // The frame data is the owner, a zero byte, then the content.
    EXPECT_EQ("second\x00x"s, tag.GetAllPrivateFrames()[0]->Data());
}

TEST(ID3v2TagAccess, CodePageSettingsReachTheFrames) {
    TID3v2Tag tag;
    tag.SetAlwaysWriteUnicode(true);
    tag.SetTitle(L"abc");
    // With AlwaysWriteUnicode, the first data byte, the text encoding, is 1.
    EXPECT_EQ('\x01', tag.Frames[0]->Data()[0]);
    tag.SetAutoCorrectCodepage(true);
    tag.SetCharCode(CodePages[15]);
    // Settings made after the frame exists reach it too; entry 15 of CodePages carries code page
    // 949.
    EXPECT_TRUE(tag.Frames[0]->AutoCorrectCodepage());
    EXPECT_EQ(949u, tag.Frames[0]->CharCode().CodePage);

    // 8-bit text read with the frame's code page when asked to.
    TID3v2Frame frame("TIT2", 3);
    // Encoding byte 0 (8-bit text), then two bytes that read as one character only with
    // auto-correct and the code page set.
    TMemoryStream data("\x00\xC7\xD1"s);  // U+D55C in code page 949
    frame.SetData(data);
    frame.SetAutoCorrectCodepage(true);
    frame.SetCharCode(CodePages[15]);
    EXPECT_EQ(L"\uD55C", frame.GetText());
}

TEST(ID3v2Lists, LanguageCodesAndNames) {
    // Checks that the codes are in plain string order.
    EXPECT_TRUE(std::is_sorted(LanguageCodes.begin(), LanguageCodes.end(),
                               [](const char* a, const char* b) { return std::string(a) < b; }));
    // Linear lookup by code over LanguageCount entries; an unknown code gives an empty name.
    auto nameOf = [](const std::string& code) {
        for (size_t i = 0; i < LanguageCount; ++i)
            if (code == LanguageCodes[i]) return std::wstring(LanguageNames[i]);
        return std::wstring();
    };
    for (const char* code : LanguageCodes) {
        EXPECT_EQ(3u, std::string(code).size()) << code;
    }
    // Bibliographic and terminology forms both.
    EXPECT_EQ(L"German", nameOf("ger"));
    EXPECT_EQ(L"German", nameOf("deu"));
    EXPECT_EQ(L"Chinese", nameOf("chi"));
    // chi and zho map to the same name.
    EXPECT_EQ(nameOf("chi"), nameOf("zho"));
    EXPECT_EQ(L"Korean", nameOf("kor"));
    EXPECT_EQ(L"Afar", nameOf("aar"));
}
