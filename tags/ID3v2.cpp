/*
 * Reads the ID3v2 tag at the start of a file and writes a new one in its place. ReadFromStream
 * takes the tag's size from the 10-byte header. ReadFrames then walks the frame headers up to that
 * size and keeps the first bytes of 18 known frames in FItems, indexed by the Item enum.
 * ApplyFrames turns those bytes into the wide-string properties, with fallbacks between related
 * frames. SaveToFile writes 15 of those properties, not FItems, as UTF-16 ID3v2.3 frames, pads the
 * tag and rebuilds the file through ReplaceTag; RemoveFromFile uses ReplaceTag with an empty tag.
 */
#include "tags/ID3v2.h"

#include <windows.h>

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/AnsiStringStream.h"
#include "tags/CommonQMT.h"

namespace qv {

namespace {

// The size of the tag header and of the optional footer, both 10 bytes.
constexpr int64_t HeaderSize = 10;
// Longer frames are cut to this many bytes when read, so a large frame costs no more memory than
// this.
constexpr size_t MaxFrameData = 5000;     // bytes kept of each frame
constexpr int64_t DefaultTagSize = 4096;  // a rebuilt tag is padded to this
// Caps the frame loop in ReadFrames even when the sizes it reads keep it inside the tag.
constexpr size_t MaxFrameCount = 10000;

// v3 is the four-character ID matched in both ID3v2.3 and 2.4 tags and written by SaveToFile; v2
// is the three-character ID3v2.2 ID.
struct FrameID {
    const char* v3;
    const char* v2;
};
// Items in the order of the reader's table; the writer uses the same order.
constexpr FrameID FrameIDs[18] = {
    {"TIT2", "TT2"}, {"TPE1", "TP1"}, {"TALB", "TAL"}, {"TRCK", "TRK"}, {"TYER", "TYE"}, {"TCON", "TCO"},
    {"COMM", "COM"}, {"TCOM", "TCM"}, {"TENC", "TEN"}, {"TCOP", "TCR"}, {"TLAN", "TLA"}, {"WXXX", "WXX"},
    {"TDRC", "TOR"}, {"TOPE", "TOA"}, {"TIT1", "TT1"}, {"TOAL", "TOT"}, {"TSIZ", "TSI"}, {"USLT", "ULT"},
};
// Each enumerator is the index of its row in FrameIDs and of its slot in FItems, so the three must
// keep the same order.
enum Item {
    itTitle, itArtist, itAlbum, itTrack, itYear, itGenre, itComment, itComposer, itEncoder, itCopyright,
    itLanguage, itLink, itRecordingTime, itOrigArtist, itContentGroup, itOrigAlbum, itSize, itLyrics
};

// The lead byte gives the count of continuation bytes (1 to 3); a stray continuation byte or 0xF8
// and above gives 9 and fails, and C0 and C1 leads are refused. For "\xC3\xA9": follow is 1, 0xC3
// is at least 0xC2, two bytes remain, and 0xA9 has the 10xxxxxx form, so it passes.
bool StrictUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        size_t follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        // s.size() - i <= follow means fewer than follow bytes come after the lead byte, so a
        // sequence cut short by the string's end fails.
        if (follow > 3 || (follow == 1 && c < 0xC2) || s.size() - i <= follow) return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}

// UTF-16 characters from pos up to the first zero character.
std::wstring Utf16Text(const std::string& data, size_t pos, bool bigEndian) {
    size_t end = FindUtf16Zero(data, pos);
    // Without a zero character the text runs to the data's end, rounded down to whole two-byte
    // units: data of 8 bytes from pos 3 leaves 5 bytes, so end is 3 + 4 = 7.
    if (end == std::string_view::npos) end = pos + (data.size() > pos ? (data.size() - pos) / 2 * 2 : 0);
    const std::string_view bytes = pos < end ? std::string_view(data).substr(pos, end - pos) : std::string_view();
    return bigEndian ? Utf16BEToWide(bytes) : Utf16LEToWide(bytes);
}

// The search starts at from, but the result always starts at byte 0, so the bytes before from stay
// even when one of them is zero.
std::string UpToZero(const std::string& data, size_t from = 0) {
    const size_t zero = data.find('\0', from);
    return zero == std::string::npos ? data : data.substr(0, zero);
}

// A text whose first byte says how it is stored: 1 UTF-16 with a byte-order
// mark, 2 UTF-16 big-endian; anything else is taken as UTF-8 (text that is
// not valid UTF-8 gives nothing).
std::wstring Decode(const std::string& data) {
    if (data.empty()) return std::wstring();
    std::wstring text;
    if (data[0] == 1) {
        // A mark of FE FF selects big-endian; any other two bytes are read as little-endian, and
        // bytes 1 and 2 are skipped either way.
        const bool bigEndian = data.size() >= 3 && static_cast<uint8_t>(data[1]) == 0xFE &&
                               static_cast<uint8_t>(data[2]) == 0xFF;
        text = Utf16Text(data, 3, bigEndian);
    } else if (data[0] == 2) {
        // Encoding 2 carries no mark, so the text starts right behind the encoding byte.
        text = Utf16Text(data, 1, true);
    } else {
        const std::string utf8 = UpToZero(data, 1);
        if (StrictUtf8(utf8)) text = Utf8ToWide(utf8);
    }
    return Trim(text);
}

// Seven bits per byte, highest group first; bits above the 28th are dropped. For 4,086: 4086 >> 7
// is 31 and 4086 & 0x7F is 118, giving 00 00 1F 76.
std::string Synchsafe(uint32_t v) {
    std::string s;
    for (int shift = 21; shift >= 0; shift -= 7) s.push_back(static_cast<char>((v >> shift) & 0x7F));
    return s;
}

std::string Utf16WithMark(const std::wstring& text) {
    // An empty text gives no bytes at all, not a bare byte-order mark.
    return text.empty() ? std::string() : "\xFF\xFE" + WideToUtf16LE(text);
}

// True when a frame header (an ID of capital letters and digits) or the
// tag's end stands at pos.
bool FrameOrTagEndAt(TStream& file, int64_t pos, int64_t tagEnd) {
    if (pos == tagEnd) return true;
    // A frame header must fit wholly before the tag's end to count.
    if (pos + 10 > tagEnd) return false;  // room for a whole frame header
    // This moves the stream position; ReadFrames sets the position again before each of its own
    // reads.
    file.SetPosition(pos);
    const std::string id = file.ReadBytes(4);
    if (id.size() < 4 || id[0] < 'A' || id[0] > 'Z') return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Rebuilds the file beside itself: newTag, then the file's bytes behind its
// first oldTagSize bytes.
bool ReplaceTag(const std::wstring& fileName, int64_t oldTagSize, const std::string& newTag) {
    // The new file is newTag followed by the copied rest; with oldTagSize 0 the tag goes in front
    // of every byte of the file.
    return ReplaceFileSafely(fileName, [&](TStream& out) {
        // The source is opened inside the writer, so it is open only while the new file is being
        // written.
        TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
        out.WriteBytes(newTag);
        const int64_t rest = in.Size() - oldTagSize;
        in.SetPosition(oldTagSize);
        // A file no longer than the old tag gets only the new tag.
        if (rest > 0) out.CopyFrom(in, rest);
        return true;
    });
}

} // namespace

std::wstring TID3v2::TrimText(const std::wstring& value) {
    return Trim(value);
}

void TID3v2::ResetData() {
    // Empties every item and sets each encoding to 0, so frames from an earlier read cannot reach
    // ApplyFrames.
    FItems = {};
    FExists = false;
    FVersionID = 0;
    FSize = 0;
    FTrack = 0;
    for (std::wstring* s : {&FTitle, &FArtist, &FAlbum, &FTrackString, &FYear, &FGenre, &FComment, &FComposer,
                            &FEncoder, &FCopyright, &FLanguage, &FLink, &FOrigArtist, &FLyrics, &FTSIZ})
        s->clear();
}

int64_t TID3v2::TagSizeFromHeader(const std::string& header, int64_t fileSize) {
    if (header.size() < HeaderSize || header.compare(0, 3, "ID3") != 0) return 0;
    // Bytes 6 to 9 give the size behind the header; for 00 00 1F 76 that is 4,086, and adding 10
    // gives 4,096.
    int64_t size = static_cast<int64_t>(ReadSynchsafe32(header, 6)) + HeaderSize;
    // Bit 0x10 of the flags byte announces a 10-byte footer after the frames.
    if (static_cast<uint8_t>(header[5]) & 0x10) size += HeaderSize;  // footer
    return size > fileSize ? 0 : size;
}

bool TID3v2::ReadFromFile(const std::wstring& fileName) {
    // Reset before opening, so a file that cannot be opened leaves an empty object.
    ResetData();
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        return ReadFromStream(file);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TID3v2::ReadFromStream(TStream& file) {
    ResetData();
    try {
        file.SetPosition(0);
        const std::string header = file.ReadBytes(HeaderSize);
        // Fewer than 10 bytes is the only read result that gives False; a file without "ID3" still
        // gives True with Exists false.
        if (header.size() < HeaderSize) return false;
        const int64_t fileSize = file.Size();
        if (header.compare(0, 3, "ID3") == 0) {
            FExists = true;
            FVersionID = static_cast<uint8_t>(header[3]);
            FSize = TagSizeFromHeader(header, fileSize);
        }
        // Frames are read only for major versions 2 to 4 and a nonzero size; a tag claiming more
        // than the file holds has size 0 and yields no properties, though Exists stays true.
        if (FVersionID >= 2 && FVersionID <= 4 && FSize >= 1 && ReadFrames(file, fileSize, static_cast<uint8_t>(header[5]))) ApplyFrames();
        return true;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TID3v2::ReadFrames(TStream& file, int64_t fileSize, uint8_t headerFlags) {
    const bool v22 = FVersionID == 2;
    // ID3v2.2 frame headers are a 3-byte ID and a 3-byte size; later versions have a 4-byte ID, a
    // 4-byte size and two flag bytes.
    const int64_t frameHeaderSize = v22 ? 6 : 10;
    int64_t pos = HeaderSize;
    // Bit 0x40 of the tag flags marks an extended header; it is looked at only for ID3v2.3 and
    // 2.4.
    if (!v22 && (headerFlags & 0x40)) {
        // An extended header: its size counts itself in ID3v2.4, not in 2.3.
        file.SetPosition(pos);
        const std::string ext = file.ReadBytes(4);
        if (ext.size() < 4) return true;
        // For a 2.3 extended header with size 6, pos becomes 10 + 4 + 6 = 20; in 2.4 the size
        // field, read as synchsafe, is added alone.
        pos += FVersionID == 4 ? static_cast<int64_t>(ReadSynchsafe32(ext, 0)) : 4 + static_cast<int64_t>(ReadUInt32BE(ext, 0));
    }
    for (size_t count = 0; count < MaxFrameCount && pos < FSize && pos < fileSize; ++count) {
        file.SetPosition(pos);
        const std::string h = file.ReadBytes(frameHeaderSize);
        // A first byte outside A to Z, such as the zero bytes of padding, ends the frame list.
        if (h.size() < static_cast<size_t>(frameHeaderSize) || h[0] < 'A' || h[0] > 'Z') break;
        int64_t size;
        if (v22) {
            size = ReadUInt24BE(h, 3);
        } else {
            const uint32_t raw = ReadUInt32BE(h, 4);
            // A plain size with its top bit set ends the loop.
            if (raw & 0x80000000u) break;
            // ID3v2.4 frame sizes are synchsafe; a few writers put plain
            // numbers there, which shows as a byte with its top bit set.
            const bool synchsafe = FVersionID == 4 && (raw & 0x80808080u) == 0;
            // For example, raw 0x00000100 reads as 128 when synchsafe and 256 when plain; if a
            // frame header or the tag's end lies 256 bytes on and none 128 bytes on, 256 is used.
            size = synchsafe ? ReadSynchsafe32(h, 4) : raw;
            // Others put plain numbers there without any such byte: when
            // only the plain reading leads to the next frame, it is meant.
            if (synchsafe && size != raw && !FrameOrTagEndAt(file, pos + frameHeaderSize + size, FSize) &&
                FrameOrTagEndAt(file, pos + frameHeaderSize + raw, FSize))
                size = raw;
        }
        const int64_t dataPos = pos + frameHeaderSize;
        if (dataPos + size > FSize) break;  // a frame never reaches past its tag
        // pos moves on before any continue below, so skipped frames do not stall the loop.
        pos = dataPos + size;

        // Frames with bit 0x80 of the second flag byte set are passed over without reading their
        // data.
        const bool compressed = !v22 && (static_cast<uint8_t>(h[9]) & 0x80);
        if (compressed) continue;
        const std::string id = h.substr(0, v22 ? 3 : 4);
        int item = -1;
        // The IDs in each column differ, so at most one row matches.
        for (int i = 0; i < static_cast<int>(ItemCount); ++i)
            if (id == (v22 ? FrameIDs[i].v2 : FrameIDs[i].v3)) item = i;
        if (item < 0) continue;
        Item& it = FItems[static_cast<size_t>(item)];
        // An empty frame clears what an earlier frame with the same ID left; otherwise the last
        // frame with an ID wins.
        if (size == 0) {
            it = Item();
            continue;
        }
        file.SetPosition(dataPos);
        const std::string data = file.ReadBytes(std::min<int64_t>(size, MaxFrameData));
        // Nothing could be read at dataPos, so the file ended early and the loop stops.
        if (data.empty()) break;
        // Encodings other than 0 keep their encoding byte as the first byte of Data, where Decode
        // and extract look for it.
        it.Encoding = static_cast<uint8_t>(data[0]);
        // 8-bit text is kept without its encoding byte.
        it.Data = it.Encoding == 0 ? data.substr(1) : data;
    }
    return true;
}

void TID3v2::ApplyFrames() {
    // The text of a frame stored as 8-bit text ends at its first zero byte
    // (a zero in the first place is passed over).
    auto text = [this](int item) -> std::string {
        const Item& it = FItems[static_cast<size_t>(item)];
        if (it.Encoding != 0) return it.Data;
        // For 8-bit Data "\0Abc\0x", the search from byte 1 gives "\0Abc" and the leading zero is
        // then dropped, leaving "Abc". Encoded frames come back whole, encoding byte first.
        std::string s = UpToZero(it.Data, 1);
        if (!s.empty() && s[0] == '\0') s.erase(0, 1);
        return s;
    };
    auto ansi = [&](int item) { return AnsiToWide(text(item)); };
    auto decode = [&](int item) { return Decode(text(item)); };
    auto encoding = [this](int item) { return FItems[static_cast<size_t>(item)].Encoding; };

    // Title, artist and album fall back on the content group, original
    // artist and original album.
    auto mainOrFallback = [&](int m, int f) -> std::wstring {
        // M and F keep the encoding byte of encoded frames, so they are empty only for an absent
        // frame or 8-bit text with nothing before its zero.
        const std::string M = text(m), F = text(f);
        if (M.empty() && F.empty()) return std::wstring();
        // With both frames 8-bit, the main frame wins when it has text: an empty title with
        // content group "Live" gives "Live".
        if (encoding(m) == 0 && encoding(f) == 0) return M.empty() ? ansi(f) : ansi(m);
        if (encoding(m) == 0 && F.empty()) return ansi(m);
        // Reached with at least one encoded frame: the decoded main text is used unless it decodes
        // empty, and then the decoded fallback.
        if (!M.empty() || encoding(f) != 0) {
            const std::wstring d = decode(m);
            return d.empty() ? decode(f) : d;
        }
        // Only an absent encoded main frame together with 8-bit fallback text gets here.
        return ansi(f);
    };
    // Comment, lyrics and link: [language] description, terminator, text.
    auto extract = [&](int item, bool withLanguage) -> std::wstring {
        const Item& it = FItems[static_cast<size_t>(item)];
        if (it.Data.empty()) return std::wstring();
        const uint8_t enc = it.Encoding;
        // For 8-bit frames Data has lost its encoding byte already, so only the language is
        // skipped.
        const size_t head = (enc != 0 ? 1 : 0) + (withLanguage ? 3 : 0);
        if (it.Data.size() < head) return std::wstring();
        std::string rest = it.Data.substr(head);
        if (enc == 1 || enc == 2) {
            // Example: Data 01 "eng" FF FE 00 00 FF FE 48 00 leaves rest FF FE 00 00 FF FE 48 00;
            // the zero pair at offset 2 ends the description, and FF FE 48 00 decodes to "H".
            // Without a terminator the whole rest is kept as text.
            for (size_t i = 0; i + 1 < rest.size(); i += 2) {
                if (rest[i] == 0 && rest[i + 1] == 0) {
                    rest.erase(0, i + 2);
                    break;
                }
            }
        } else {
            const size_t zero = rest.find('\0');
            if (zero != std::string::npos) rest.erase(0, zero + 1);
        }
        if (enc == 0) return AnsiToWide(UpToZero(rest));
        // The encoding byte is put back so Decode takes the same branch as for a plain text frame.
        return Decode(static_cast<char>(enc) + rest);
    };

    FTitle = mainOrFallback(itTitle, itContentGroup);
    FArtist = mainOrFallback(itArtist, itOrigArtist);
    FAlbum = mainOrFallback(itAlbum, itOrigAlbum);
    FTrackString = decode(itTrack);
    {
        // Only the part before '/' counts: "7/12" gives 7. It must be one to five digits and at
        // most 65,535, else the track is 0 while TrackString keeps the full text.
        const std::wstring t = FTrackString.substr(0, FTrackString.find(L'/'));
        FTrack = 0;
        if (!t.empty() && t.size() <= 5 && t.find_first_not_of(L"0123456789") == std::wstring::npos) {
            const unsigned long v = std::stoul(t);
            if (v <= 0xFFFF) FTrack = static_cast<uint16_t>(v);
        }
    }
    FYear = decode(itYear);
    // Without a year frame, the first four characters of the recording-time frame's text are used.
    if (FYear.empty()) FYear = decode(itRecordingTime).substr(0, 4);
    FGenre = decode(itGenre);
    // Genre text after the last ')' is kept: "(17)Rock" gives "Rock", while "(17)" alone gives an
    // empty genre.
    const size_t paren = FGenre.rfind(L')');
    if (paren != std::wstring::npos) FGenre.erase(0, paren + 1);
    FComment = extract(itComment, true);
    FLyrics = extract(itLyrics, true);
    FLink = extract(itLink, false);
    FComposer = decode(itComposer);
    FEncoder = decode(itEncoder);
    FCopyright = decode(itCopyright);
    FLanguage = decode(itLanguage);
    FOrigArtist = decode(itOrigArtist);
    FTSIZ = decode(itSize);
}

bool TID3v2::RemoveFromFile(const std::wstring& fileName) {
    try {
        int64_t tagSize = 0;
        // Held for the whole method, across the header read and the rewrite.
        TClearedAttributes attributes(fileName);
        {
            // The stream closes at the end of this block, before the file is rebuilt.
            TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
            tagSize = TagSizeFromHeader(file.ReadBytes(HeaderSize), file.Size());
        }
        // Without a tag the file is left as it is and False is returned.
        if (tagSize <= 0) return false;
        return ReplaceTag(fileName, tagSize, std::string());
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TID3v2::SaveToFile(const std::wstring& fileName) {
    try {
        // The track text wins over the number; a track of 0 without text writes no track frame.
        const std::wstring trackText = !FTrackString.empty() ? FTrackString
                                       : FTrack > 0        ? std::to_wstring(FTrack)
                                                           : std::wstring();
        const std::pair<int, const std::wstring*> texts[] = {
            {itTitle, &FTitle},         {itArtist, &FArtist},     {itAlbum, &FAlbum},
            {itTrack, &trackText},      {itYear, &FYear},         {itGenre, &FGenre},
            {itComment, &FComment},     {itComposer, &FComposer}, {itEncoder, &FEncoder},
            {itCopyright, &FCopyright}, {itLanguage, &FLanguage}, {itLink, &FLink},
            {itOrigArtist, &FOrigArtist}, {itSize, &FTSIZ},       {itLyrics, &FLyrics},
        };
        TAnsiStringStream frames;
        for (const auto& [item, value] : texts) {
            // Empty properties write no frame, so they are absent from the saved tag.
            if (value->empty()) continue;
            std::string data;
            // Link frames carry 8-bit text; comment and lyrics frames get encoding 1, language
            // "XXX", an empty UTF-16 description written as a byte-order mark and a zero pair,
            // then the marked text.
            if (item == itLink) {
                // Encoding byte 0, an empty description, the address.
                data = std::string("\0\0", 2) + WideToAnsi(*value);
            } else if (item == itComment || item == itLyrics) {
                // Encoding, language, an empty description, the text.
                data = "\x01XXX\xFF\xFE" + std::string("\0\0", 2) + Utf16WithMark(*value);
            } else {
                // Every other frame is encoding 1 followed by the marked UTF-16 text.
                data = "\x01" + Utf16WithMark(*value);
            }
            std::string header = FrameIDs[item].v3;
            // ID3v2.3 frame sizes are plain big-endian numbers, not synchsafe; the two zero bytes
            // after them are the flags.
            AppendUInt32BE(header, static_cast<uint32_t>(data.size()));
            header.append("\0\0", 2);
            frames.WriteString(header + data);
        }
        const int64_t needed = HeaderSize + frames.Size();

        // oldSize stays 0 when the file has no tag or its header claims more than the file holds,
        // and then nothing is cut.
        int64_t oldSize = 0;
        {
            TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
            oldSize = TagSizeFromHeader(file.ReadBytes(HeaderSize), file.Size());
        }
        // A small old tag with room for the frames keeps its size, so the
        // audio data stays where it was; otherwise the tag gets 4,096 bytes.
        const bool keepSize = oldSize >= needed && oldSize < DefaultTagSize + 1;
        // An old tag of 2,048 bytes with 600 needed stays 2,048; one of 8,000 becomes 4,096;
        // frames needing 5,010 bytes give a tag of exactly 5,010.
        const int64_t tagSize = keepSize ? oldSize : std::max(needed, DefaultTagSize);
        // "ID3", major version 3, then revision 0 and a zero flags byte.
        std::string tag = "ID3\x03";
        tag.append(2, '\0');
        // The size field counts everything after the 10-byte header, padding included.
        tag += Synchsafe(static_cast<uint32_t>(tagSize - HeaderSize));
        tag += frames.DataString();
        // Pads with zero bytes; the frames always fit because tagSize is at least needed.
        tag.resize(static_cast<size_t>(tagSize), '\0');

        TClearedAttributes attributes(fileName);
        // The first oldSize bytes are dropped, so the new tag takes the old one's place.
        return ReplaceTag(fileName, oldSize, tag);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

} // namespace qv
