// Text of the shown lyrics: time tags [mm:ss.xx] (minutes, seconds and
// hundredths) at the start of a display line, shifting them, the XML entities
// the lyrics service leaves in its texts, and cutting a raw lyric into display
// lines. No windows here.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The line break inside a lyric as the service sends it.
inline constexpr wchar_t LyricLineBreak[] = L"&lt;br&gt;";

// A tag is exactly 10 characters ("[mm:ss.xx]"), 11 with a leading "-".
constexpr size_t TimeTagLength = 10;

// Reads the time tag at the start of Line into Time (hundredths of a second,
// negative for a "-[..]" tag). False when the line has no valid tag, and for
// a zero time with nothing but blanks after the tag.
bool ParseTimeTagLine(const std::wstring& Line, int& Time);

// [mm:ss.xx], or -[mm:ss.xx] for a negative time. 100 minutes or more do not
// fit two digits and give [00:00.00].
std::wstring HundredthsToTimeTag(long long Time);

// The line with its tag (which reads Time) rewritten for Time + Delta; the
// text after the tag stays as it is.
std::wstring ShiftTimeTagLine(const std::wstring& Line, int Time, int Delta);

// Lines as found with every time-tagged line moved by Offset (hundredths):
// its tag rewritten for its found time plus Offset, the text after it kept.
// Offset 0 gives the lines as they are, byte for byte.
std::vector<std::wstring> OffsetLyricLines(const std::vector<std::wstring>& FoundLines, int Offset);

// Decodes &lt; &gt; &amp; &quot; &apos; in one pass, in time linear in the
// text. The result is that of one pass per entity in this order: "&amp;amp;"
// gives "&amp;", "&amp;quot;" gives a double quote and "&amp;lt;" gives
// "&lt;". The one decoder for every text of a result.
std::wstring DecodeXmlEntities(const std::wstring& Text);

// The text with each line break in it (CR LF, CR or LF) turned into one
// blank: for a result's field that goes into a line of its own (the
// display's album line, an .lrc header line, a peer's reply).
std::wstring SingleLineText(const std::wstring& Text);

// Cuts a raw lyric at every encoded line break into display lines: empty
// pieces are dropped, each piece is decoded and gets one blank between its
// first 10 characters (the tag) and the rest.
std::vector<std::wstring> LyricDisplayLines(const std::wstring& RawLyric);

} // namespace qv
