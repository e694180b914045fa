// What the MPEG dialog does to the file, without window code: the front
// cover it shows, the ID3v2 fields and picture it writes, and the SYLT
// frames its lyrics page lists, writes and erases. Every operation reads a
// fresh ID3v2 tag from the file and writes it back whole.
#pragma once

#include <string>

#include "tag_dialogs/LyricsSaveOption.h"

namespace qv {

enum class TTagWork {
    Ok,
    OpenFailed,   // the file cannot be opened for reading
    ReadFailed,   // its ID3v2 tag cannot be read (a file without one is fine)
    WriteFailed,  // the tag could not be written; the file is unchanged
    Changed,      // the frame acted on is no longer where the dialog saw it
};

// The twelve ID3v2 fields of the dialog's general page, trimmed.
struct TID3v2Fields {
    std::wstring Track, Title, Artist, Album, Year, Genre, Comment, Composer, OrigArtist, Copyright, URL, EncodedBy;
};

// The front cover the dialog shows: the first APIC frame with picture type 3
// and MIME "image/jpeg" whose picture decodes.
struct TFrontCover {
    bool Found = false;
    int PictureIndex = -1;  // among the tag's picture frames
    std::wstring Description;
    std::string Bytes;
};
TFrontCover ReadFrontCover(const std::wstring& path);

// Whether a fresh tag can be read from the file (a file without one is Ok).
TTagWork CheckTagReadable(const std::wstring& path);

enum class TPictureChange { None, Delete, Replace, Add };

// Writes the fields (when given) and the picture change; `shown` names the
// frame that Delete and Replace act on (only that frame, never another
// picture with the same description), `newPicture` the bytes of Replace and
// Add. On success `written` holds the fields as the tag now has them.
TTagWork WriteID3v2(const std::wstring& path, const TID3v2Fields* fields, TPictureChange change,
                    const TFrontCover& shown, const std::string& newPicture, TID3v2Fields* written);

// The first eight SYLT frames (none when the tag cannot be read).
TSyncTags ReadSyncTags(const std::wstring& path);

// Adds a SYLT frame with the text. With replaceIndex >= 0 the listed frame
// of that index goes first (found by its place, language and description);
// a frame with the new language and description goes as well (not a twin
// of the chosen frame when the pair stays the same), so the new frame always
// ends the tag.
TTagWork WriteSyncLyrics(const std::wstring& path, const TSyncTags& listed, int replaceIndex,
                         const std::string& language, const std::wstring& description, const std::wstring& text);

// Removes the listed frame of that index.
TTagWork EraseSyncLyrics(const std::wstring& path, const TSyncTags& listed, int index);

} // namespace qv
