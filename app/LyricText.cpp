#include "app/LyricText.h"

#include <cstdlib>

namespace qv {

namespace {

// Two ASCII digits at text[pos], as a number; -1 otherwise.
int TwoDigits(const std::wstring& text, size_t pos) {
    const wchar_t a = text[pos], b = text[pos + 1];
    if (a < L'0' || a > L'9' || b < L'0' || b > L'9') return -1;
    return (a - L'0') * 10 + (b - L'0');
}

bool IsBlank(wchar_t c) { return c <= L' '; }

bool HasTextAfter(const std::wstring& line, size_t from) {
    for (size_t i = from; i < line.size(); ++i)
        if (!IsBlank(line[i])) return true;
    return false;
}

void AppendTwoDigits(std::wstring& out, long long value) {
    if (value < 10) out += L'0';
    out += std::to_wstring(value);
}

void ReplaceAll(std::wstring& text, const std::wstring& entity, wchar_t ch) {
    size_t pos = 0;
    while ((pos = text.find(entity, pos)) != std::wstring::npos) {
        text.replace(pos, entity.size(), 1, ch);
        ++pos;
    }
}

} // namespace

bool ParseTimeTagLine(const std::wstring& Line, int& Time) {
    if (Line.size() < TimeTagLength) return false;
    const bool negative = Line[0] == L'-';
    const size_t tag = negative ? 1 : 0;
    if (Line.size() < tag + TimeTagLength) return false;
    if (Line[tag] != L'[' || Line[tag + 3] != L':' || Line[tag + 6] != L'.' || Line[tag + 9] != L']') return false;
    const int mm = TwoDigits(Line, tag + 1);
    const int ss = TwoDigits(Line, tag + 4);
    const int xx = TwoDigits(Line, tag + 7);
    if (mm < 0 || ss < 0 || xx < 0) return false;
    int time = mm * 6000 + ss * 100 + xx;
    if (time == 0 && !HasTextAfter(Line, tag + TimeTagLength)) return false;
    Time = negative ? -time : time;
    return true;
}

std::wstring HundredthsToTimeTag(long long Time) {
    const long long t = Time < 0 ? -Time : Time;
    const long long mm = t / 6000;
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
    const size_t textStart = (!Line.empty() && Line[0] == L'-') ? TimeTagLength + 1 : TimeTagLength;
    std::wstring newLine = HundredthsToTimeTag(static_cast<long long>(Time) + Delta);
    if (textStart < Line.size()) newLine.append(Line, textStart);
    return newLine;
}

std::wstring DecodeXmlEntities(const std::wstring& Text) {
    std::wstring decoded = Text;
    ReplaceAll(decoded, L"&lt;", L'<');
    ReplaceAll(decoded, L"&gt;", L'>');
    ReplaceAll(decoded, L"&amp;", L'&');
    ReplaceAll(decoded, L"&quot;", L'"');
    ReplaceAll(decoded, L"&apos;", L'\'');
    return decoded;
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
            std::wstring line = piece.substr(0, TimeTagLength) + L" ";
            if (piece.size() > TimeTagLength) line.append(piece, TimeTagLength);
            lines.push_back(std::move(line));
        }
        pos = next + separator.size();
    }
    return lines;
}

} // namespace qv
