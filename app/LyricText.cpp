/*
 * Reads, writes and shifts the [mm:ss.xx] tags at the start of display lines, decodes the five XML
 * entities in one left-to-right pass, folds line breaks into blanks, and cuts a raw lyric into
 * display lines. OffsetLyricLines reads each tag with ParseTimeTagLine and rebuilds it with
 * ShiftTimeTagLine, which formats the new time through HundredthsToTimeTag. LyricDisplayLines
 * decodes each piece before it puts the blank after the tag.
 */
#include "app/LyricText.h"

#include <cstdlib>

namespace qv {

namespace {

// Two ASCII digits at text[pos], as a number; -1 otherwise.
int TwoDigits(const std::wstring& text, size_t pos) {
    // Reads text[pos + 1] unchecked, so the caller must have checked the length first, as
    // ParseTimeTagLine does.
    const wchar_t a = text[pos], b = text[pos + 1];
    if (a < L'0' || a > L'9' || b < L'0' || b > L'9') return -1;
    return (a - L'0') * 10 + (b - L'0');
}

// Spaces and every control character count as blank.
bool IsBlank(wchar_t c) { return c <= L' '; }

bool HasTextAfter(const std::wstring& line, size_t from) {
    for (size_t i = from; i < line.size(); ++i)
        if (!IsBlank(line[i])) return true;
    return false;
}

void AppendTwoDigits(std::wstring& out, long long value) {
    // Pads one digit to two: 5 gives "05"; the callers never pass a negative value.
    if (value < 10) out += L'0';
    out += std::to_wstring(value);
}

bool StartsWithAt(const std::wstring& text, size_t pos, const wchar_t* word, size_t length) {
    // compare stops at the end of text, so a name running past the end does not match.
    return text.compare(pos, length, word, length) == 0;
}

// The entity (without its '&') at text[pos], its character and its length
// after the '&'; 0 when there is none.
struct TEntity {
    const wchar_t* Name;
    size_t Length;
    wchar_t Char;
};
// Length counts the name with its ';' but without the '&'.
constexpr TEntity Entities[] = {{L"lt;", 3, L'<'},     {L"gt;", 3, L'>'},      {L"amp;", 4, L'&'},
                                {L"quot;", 5, L'"'},   {L"apos;", 5, L'\''}};

const TEntity* EntityAt(const std::wstring& text, size_t pos) {
    for (const TEntity& entity : Entities)
        if (StartsWithAt(text, pos, entity.Name, entity.Length)) return &entity;
    return nullptr;
}

} // namespace

bool ParseTimeTagLine(const std::wstring& Line, int& Time) {
    if (Line.size() < TimeTagLength) return false;
    const bool negative = Line[0] == L'-';
    const size_t tag = negative ? 1 : 0;
    if (Line.size() < tag + TimeTagLength) return false;
    // Inside the tag, '[' sits at 0, ':' at 3, '.' at 6 and ']' at 9.
    if (Line[tag] != L'[' || Line[tag + 3] != L':' || Line[tag + 6] != L'.' || Line[tag + 9] != L']') return false;
    const int mm = TwoDigits(Line, tag + 1);
    const int ss = TwoDigits(Line, tag + 4);
    const int xx = TwoDigits(Line, tag + 7);
    if (mm < 0 || ss < 0 || xx < 0) return false;
    // "[01:02.03]" gives 6000 + 200 + 3 = 6203; seconds up to 99 are accepted, so "[00:75.00]"
    // reads 7500.
    int time = mm * 6000 + ss * 100 + xx;
    if (time == 0 && !HasTextAfter(Line, tag + TimeTagLength)) return false;
    Time = negative ? -time : time;
    return true;
}

std::wstring HundredthsToTimeTag(long long Time) {
    const long long t = Time < 0 ? -Time : Time;
    const long long mm = t / 6000;
    // 600000 hundredths gives mm = 100, which cannot fit two digits.
    if (mm >= 100) return L"[00:00.00]";
    std::wstring tag = Time < 0 ? L"-[" : L"[";
    AppendTwoDigits(tag, mm);
    tag += L':';
    AppendTwoDigits(tag, (t % 6000) / 100);
    tag += L'.';
    AppendTwoDigits(tag, t % 100);
    tag += L']';
    return tag;
}

std::wstring ShiftTimeTagLine(const std::wstring& Line, int Time, int Delta) {
    // The text after the tag starts at 10, or at 11 after a leading "-".
    const size_t textStart = (!Line.empty() && Line[0] == L'-') ? TimeTagLength + 1 : TimeTagLength;
    std::wstring newLine = HundredthsToTimeTag(static_cast<long long>(Time) + Delta);
    if (textStart < Line.size()) newLine.append(Line, textStart);
    return newLine;
}

std::vector<std::wstring> OffsetLyricLines(const std::vector<std::wstring>& FoundLines, int Offset) {
    std::vector<std::wstring> lines = FoundLines;
    if (Offset == 0) return lines;
    for (std::wstring& line : lines) {
        int time = 0;
        // Lines without a valid tag, such as the header lines, stay as they are.
        if (ParseTimeTagLine(line, time)) line = ShiftTimeTagLine(line, time, Offset);
    }
    return lines;
}

std::wstring DecodeXmlEntities(const std::wstring& Text) {
    // One pass, with the result the service's texts have always been decoded
    // to: entities one kind after another (lt, gt, amp, quot, apos). Only a
    // '&' that "&amp;" gives can start a later kind, so "&amp;quot;" and
    // "&amp;apos;" give the quote itself; everything else is decoded once.
    std::wstring decoded;
    decoded.reserve(Text.size());
    size_t pos = 0;
    while (pos < Text.size()) {
        const size_t amp = Text.find(L'&', pos);
        if (amp == std::wstring::npos) {
            decoded.append(Text, pos, std::wstring::npos);
            break;
        }
        decoded.append(Text, pos, amp - pos);
        // pos now points just past the '&'.
        pos = amp + 1;
        const TEntity* entity = EntityAt(Text, pos);
        if (!entity) {
            // An '&' that starts no known entity stays as it is, and scanning goes on right after
            // it.
            decoded += L'&';
            continue;
        }
        pos += entity->Length;
        // "&amp;quot;" gives '"' here, while "&amp;lt;" falls through and gives "&lt;".
        if (entity->Char == L'&') {
            const TEntity* next = EntityAt(Text, pos);
            if (next && (next->Char == L'"' || next->Char == L'\'')) {
                decoded += next->Char;
                pos += next->Length;
                continue;
            }
        }
        decoded += entity->Char;
    }
    return decoded;
}

std::wstring SingleLineText(const std::wstring& Text) {
    std::wstring line;
    line.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const wchar_t c = Text[i];
        // CR LF gives one blank; a lone CR or LF gives one blank each.
        if (c == L'\r' && i + 1 < Text.size() && Text[i + 1] == L'\n') continue;  // the LF stands for both
        line += (c == L'\r' || c == L'\n') ? L' ' : c;
    }
    return line;
}

std::vector<std::wstring> LyricDisplayLines(const std::wstring& RawLyric) {
    const std::wstring separator = LyricLineBreak;
    std::vector<std::wstring> lines;
    size_t pos = 0;
    while (pos < RawLyric.size()) {
        size_t next = RawLyric.find(separator, pos);
        if (next == std::wstring::npos) next = RawLyric.size();
        if (next > pos) {
            const std::wstring piece = DecodeXmlEntities(RawLyric.substr(pos, next - pos));
            // "[00:12.34]Hello" gives "[00:12.34] Hello"; a piece shorter than a tag is kept
            // whole, with the blank after it.
            std::wstring line = piece.substr(0, TimeTagLength) + L" ";
            if (piece.size() > TimeTagLength) line.append(piece, TimeTagLength);
            lines.push_back(std::move(line));
        }
        // A trailing break, or none, moves pos past the end and ends the loop.
        pos = next + separator.size();
    }
    return lines;
}

} // namespace qv
