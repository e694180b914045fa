/*
 * Turns each dialog action into one read-modify-write of the file's ID3v2 tag: ReadTag loads a
 * fresh tag, the action edits frames, and Write saves the whole tag back. Frames the dialog acted
 * on are found again by their place, then checked against what the dialog saw (picture description
 * and bytes, or SYLT language and description). On a mismatch the result is Changed and nothing is
 * written. The read helpers for showing, ReadFrontCover and ReadSyncTags, treat an unreadable tag
 * as empty, while the write paths report open, read and write failures through TTagWork.
 */
#include "tag_dialogs/MPEGTagWork.h"

#include <memory>

#include "base/Streams.h"
#include "base/TextConv.h"
#include "tag_dialogs/JPEGImage.h"
#include "tags/Morvessel.h"

namespace qv {

namespace {

// A fresh tag read from the file (open for reading, others may only read).
TTagWork ReadTag(const std::wstring& path, TID3v2Tag& tag) {
    try {
        // The share mode lets other readers in but keeps writers out while the tag is parsed; an
        // open that throws becomes OpenFailed.
        TFileStream file(path, fmOpenRead | fmShareDenyWrite);
        const TMP3Error result = tag.ReadFromStream(file);
        // A file with no ID3v2 tag still counts as readable, so the write paths can give such a
        // file its first tag.
        return result == MP3ERR_None || result == ID3ERR_NoTag ? TTagWork::Ok : TTagWork::ReadFailed;
    } catch (...) {
        return TTagWork::OpenFailed;
    }
}

// The file's tag for showing: false unless it was read whole.
bool ReadExistingTag(const std::wstring& path, TID3v2Tag& tag) {
    try {
        TFileStream file(path, fmOpenRead | fmShareDenyWrite);
        // Unlike ReadTag, NoTag gives false here, so a file without a tag shows no cover and lists
        // no lyrics.
        return tag.ReadFromStream(file) == MP3ERR_None;
    } catch (...) {
        return false;
    }
}

TTagWork Write(TID3v2Tag& tag, const std::wstring& path) {
    return tag.WriteToFile(path) == MP3ERR_None ? TTagWork::Ok : TTagWork::WriteFailed;
}

// Lyric frames include other kinds; only SYLT frames are counted, so indexes line up with the list
// ReadSyncTags builds.
bool IsSylt(TID3v2Frame* frame) { return frame->FrameID() == IDv2_SYNCHRONIZEDLYRICS; }

// Language and description of a SYLT frame (a language beginning with a
// zero byte counts as none).
void LanguageAndDescription(const TID3v2Frame& frame, std::string& language, std::wstring& description) {
    if (!frame.GetCommentsLangNDesc(language, description)) {
        language.clear();
        description.clear();
    }
    // A zero-filled language field then compares equal to an empty listed language.
    if (!language.empty() && language[0] == '\0') language.clear();
}

// The n-th SYLT frame of the tag when it still has the listed language and
// description.
TID3v2Frame* ListedSyltFrame(const TID3v2Tag& tag, const TSyncTags& listed, int index) {
    // A stale or negative index gives nullptr before any scan, and the caller reports Changed.
    if (index < 0 || index >= listed.NumLyrics || index >= TSyncTags::MaxLyrics) return nullptr;
    int n = 0;
    for (TID3v2Frame* frame : tag.GetAllLyricFrames()) {
        if (!IsSylt(frame)) continue;
        // n counts SYLT frames only; the frame at the listed place is checked once and the scan
        // ends there, whether it matches or not.
        if (n++ != index) continue;
        std::string language;
        std::wstring description;
        LanguageAndDescription(*frame, language, description);
        return language == listed.Language[index] && description == listed.Description[index] ? frame : nullptr;
    }
    return nullptr;
}

bool IsFrontCoverJpeg(const TID3v2Frame& frame, std::wstring& description, TMemoryStream& data) {
    std::string mime;
    uint8_t type = 0;
    // Description and data are filled even when the type or MIME test fails.
    return frame.GetPicture(mime, type, description, data) && type == 3 && mime == "image/jpeg";
}

} // namespace

TTagWork CheckTagReadable(const std::wstring& path) {
    TID3v2Tag tag;
    return ReadTag(path, tag);
}

TFrontCover ReadFrontCover(const std::wstring& path) {
    TFrontCover cover;
    TID3v2Tag tag;
    // An absent tag, or one that cannot be read whole, gives a cover with Found false and
    // PictureIndex -1.
    if (!ReadExistingTag(path, tag)) return cover;
    int index = 0;
    for (TID3v2Frame* frame : tag.GetAllPictureFrames()) {
        std::wstring description;
        TMemoryStream data;
        if (IsFrontCoverJpeg(*frame, description, data)) {
            TJPEGImage image;
            // A JPEG frame whose bytes do not decode is skipped, and the search goes on.
            if (image.LoadFromBytes(data.Data())) {
                cover.Found = true;
                // index counts every picture frame, not only front covers: with a PNG first and
                // the JPEG cover second, PictureIndex is 1, and WriteID3v2 looks it up in the same
                // list.
                cover.PictureIndex = index;
                cover.Description = description;
                cover.Bytes = data.Data();
                return cover;
            }
        }
        ++index;
    }
    return cover;
}

TTagWork WriteID3v2(const std::wstring& path, const TID3v2Fields* fields, TPictureChange change,
                    const TFrontCover& shown, const std::string& newPicture, TID3v2Fields* written) {
    TID3v2Tag tag;
    // Any read problem stops the write before a field is touched.
    if (const TTagWork read = ReadTag(path, tag); read != TTagWork::Ok) return read;
    if (fields) {
        tag.SetTrack(fields->Track);
        tag.SetTitle(fields->Title);
        tag.SetArtist(fields->Artist);
        tag.SetAlbum(fields->Album);
        tag.SetYear(fields->Year);
        tag.SetGenre(fields->Genre);
        tag.SetComment(fields->Comment);
        tag.SetComposer(fields->Composer);
        tag.SetOriginalArtist(fields->OrigArtist);
        tag.SetCopyright(fields->Copyright);
        // The tag keeps the URL as ANSI text; it is converted on the way in and converted back
        // when written is filled.
        tag.SetURL(WideToAnsi(fields->URL));
        tag.SetEncodedBy(fields->EncodedBy);
    }
    if (change == TPictureChange::Delete || change == TPictureChange::Replace) {
        // The frame shown, found by its place among the pictures.
        const TID3v2Tag::FrameList pictures = tag.GetAllPictureFrames();
        // The dialog's picture is taken by its place; if the tag now has fewer pictures, nothing
        // is written.
        if (shown.PictureIndex < 0 || shown.PictureIndex >= static_cast<int>(pictures.size())) return TTagWork::Changed;
        TID3v2Frame* frame = pictures[static_cast<size_t>(shown.PictureIndex)];
        std::wstring description;
        TMemoryStream data;
        // The description and bytes must still match what the dialog showed, so a cover changed on
        // disk since the read is neither deleted nor overwritten.
        if (!IsFrontCoverJpeg(*frame, description, data) || description != shown.Description ||
            data.Data() != shown.Bytes)
            return TTagWork::Changed;
        if (change == TPictureChange::Delete) {
            tag.DeleteFrame(frame);
        } else {
            TMemoryStream picture;
            picture.WriteBuffer(newPicture.data(), static_cast<int64_t>(newPicture.size()));
            picture.SetPosition(0);
            // Replace rewrites the same frame with the shown description, so it keeps its place
            // among the pictures.
            frame->SetPicture("image/jpeg", 3, shown.Description, picture);
        }
    } else if (change == TPictureChange::Add && !newPicture.empty()) {
        // A frame of its own: never one of the pictures already there.
        TMemoryStream picture;
        picture.WriteBuffer(newPicture.data(), static_cast<int64_t>(newPicture.size()));
        picture.SetPosition(0);
        // Add ignores shown and creates a new frame with an empty description; empty bytes add
        // nothing.
        tag.AddFrame(IDv2_PICTURE)->SetPicture("image/jpeg", 3, L"", picture);
    }
    const TTagWork result = Write(tag, path);
    // written is filled from the tag after the write, so it holds the values as the tag stores
    // them rather than as they were entered.
    if (result == TTagWork::Ok && written) {
        written->Track = tag.Track();
        written->Title = tag.Title();
        written->Artist = tag.Artist();
        written->Album = tag.Album();
        written->Year = tag.Year();
        written->Genre = tag.Genre();
        written->Comment = tag.Comment();
        written->Composer = tag.Composer();
        written->OrigArtist = tag.OriginalArtist();
        written->Copyright = tag.Copyright();
        written->URL = AnsiToWide(tag.URL());
        written->EncodedBy = tag.EncodedBy();
    }
    return result;
}

TSyncTags ReadSyncTags(const std::wstring& path) {
    TSyncTags tags;
    tags.FilePath = path;
    TID3v2Tag tag;
    if (!ReadExistingTag(path, tag)) return tags;
    for (TID3v2Frame* frame : tag.GetAllLyricFrames()) {
        if (!IsSylt(frame)) continue;
        const int n = tags.NumLyrics;
        // Language and description go straight into slot n; the copies made by the lyrics call are
        // discarded.
        LanguageAndDescription(*frame, tags.Language[n], tags.Description[n]);
        std::string language;
        std::wstring description;
        tags.SyncLyrics[n] = frame->GetCommentsLyrics(language, description);
        // The loop stops at MaxLyrics so the slots never overflow; any later SYLT frames are not
        // listed.
        if (++tags.NumLyrics == TSyncTags::MaxLyrics) break;
    }
    return tags;
}

TTagWork WriteSyncLyrics(const std::wstring& path, const TSyncTags& listed, int replaceIndex,
                         const std::string& language, const std::wstring& description, const std::wstring& text) {
    TID3v2Tag tag;
    if (const TTagWork read = ReadTag(path, tag); read != TTagWork::Ok) return read;
    bool chosenPair = false;
    if (replaceIndex >= 0) {
        TID3v2Frame* chosen = ListedSyltFrame(tag, listed, replaceIndex);
        if (!chosen) return TTagWork::Changed;
        tag.DeleteFrame(chosen);
        // chosenPair is true only when the user kept the deleted frame's own language and
        // description.
        chosenPair = language == listed.Language[replaceIndex] && description == listed.Description[replaceIndex];
    }
    // The library stores an unknown language as "eng".
    const std::string stored = language.size() == 3 ? language : std::string("eng");
    // Example: replacing entry 0 with the same language and description deletes it and appends a
    // new frame; with empty text the frame is only deleted.
    if (chosenPair) {
        // The new frame takes the chosen one's own language and description:
        // a twin of the chosen frame is not the one the user picked, so it
        // stays where it is and the new frame is added behind it.
        if (!text.empty()) tag.AddFrame(IDv2_SYNCHRONIZEDLYRICS)->SetCommentsLyrics(stored, description, text);
    } else {
        // When ValidNewSyncLyricFrame refuses the pair, SetSyncLyrics is called with empty text
        // first, then again with the text, both under the stored language.
        if (!tag.ValidNewSyncLyricFrame(stored, description)) tag.SetSyncLyrics(stored, description, L"");
        tag.SetSyncLyrics(stored, description, text);
    }
    return Write(tag, path);
}

TTagWork EraseSyncLyrics(const std::wstring& path, const TSyncTags& listed, int index) {
    TID3v2Tag tag;
    if (const TTagWork read = ReadTag(path, tag); read != TTagWork::Ok) return read;
    TID3v2Frame* chosen = ListedSyltFrame(tag, listed, index);
    // Nothing is written when the listed frame is no longer at that place with that pair.
    if (!chosen) return TTagWork::Changed;
    tag.DeleteFrame(chosen);
    return Write(tag, path);
}

} // namespace qv
