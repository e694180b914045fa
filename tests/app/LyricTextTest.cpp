#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "app/LyricText.h"

using namespace qv;

namespace {

struct ParseCase {
    const wchar_t* Line;
    bool Valid;
    int Time;
};

const ParseCase ParseCases[] = {
    {L"[00:00.00] 첫 줄", true, 0},
    {L"[00:00.00]word", true, 0},
    {L"[00:00.00]", false, 0},             // zero time, nothing after it
    {L"[00:00.00]   \t ", false, 0},       // zero time, only blanks
    {L"[00:00.01]", true, 1},              // any other time needs no text
    {L"[01:02.03] a", true, 6203},
    {L"[99:59.99] end", true, 599999},
    {L"[00:75.00] x", true, 7500},         // seconds are not limited to 59
    {L"-[00:01.00] word", true, -100},
    {L"-[00:00.00] word", true, 0},        // a zero time keeps no sign
    {L"-[00:00.00]", false, 0},
    {L"-[00:00.5] x", false, 0},           // 10 characters, but the tag is cut short
    {L"[00:00.5]", false, 0},              // too short
    {L"", false, 0},
    {L"[0a:00.00] x", false, 0},
    {L"[+1:00.00] x", false, 0},           // exactly two digits, no sign
    {L"[ 1:00.00] x", false, 0},
    {L"[00:00,50] x", false, 0},           // wrong separators
    {L"(00:00.50) x", false, 0},
    {L"[00-00.50] x", false, 0},
    {L"[00:00.50} x", false, 0},
    {L"[０1:00.00] x", false, 0},          // full-width digits are not digits here
    {L"검색 키 >> [00:01.00]", false, 0},
    {L"--[00:01.00] x", false, 0},
};

TEST(LyricText, ParsesTimeTagLines) {
    for (const auto& c : ParseCases) {
        SCOPED_TRACE(testing::Message() << "line " << testing::PrintToString(std::wstring(c.Line)));
        int time = 12345;
        EXPECT_EQ(ParseTimeTagLine(c.Line, time), c.Valid);
        if (c.Valid) {
            EXPECT_EQ(time, c.Time);
        }
    }
}

TEST(LyricText, FormatsHundredthsAsTags) {
    const struct {
        long long Time;
        const wchar_t* Tag;
    } cases[] = {
        {0, L"[00:00.00]"},         {5, L"[00:00.05]"},           {50, L"[00:00.50]"},
        {6203, L"[01:02.03]"},      {599999, L"[99:59.99]"},      {600000, L"[00:00.00]"},
        {-50, L"-[00:00.50]"},      {-6203, L"-[01:02.03]"},      {-599999, L"-[99:59.99]"},
        {-600000, L"[00:00.00]"},   {2147483647LL * 2, L"[00:00.00]"},
    };
    for (const auto& c : cases) EXPECT_EQ(HundredthsToTimeTag(c.Time), c.Tag) << c.Time;
}

TEST(LyricText, ShiftsTagsAndKeepsTheText) {
    const struct {
        const wchar_t* Line;
        int Delta;
        const wchar_t* Shifted;
    } cases[] = {
        {L"[00:00.50] 가사", -100, L"-[00:00.50] 가사"},
        {L"-[00:00.50] 가사", 100, L"[00:00.50] 가사"},
        {L"[00:00.50] 가사", 0, L"[00:00.50] 가사"},
        {L"[00:59.99] x", 1, L"[01:00.00] x"},
        {L"[01:00.00] x", -1, L"[00:59.99] x"},
        {L"[99:59.99] end", 1, L"[00:00.00] end"},  // past 100 minutes
        {L"[00:01.00]", 250, L"[00:03.50]"},        // no text after the tag
        {L"[00:01.00]  two blanks", -100, L"[00:00.00]  two blanks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Line)));
        int time = 0;
        ASSERT_TRUE(ParseTimeTagLine(c.Line, time));
        EXPECT_EQ(ShiftTimeTagLine(c.Line, time, c.Delta), c.Shifted);
    }
    // Shifting there and back gives the line again (within 100 minutes).
    const std::wstring line = L"[03:21.07] 돌아오는 줄";
    int time = 0;
    ASSERT_TRUE(ParseTimeTagLine(line, time));
    std::wstring moved = ShiftTimeTagLine(line, time, -30000);
    int movedTime = 0;
    ASSERT_TRUE(ParseTimeTagLine(moved, movedTime));
    EXPECT_EQ(movedTime, time - 30000);
    EXPECT_EQ(ShiftTimeTagLine(moved, movedTime, 30000), line);
}

TEST(LyricText, DecodesEntitiesOncePerPassInOrder) {
    const struct {
        const wchar_t* Text;
        const wchar_t* Decoded;
    } cases[] = {
        {L"plain", L"plain"},
        {L"", L""},
        {L"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", L"a <b> & \"c\" 'd'"},
        {L"&amp;amp;", L"&amp;"},        // decoded once: the pass goes on after the "&"
        {L"&amp;amp;amp;", L"&amp;amp;"},
        {L"&amp;quot;", L"\""},          // quot is decoded after amp
        {L"&amp;apos;", L"'"},
        {L"&amp;lt;", L"&lt;"},         // lt and gt went before amp
        {L"&amp;gt;", L"&gt;"},
        {L"&lt;lt;", L"<lt;"},
        {L"&&lt;", L"&<"},
        {L"&lt", L"&lt"},                // partial entities stay
        {L"&amp", L"&amp"},
        {L"&;&quo;&apos", L"&;&quo;&apos"},
        {L"&LT;", L"&LT;"},              // case matters
        {L"&lt;&lt;&lt;", L"<<<"},
        {L"x&quot;&quot;y", L"x\"\"y"},
        {L"한&amp;글", L"한&글"},
        {L"&amp;amp;quot;", L"&amp;quot;"},
        {L"&amp;&amp;quot;", L"&\""},
        {L"&amp;quot;quot;", L"\"quot;"},
        {L"&amp;quot", L"&quot"},
        {L"&amp;&lt;quot;", L"&<quot;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeXmlEntities(c.Text), c.Decoded) << testing::PrintToString(std::wstring(c.Text));
}

// The decoding as it was first written, one pass per entity: the one-pass
// decoder must give exactly its results.
std::wstring DecodedPassByPass(std::wstring text) {
    const std::pair<const wchar_t*, wchar_t> passes[] = {
        {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}};
    for (const auto& [entity, ch] : passes) {
        const std::wstring name = entity;
        size_t pos = 0;
        while ((pos = text.find(name, pos)) != std::wstring::npos) {
            text.replace(pos, name.size(), 1, ch);
            ++pos;
        }
    }
    return text;
}

TEST(LyricText, DecodesRandomEntityMixesAsPassByPass) {
    // Texts made of entity pieces and their fragments, where passes could
    // interact: every mix must decode as the passes did.
    const wchar_t* pieces[] = {L"&", L"amp;", L"&amp;", L"&lt;", L"&gt;", L"&quot;", L"&apos;", L"quot;",
                               L"apos;", L"lt;", L"gt;", L"a", L";", L"&am", L"가"};
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 20000; ++round) {
        std::wstring text;
        const unsigned count = next() % 8;
        for (unsigned i = 0; i < count; ++i) text += pieces[next() % std::size(pieces)];
        ASSERT_EQ(DecodeXmlEntities(text), DecodedPassByPass(text)) << testing::PrintToString(text);
    }
}

TEST(LyricText, FieldsWithLineBreaksBecomeOneLine) {
    const struct {
        const wchar_t* Text;
        const wchar_t* Line;
    } cases[] = {
        {L"Live\r\nat Home", L"Live at Home"},
        {L"A\nB\rC", L"A B C"},
        {L"\r\n\r\n", L"  "},
        {L"\n\r", L"  "},  // LF CR is two breaks
        {L"end\r", L"end "},
        {L"그대로", L"그대로"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleLineText(c.Text), c.Line) << testing::PrintToString(std::wstring(c.Text));
}

TEST(LyricText, CutsRawLyricsIntoDisplayLines) {
    using Lines = std::vector<std::wstring>;
    const struct {
        const wchar_t* Raw;
        Lines Expected;
    } cases[] = {
        {L"", {}},
        {L"[00:00.00]첫 줄&lt;br&gt;[00:01.50]둘째 줄", {L"[00:00.00] 첫 줄", L"[00:01.50] 둘째 줄"}},
        // Two breaks in a row, and breaks at both ends: empty pieces are dropped.
        {L"&lt;br&gt;[00:01.00]a&lt;br&gt;&lt;br&gt;[00:02.00]b&lt;br&gt;", {L"[00:01.00] a", L"[00:02.00] b"}},
        // Decoded after cutting, before the blank goes in.
        {L"[00:01.00]Rock &amp;amp; Roll &lt;live&gt;", {L"[00:01.00] Rock &amp; Roll <live>"}},
        {L"[00:01.00]&quot;q&quot;&lt;br&gt;[00:02.00]it&apos;s", {L"[00:01.00] \"q\"", L"[00:02.00] it's"}},
        // An encoded break inside an encoded ampersand is text, not a break.
        {L"[00:01.00]a&amp;lt;br&amp;gt;b", {L"[00:01.00] a&lt;br&gt;b"}},
        // Short pieces and pieces without a tag get the blank all the same.
        {L"[00:01.00]&lt;br&gt;short&lt;br&gt;no tag at all", {L"[00:01.00] ", L"short ", L"no tag at  all"}},
        // A decoded entity inside the first 10 characters moves the cut.
        {L"&amp;[00:01.00]x", {L"&[00:01.00 ]x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LyricDisplayLines(c.Raw), c.Expected) << testing::PrintToString(std::wstring(c.Raw));
}

} // namespace
