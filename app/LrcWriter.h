// Lyric files (.lrc): a header with artist, title and album, then one line
// per time-tagged lyric line, in one of four encodings. Lines, the rule for
// lines that share a time, and the encoding go in; bytes come out. No windows
// here.
#pragma once

#include <string>
#include <vector>

#include "base/LyricEncoding.h"

namespace qv {

// What happens to a line whose time equals the previous line's (a lyric line
// and its translation). The numbers are the settings value
// DUPLICATE_LYRICS_OUTPUT and the options' radio-button order.
enum class TDuplicateRule {
    SaveAsIs = 0,          // each on its own line
    SaveAsMerged = 1,      // one line: "A / B / C"
    SaveFirstLine = 2,     // only the first
    SaveLastLine = 3,      // only the text after the last " / " (the translation)
    SaveFirstNLastLine = 4 // the text before the first " / ", " / ", the text after the last
};

struct TLrcHeader {
    std::wstring Artist;
    std::wstring Title;
    std::wstring Album;
};

// Output entry reducers for the gathered rules. Line is an output entry: CR LF,
// the tag, the text, possibly with " / " parts; without " / " it stays whole.
std::wstring LastPartOfLine(const std::wstring& Line);
std::wstring FirstAndLastPartOfLine(const std::wstring& Line);

// The text of an .lrc file (without byte-order mark) from the lines shown in
// the main window's display: lyric lines "[mm:ss.xx] text", the offset
// already applied. The blank after each tag is dropped; lines with a negative
// time and lines without a valid tag are left out.
std::wstring ShownLrcText(const std::vector<std::wstring>& lyricLines, const TLrcHeader& header,
                          TDuplicateRule rule);

// The same from a result's raw lyric as the service sends it: pieces cut at
// the encoded line breaks, each entity-decoded and used as it stands.
std::wstring ResultLrcText(const std::wstring& rawLyric, const TLrcHeader& header, TDuplicateRule rule);

// Where the single-file save proposes to write the shown lyric: beside the
// searched file with the extension ".lrc" (Folder, where the dialog starts,
// is that file's folder), else "artist - title.lrc" or "title.lrc" in
// currentFolder.
// Characters a file name cannot hold become "_".
struct TLrcProposal {
    std::wstring Folder;
    std::wstring FileName;
};
TLrcProposal ProposedLrcFile(const std::wstring& resultTargetFile, const std::wstring& currentFolder,
                             const std::wstring& resultArtist, const std::wstring& resultTitle);

// The two writers of the program: text, encoding and file in one call. The
// file is built beside FileName and then moved over it, so a failed write
// leaves an existing file as it was. False on failure.
bool WriteShownLrcFile(const std::vector<std::wstring>& lyricLines, const TLrcHeader& header, TDuplicateRule rule,
                       TEncoding_ Encoding, const std::wstring& FileName);
bool WriteResultLrcFile(const std::wstring& Text, const TLrcHeader& Info, TDuplicateRule rule, TEncoding_ Encoding,
                        const std::wstring& FileName);

// Why a write of FileName failed with the system's Error, naming it by
// Shown: the file or its folder that refused (the new file is built beside
// the old one, so the folder must take it), or a full disk.
std::wstring LrcSaveFailureMessage(const std::wstring& FileName, const std::wstring& Shown, unsigned long Error);

} // namespace qv
