/*
 * Builds the text of .lrc lyric files and writes it. Two sources lead to one builder: ShownLrcText
 * takes display lines (tag, one blank, text), and ResultLrcText splits a raw result on
 * LyricLineBreak and decodes its XML entities. Both produce TSourceLine records, which LrcText
 * turns into a header plus entries under the duplicate rule. The Write functions encode that text
 * and replace the target file with the bytes, ProposedLrcFile picks the file's name and folder,
 * and LrcSaveFailureMessage words a failed save.
 */
#include "app/LrcWriter.h"

#include <algorithm>
#include <string_view>

#include "app/LyricText.h"
#include "base/AccessRefusal.h"
#include "base/ProgramFolder.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"

namespace qv {

namespace {

// Every entry starts with the break, so the file ends without one and the header needs no trailing
// break.
constexpr wchar_t LineBreak[] = L"\r\n";
constexpr wchar_t PartSeparator[] = L" / ";
// Must equal the length of PartSeparator: the reducers skip this many characters past the last
// separator to reach the last part.
constexpr size_t PartSeparatorLength = 3;
// Written before the first line, so that the first line always counts as new.
constexpr int NoTime = -99999;

// One lyric line as the writers take it: its time, the tag directly followed
// by the text, and the text alone.
struct TSourceLine {
    int Time = 0;
    std::wstring Tagged;
    std::wstring Text;
};

// A line that starts with "-" has a tag one character longer than TimeTagLength.
size_t TagLength(const std::wstring& line) { return !line.empty() && line[0] == L'-' ? TimeTagLength + 1 : TimeTagLength; }

std::wstring HeaderText(const TLrcHeader& header) {
    return L"[ar:" + header.Artist + L"]" + LineBreak + L"[ti:" + header.Title + L"]" + LineBreak + L"[al:" +
           header.Album + L"]";
}

// These two rules reduce each time's whole entry, so its parts are collected first; every other
// rule streams straight into the output.
bool Gathers(TDuplicateRule rule) {
    return rule == TDuplicateRule::SaveLastLine || rule == TDuplicateRule::SaveFirstNLastLine;
}

// The rule applied to the lines: the header first, then one entry per line
// (or a part appended to the previous entry for a line of the same time).
std::wstring LrcText(const std::vector<TSourceLine>& lines, const TLrcHeader& header, TDuplicateRule rule) {
    const bool gathering = Gathers(rule);
    std::vector<std::wstring> entries;
    std::wstring out;
    // While gathering, a new time starts an entry and a repeated time's part joins the last one;
    // the empty check keeps a part from having no entry to join.
    auto add = [&](const std::wstring& entry, bool isNew) {
        if (!gathering)
            out += entry;
        else if (isNew || entries.empty())
            entries.push_back(entry);
        else
            entries.back() += entry;
    };

    add(HeaderText(header), true);
    int previous = NoTime;
    for (const TSourceLine& line : lines) {
        // With times 1000, 1000, 2000: SaveAsIs writes three tagged lines, SaveFirstLine drops the
        // second, and the merging rules append " / " plus its text to the first line's entry.
        const bool isNew = line.Time != previous;
        std::wstring entry;
        if (isNew || rule == TDuplicateRule::SaveAsIs) {
            entry = LineBreak + line.Tagged;
        } else if (rule == TDuplicateRule::SaveFirstLine) {
            continue;
        } else {
            // Merged or gathered: a part of the previous line; an empty text adds nothing.
            entry = PartSeparator + line.Text;
            if (Trim(entry) == L"/") continue;
        }
        previous = line.Time;
        add(entry, isNew);
    }
    if (!gathering) return out;

    // The header is never reduced.
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entry 0 is the header.
        if (i == 0)
            out += entries[i];
        else
            out += rule == TDuplicateRule::SaveLastLine ? LastPartOfLine(entries[i]) : FirstAndLastPartOfLine(entries[i]);
    }
    return out;
}

} // namespace

std::wstring LastPartOfLine(const std::wstring& Line) {
    if (Line.find(PartSeparator) == std::wstring::npos) return Line;
    // For the entry CR LF, tag, "a / b / c": keep the first 12 characters (CR LF and the tag),
    // drop "a / b / " and append "c". Taking the smaller of keep and last stops a short entry from
    // repeating a part.
    const size_t last = Line.rfind(PartSeparator);
    // CR LF and the tag: 12 characters, 13 with a "-" before the tag.
    const size_t keep = std::min(Line.size(), Line.size() > 2 && Line[2] == L'-' ? size_t{13} : size_t{12});
    return Line.substr(0, std::min(keep, last)) + Line.substr(last + PartSeparatorLength);
}

std::wstring FirstAndLastPartOfLine(const std::wstring& Line) {
    const size_t first = Line.find(PartSeparator);
    if (first == std::wstring::npos) return Line;
    const size_t last = Line.rfind(PartSeparator);
    // "a / b / c" becomes "a / c"; with only two parts first equals last and the entry stays the
    // same.
    return Line.substr(0, first) + PartSeparator + Line.substr(last + PartSeparatorLength);
}

std::wstring ShownLrcText(const std::vector<std::wstring>& lyricLines, const TLrcHeader& header,
                          TDuplicateRule rule) {
    std::vector<TSourceLine> lines;
    lines.reserve(lyricLines.size());
    for (const std::wstring& display : lyricLines) {
        TSourceLine line;
        // Lines without a readable time tag, or with a negative time, are dropped.
        if (!ParseTimeTagLine(display, line.Time) || line.Time < 0) continue;
        const size_t tag = TagLength(display);
        line.Tagged = display.substr(0, tag);
        // The display puts one blank between the tag and the text; the file does not.
        const size_t textStart = tag < display.size() && display[tag] == L' ' ? tag + 1 : tag;
        if (textStart < display.size()) line.Text = display.substr(textStart);
        line.Tagged += line.Text;
        lines.push_back(std::move(line));
    }
    return LrcText(lines, header, rule);
}

std::wstring ResultLrcText(const std::wstring& rawLyric, const TLrcHeader& header, TDuplicateRule rule) {
    const std::wstring separator = LyricLineBreak;
    std::vector<TSourceLine> lines;
    size_t pos = 0;
    while (pos < rawLyric.size()) {
        size_t next = rawLyric.find(separator, pos);
        if (next == std::wstring::npos) next = rawLyric.size();
        TSourceLine line;
        // Entities are decoded before the tag is parsed; a line whose tag does not parse is
        // dropped, and the text is everything after the tag.
        line.Tagged = DecodeXmlEntities(rawLyric.substr(pos, next - pos));
        if (ParseTimeTagLine(line.Tagged, line.Time)) {
            const size_t tag = TagLength(line.Tagged);
            if (tag < line.Tagged.size()) line.Text = line.Tagged.substr(tag);
            lines.push_back(std::move(line));
        }
        // A trailing separator ends the loop here, so it yields no empty line.
        pos = next + separator.size();
    }
    return LrcText(lines, header, rule);
}

TLrcProposal ProposedLrcFile(const std::wstring& resultTargetFile, const std::wstring& currentFolder,
                             const std::wstring& resultArtist, const std::wstring& resultTitle) {
    TLrcProposal proposal;
    if (!resultTargetFile.empty()) {
        const std::wstring extension = ExtractFileExt(resultTargetFile);
        // The name keeps the target's path and swaps its extension for ".lrc"; only the folder
        // falls back to currentFolder when the target has none.
        proposal.FileName = resultTargetFile.substr(0, resultTargetFile.size() - extension.size()) + L".lrc";
        proposal.Folder = ExtractFilePath(resultTargetFile);
        if (proposal.Folder.empty()) proposal.Folder = currentFolder;
        return proposal;
    }
    // An artist or title may hold characters a file name cannot ("AC/DC").
    auto fileNamePart = [](std::wstring text) {
        for (wchar_t& c : text)
            if (c < L' ' || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) c = L'_';
        return text;
    };
    proposal.Folder = currentFolder;
    // currentFolder is joined to the name directly, so it has to end with a separator. Artist
    // "AC/DC" and title "Go" give "AC_DC - Go.lrc"; with no artist, only "Go.lrc".
    proposal.FileName = currentFolder +
                        (resultArtist.empty() ? std::wstring() : fileNamePart(resultArtist) + L" - ") +
                        fileNamePart(resultTitle) + L".lrc";
    return proposal;
}

bool WriteShownLrcFile(const std::vector<std::wstring>& lyricLines, const TLrcHeader& header, TDuplicateRule rule,
                       TEncoding_ Encoding, const std::wstring& FileName) {
    // The whole text is built and encoded first; the result is whether ReplaceFileWithBytes
    // replaced the file.
    return ReplaceFileWithBytes(FileName, EncodeLrcText(ShownLrcText(lyricLines, header, rule), Encoding));
}

bool WriteResultLrcFile(const std::wstring& Text, const TLrcHeader& Info, TDuplicateRule rule, TEncoding_ Encoding,
                        const std::wstring& FileName) {
    return ReplaceFileWithBytes(FileName, EncodeLrcText(ResultLrcText(Text, Info, rule), Encoding));
}

std::wstring LrcSaveFailureMessage(const std::wstring& FileName, const std::wstring& Shown, unsigned long Error) {
    const std::wstring head = L"가사 파일을 저장할 수 없습니다.";
    // When SaveRefusal finds a reason for Error, that reason is given; otherwise the message is
    // only the heading and the shown name.
    if (const TRefusal refusal = SaveRefusal(FileName, false, Error)) return RefusalMessage(head, Shown, refusal);
    return head + L"\n\n" + Shown;
}

} // namespace qv
