/*
 * Frame-level ID3v2 support for major versions 2, 3 and 4: a table mapping each TFrameIDs value to
 * its ID in each version, byte helpers for synchsafe numbers and unsynchronisation, and
 * TID3v2Frame. A frame keeps its header bytes in fHeader (ID, size, flags) and its body in fData.
 * It is built with its ID, and ReadFromStream must then be called with the stream right behind
 * those ID bytes, since it reads the rest of the header itself. The typed getters decode fData by
 * its first encoding byte; the setters build a new body and pass it to StoreNewContent, which
 * clears flags that no longer fit and rewrites the size. WriteToStream and WriteUnsyncedToStream
 * set the size again from the bytes they actually write.
 */
#include "tags/ID3v2Frames.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/TextConv.h"
#include "tags/CommonQMT.h"

namespace qv {

// The row index is the TFrameIDs value; the columns are the ID3v2.2, 2.3 and 2.4 IDs. "---" and
// "----" mark a frame without an ID in that version and never match, since the constructor turns
// any ID with other characters into X's. TDRC stands in two rows of the 2.4 column; lookups take
// the first, Year.
const std::array<TID3v2FrameDescriptionData, FrameIDCount> ID3v2FrameTable = {{
    {{"XXX", "XXXX", "XXXX"}, L"Unknown/experimental Frame"},
    {{"XMP", "XMP3", "XMP3"}, L"Morvessel experimental Frame"},
    {{"TP1", "TPE1", "TPE1"}, L"Lead artist(s)/Lead performer(s)/Soloist(s)/Performing group"},
    {{"TT2", "TIT2", "TIT2"}, L"Title/Songname/Content description"},
    {{"TAL", "TALB", "TALB"}, L"Album/Movie/Show title"},
    {{"TYE", "TYER", "TDRC"}, L"Year"},
    {{"TCO", "TCON", "TCON"}, L"Content type"},
    {{"TRK", "TRCK", "TRCK"}, L"Track number/Position in set"},
    {{"TCM", "TCOM", "TCOM"}, L"Composer"},
    {{"TOA", "TOPE", "TOPE"}, L"Original artist(s)/performer(s)"},
    {{"TCR", "TCOP", "TCOP"}, L"Copyright message"},
    {{"TEN", "TENC", "TENC"}, L"Encoded by"},
    {{"TLA", "TLAN", "TLAN"}, L"Language(s)"},
    {{"TSS", "TSSE", "TSSE"}, L"Software/hardware and settings used for encoding"},
    {{"TMT", "TMED", "TMED"}, L"Media type"},
    {{"TLE", "TLEN", "TLEN"}, L"Length"},
    {{"TPB", "TPUB", "TPUB"}, L"Publisher"},
    {{"TOF", "TOFN", "TOFN"}, L"Original filename"},
    {{"TOL", "TOLY", "TOLY"}, L"Original Lyricist(s)/text writer(s)"},
    {{"TOR", "TORY", "TDOR"}, L"Original release year"},
    {{"TOT", "TOAL", "TOAL"}, L"Original album/Movie/Show title"},
    {{"TBP", "TBPM", "TBPM"}, L"BPM (Beats Per Minute)"},
    {{"TDY", "TDLY", "TDLY"}, L"Playlist delay"},
    {{"TFT", "TFLT", "TFLT"}, L"File type"},
    {{"TKE", "TKEY", "TKEY"}, L"Initial key"},
    {{"TP2", "TPE2", "TPE2"}, L"Band/Orchestra/Accompaniment"},
    {{"TP3", "TPE3", "TPE3"}, L"Conductor/Performer refinement"},
    {{"TP4", "TPE4", "TPE4"}, L"Interpreted, remixed, or otherwise modified by"},
    {{"TPA", "TPOS", "TPOS"}, L"Part of a set"},
    {{"TRC", "TSRC", "TSRC"}, L"ISRC (International Standard Recording Code)"},
    {{"TT1", "TIT1", "TIT1"}, L"Content group description"},
    {{"TT3", "TIT3", "TIT3"}, L"Subtitle/Description refinement"},
    {{"TXT", "TEXT", "TEXT"}, L"Lyricist/text writer"},
    {{"---", "TOWN", "TOWN"}, L"File owner/licensee"},
    {{"---", "TRSN", "TRSN"}, L"Internet radio station name"},
    {{"---", "TRSO", "TRSO"}, L"Internet radio station owner"},
    {{"---", "----", "TDEN"}, L"Encoding time"},
    {{"---", "----", "TDRC"}, L"Recording time"},
    {{"---", "----", "TDRL"}, L"Release time"},
    {{"---", "----", "TDTG"}, L"Tagging time"},
    {{"---", "----", "TMCL"}, L"Musician credits list"},
    {{"---", "----", "TMOO"}, L"Mood"},
    {{"---", "----", "TPRO"}, L"Produced notice"},
    {{"---", "----", "TSOA"}, L"Album sort order"},
    {{"---", "----", "TSOP"}, L"Performer sort order"},
    {{"---", "----", "TSOT"}, L"Title sort order"},
    {{"---", "----", "TSST"}, L"Set subtitle"},
    {{"TXX", "TXXX", "TXXX"}, L"User defined text information frame"},
    {{"WAF", "WOAF", "WOAF"}, L"Official audio file webpage"},
    {{"WAR", "WOAR", "WOAR"}, L"Official artist/performer webpage"},
    {{"WAS", "WOAS", "WOAS"}, L"Official audio source webpage"},
    {{"WCM", "WCOM", "WCOM"}, L"Commercial information"},
    {{"WCP", "WCOP", "WCOP"}, L"Copyright/Legal information"},
    {{"WPB", "WPUB", "WPUB"}, L"Publishers official webpage"},
    {{"---", "WORS", "WORS"}, L"Official internet radio station homepage"},
    {{"---", "WPAY", "WPAY"}, L"Payment"},
    {{"PIC", "APIC", "APIC"}, L"Attached picture"},
    {{"ULT", "USLT", "USLT"}, L"Unsychronized lyric/text transcription"},
    {{"COM", "COMM", "COMM"}, L"Comments"},
    {{"POP", "POPM", "POPM"}, L"Popularimeter"},
    {{"WXX", "WXXX", "WXXX"}, L"User defined URL link frame"},
    {{"BUF", "RBUF", "RBUF"}, L"Recommended buffer size"},
    {{"CNT", "PCNT", "PCNT"}, L"Play counter"},
    {{"CRA", "AENC", "AENC"}, L"Audio encryption"},
    {{"ETC", "ETCO", "ETCO"}, L"Event timing codes"},
    {{"EQU", "EQUA", "EQU2"}, L"Equalization"},
    {{"GEO", "GEOB", "GEOB"}, L"General encapsulated object"},
    {{"LNK", "LINK", "LINK"}, L"Linked information"},
    {{"MCI", "MCDI", "MCDI"}, L"Music CD Identifier"},
    {{"MLL", "MLLT", "MLLT"}, L"MPEG location lookup table"},
    {{"REV", "RVRB", "RVRB"}, L"Reverb"},
    {{"RVA", "RVAD", "RVA2"}, L"Relative volume adjustment"},
    {{"SLT", "SYLT", "SYLT"}, L"Synchronized lyric/text"},
    {{"STC", "SYTC", "SYTC"}, L"Synced tempo codes"},
    {{"UFI", "UFID", "UFID"}, L"Unique file identifier"},
    {{"---", "COMR", "COMR"}, L"Commercial frame"},
    {{"---", "ENCR", "ENCR"}, L"Encryption method registration"},
    {{"---", "GRID", "GRID"}, L"Group identification registration"},
    {{"---", "OWNE", "OWNE"}, L"Ownership frame"},
    {{"PRV", "PRIV", "PRIV"}, L"Private frame"},
    {{"---", "POSS", "POSS"}, L"Position synchronisation frame"},
    {{"---", "USER", "USER"}, L"Terms of use"},
    {{"---", "----", "ASPI"}, L"Audio seek point index"},
    {{"---", "----", "SEEK"}, L"Seek frame"},
    {{"---", "----", "SIGN"}, L"Signature frame"},
    {{"IPL", "IPLS", "TIPL"}, L"Involved people list"},
    {{"CRM", "----", "----"}, L"Encrypted meta frame"},
    {{"TRD", "TRDA", "----"}, L"Recording dates"},
    {{"TDA", "TDAT", "----"}, L"Date"},
    {{"TIM", "TIME", "----"}, L"Time"},
    {{"TSI", "TSIZ", "----"}, L"Size"},
}};

// Indexed by a picture frame's type byte, 0 to MaxPictureType.
const std::array<const wchar_t*, 21> PictureTypes = {
    L"Other", L"32x32 pixels file icon (PNG only)", L"Other file icon", L"Cover (front)",
    L"Cover (back)", L"Leaflet page", L"Media (e.g. lable side of CD)",
    L"Lead artist/lead performer/soloist", L"Artist/performer", L"Conductor", L"Band/Orchestra",
    L"Composer", L"Lyricist/text writer", L"Recording Location", L"During recording",
    L"During performance", L"Movie/video screen capture", L"A bright coloured fish", L"Illustration",
    L"Band/artist logotype", L"Publisher/Studio logotype",
};

namespace {

// The text-encoding byte at the start of text-bearing frame bodies.
constexpr uint8_t EncodingAnsi = 0;
constexpr uint8_t EncodingUtf16 = 1;
constexpr uint8_t EncodingUtf16BE = 2;
constexpr uint8_t EncodingUtf8 = 3;
constexpr uint8_t MaxPictureType = 20;
// SYLT header fields this program writes and reads.
constexpr uint8_t SyltMilliseconds = 2;
// ReadSyncLyrics accepts either format value, and SetCommentsLyrics always writes the millisecond
// one.
constexpr uint8_t SyltMpegFrames = 0;
constexpr uint8_t SyltLyrics = 1;
// The little-endian mark written before every UTF-16 string.
const std::string Utf16Bom("\xFF\xFE", 2);

// Frame flags: header byte, v2.3 mask, v2.4 mask.
struct FlagBits {
    // Byte is 8 for status flags and 9 for format flags; a mask of 0 means the flag has no bit in
    // ID3v2.3, so it reads false and cannot be set there.
    int Byte;
    uint8_t Mask3;
    uint8_t Mask4;
};
constexpr std::array<FlagBits, 10> FrameFlags = {{
    {8, 0x80, 0x40},  // 0 tag alter preservation
    {8, 0x40, 0x20},  // 1 file alter preservation
    {8, 0x20, 0x10},  // 2 read only
    {8, 0x1F, 0x8F},  // 3 unknown status bits
    {9, 0x80, 0x08},  // 4 compression
    {9, 0x40, 0x04},  // 5 encryption
    {9, 0x20, 0x40},  // 6 grouping identity
    {9, 0x00, 0x02},  // 7 unsynchronisation
    {9, 0x00, 0x01},  // 8 data length indicator
    {9, 0x1F, 0xB0},  // 9 unknown format bits
}};
enum FlagIndex {
    FlagTagAlter, FlagFileAlter, FlagRO, FlagStatusUnknown, FlagCompress, FlagEncrypt, FlagGroup,
    FlagUnsync, FlagDataLength, FlagFormatUnknown,
};

// No bounds check: pos must lie inside s.
uint8_t Byte(const std::string& s, size_t pos) { return static_cast<uint8_t>(s[pos]); }

// A play counter: 4 bytes, more when the value needs them (at most 8).
std::string CounterBytes(uint64_t value) {
    // Four bytes at least, one more for each further nonzero byte: 300 gives 00 00 01 2C, and
    // 4,294,967,296 gives 01 00 00 00 00.
    size_t count = 4;
    while (count < 8 && (value >> (8 * count)) != 0) ++count;
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i) out[count - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string ReadAll(TStream& stream) {
    // Reads from position 0 whatever the current position is, and leaves the position at the end.
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    std::string bytes(static_cast<size_t>(size), '\0');
    stream.ReadBuffer(bytes.data(), size);
    return bytes;
}

// A string in the frame's chosen encoding; UTF-16 strings carry a mark.
std::string EncodeString(const std::wstring& text, bool unicode) {
    // No terminator is added; an empty text in UTF-16 still gets the mark.
    return unicode ? Utf16Bom + WideToUtf16LE(text) : WideToAnsi(text);
}

std::string Terminator(bool unicode) { return unicode ? std::string(2, '\0') : std::string(1, '\0'); }

// The caller keeps pos + count within s; value holds a partial number when False comes back.
bool IsDigits(const std::wstring& s, size_t pos, size_t count, unsigned& value) {
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < L'0' || s[i] > L'9') return false;
        value = value * 10 + static_cast<unsigned>(s[i] - L'0');
    }
    return true;
}

// The next [mm:ss:mmm] tag at or after `from`, npos when there is none; a
// tag-shaped candidate with non-digits is passed over.
size_t FindTimeTag(const std::wstring& v, size_t from, uint32_t& time) {
    size_t j = from;
    // j + 10 < size keeps the closing bracket inside v. "[01:02:345]" gives (60 + 2) * 1000 + 345
    // = 62,345 ms; seconds are not range-checked, so "[00:75:000]" gives 75,000.
    while (j + 10 < v.size()) {
        if (v[j] == L'[' && v[j + 3] == L':' && v[j + 6] == L':' && v[j + 10] == L']') {
            unsigned m, s, ms;
            if (IsDigits(v, j + 1, 2, m) && IsDigits(v, j + 4, 2, s) && IsDigits(v, j + 7, 3, ms)) {
                time = (m * 60 + s) * 1000 + ms;
                return j;
            }
            // A bracketed shape with non-digits moves the search on to its closing bracket.
            j += 10;
        } else {
            ++j;
        }
    }
    return std::wstring::npos;
}

} // namespace

std::string GetFrameIDString(TFrameIDs ID, uint8_t majorVersion) {
    // Out-of-range versions or IDs give an empty string; rows without an ID in that version give
    // the dashes.
    if (majorVersion < 2 || majorVersion > 4 || ID < 0 || ID >= FrameIDCount) return std::string();
    return ID3v2FrameTable[ID].IDs[majorVersion - 2];
}

bool ValidFrameID(const std::string& s) {
    // An empty string passes; ValidFrameIDForVersion adds the length check.
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

// Only the length and the leading T are checked, so TXXX counts as well.
bool ValidTextFrameID(const std::string& s) { return s.size() >= 3 && s[0] == 'T'; }

bool ValidFrameIDForVersion(const std::string& s, uint8_t majorVersion) {
    // Any version other than 2 expects four characters.
    return s.size() == (majorVersion == 2 ? 3u : 4u) && ValidFrameID(s);
}

uint32_t SyncSafeToInt(const uint8_t* bytes) {
    // The top bit of each byte is ignored: 00 00 02 01 gives 2 * 128 + 1 = 257, and the largest
    // result is 0x0FFFFFFF.
    return (static_cast<uint32_t>(bytes[0] & 0x7F) << 21) | (static_cast<uint32_t>(bytes[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(bytes[2] & 0x7F) << 7) | (bytes[3] & 0x7F);
}

void IntToSyncSafe(uint32_t value, uint8_t* bytes) {
    // Bits above the 28th are dropped.
    bytes[0] = static_cast<uint8_t>((value >> 21) & 0x7F);
    bytes[1] = static_cast<uint8_t>((value >> 14) & 0x7F);
    bytes[2] = static_cast<uint8_t>((value >> 7) & 0x7F);
    bytes[3] = static_cast<uint8_t>(value & 0x7F);
}

bool UnsyncBytes(const std::string& source, std::string& dest) {
    bool inserted = false;
    dest.clear();
    dest.reserve(source.size() + source.size() / 16);
    for (size_t i = 0; i < source.size(); ++i) {
        dest.push_back(source[i]);
        // A zero goes after each 0xFF that precedes 0x00, a byte of 0xE0 or more, or the end: FF
        // E3 becomes FF 00 E3, and a final FF becomes FF 00. The result tells whether any zero was
        // put in.
        if (Byte(source, i) == 0xFF && (i + 1 == source.size() || Byte(source, i + 1) == 0x00 || Byte(source, i + 1) >= 0xE0)) {
            dest.push_back('\0');
            inserted = true;
        }
    }
    return inserted;
}

std::string RemoveUnsync(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    // Each zero right after a 0xFF of the source is dropped: FF 00 E3 becomes FF E3, and FF 00 00
    // becomes FF 00, because the second zero follows a zero.
    for (size_t i = 0; i < source.size(); ++i)
        if (!(source[i] == '\0' && i > 0 && Byte(source, i - 1) == 0xFF)) out.push_back(source[i]);
    return out;
}

bool UnsyncStream(TStream& Source, TStream& Dest) {
    // Only the bytes from the current position to the end are processed.
    const std::string bytes = Source.ReadBytes(Source.Size() - Source.Position());
    std::string out;
    const bool inserted = UnsyncBytes(bytes, out);
    Dest.WriteBytes(out);
    return inserted;
}

void TruncateStream(TStream& Stream) {
    // Other stream types keep their size.
    if (dynamic_cast<TFileStream*>(&Stream) || dynamic_cast<TMemoryStream*>(&Stream))
        Stream.SetSize(Stream.Position());
}

// ---------------------------------------------------------------------------

TID3v2Frame::TID3v2Frame(const std::string& aID, uint8_t aVersion)
    : fVersion(aVersion), fIDString(aID), fCharCode(CodePages[0]) {
    // An ID that does not suit the version becomes "XXX" or "XXXX", the IDs of row 0; the rest of
    // the header starts as zeros.
    const size_t idLength = aVersion == 2 ? 3 : 4;
    fHeader.assign(aVersion == 2 ? 6 : 10, '\0');
    if (!ValidFrameIDForVersion(aID, aVersion)) fIDString = std::string(idLength, 'X');
    fHeader.replace(0, idLength, fIDString);
}

bool TID3v2Frame::FlagSet(int index) const {
    // ID3v2.2 frame headers have no flag bytes.
    if (fVersion == 2) return false;
    const FlagBits& f = FrameFlags[index];
    return (Byte(fHeader, f.Byte) & (fVersion == 3 ? f.Mask3 : f.Mask4)) != 0;
}

void TID3v2Frame::ChangeFlag(int index, bool set) {
    if (fVersion == 2) return;
    const FlagBits& f = FrameFlags[index];
    const uint8_t mask = fVersion == 3 ? f.Mask3 : f.Mask4;
    const uint8_t old = Byte(fHeader, f.Byte);
    // Multi-bit masks, such as the unknown-bit rows, set or clear all their bits at once.
    fHeader[f.Byte] = static_cast<char>(set ? (old | mask) : (old & ~mask));
}

// These two bits ask for the frame to be discarded, so the getters report preservation when the
// bit is clear.
bool TID3v2Frame::FlagTagAlterPreservation() const { return !FlagSet(FlagTagAlter); }
bool TID3v2Frame::FlagFileAlterPreservation() const { return !FlagSet(FlagFileAlter); }
bool TID3v2Frame::FlagReadOnly() const { return FlagSet(FlagRO); }
bool TID3v2Frame::FlagUnknownStatus() const { return FlagSet(FlagStatusUnknown); }
bool TID3v2Frame::FlagCompression() const { return FlagSet(FlagCompress); }
bool TID3v2Frame::FlagEncryption() const { return FlagSet(FlagEncrypt); }
bool TID3v2Frame::FlagGroupingIndentity() const { return FlagSet(FlagGroup); }
void TID3v2Frame::SetFlagGroupingIndentity(bool value) { ChangeFlag(FlagGroup, value); }
bool TID3v2Frame::FlagUnsynchronisation() const { return FlagSet(FlagUnsync); }
bool TID3v2Frame::FlagDataLengthIndicator() const { return FlagSet(FlagDataLength); }
bool TID3v2Frame::FlagUnknownEncoding() const { return FlagSet(FlagFormatUnknown); }

// Tag-alter, file-alter and grouping bits stay; BodyToWrite writes the group byte again.
void TID3v2Frame::ClearFlagsForNewContent() {
    for (int index : {FlagRO, FlagStatusUnknown, FlagCompress, FlagEncrypt, FlagUnsync, FlagDataLength, FlagFormatUnknown})
        ChangeFlag(index, false);
}

void TID3v2Frame::UpdateFrameSize(int Size) {
    // A negative Size stands for the length of fData. In 2.4, 300 is written synchsafe as 00 00 02
    // 2C.
    const uint32_t size = static_cast<uint32_t>(Size < 0 ? fData.size() : static_cast<size_t>(Size));
    std::string bytes;
    if (fVersion == 2) {
        AppendUInt24BE(bytes, size & 0xFFFFFF);
    } else if (fVersion == 3) {
        AppendUInt32BE(bytes, size);
    } else {
        bytes.resize(4);
        IntToSyncSafe(size, reinterpret_cast<uint8_t*>(bytes.data()));
    }
    fHeader.replace(fVersion == 2 ? 3 : 4, bytes.size(), bytes);
}

void TID3v2Frame::ReadFromStream(TStream& aStream) {
    fParsable = true;
    const size_t idLength = fVersion == 2 ? 3 : 4;
    // The ID bytes are already in fHeader from the constructor, so only the size and flags are
    // read here.
    aStream.ReadBuffer(&fHeader[idLength], static_cast<int64_t>(fHeader.size() - idLength));
    uint32_t size;
    if (fVersion == 2) {
        size = ReadUInt24BE(fHeader, 3);
    } else if (fVersion == 3) {
        size = ReadUInt32BE(fHeader, 4);
        // In 2.3 any format bit other than grouping (0x20), such as compression or encryption,
        // makes the frame unparsable.
        if (Byte(fHeader, 9) & 0xDF) fParsable = false;
    } else {
        size = SyncSafeToInt(reinterpret_cast<const uint8_t*>(fHeader.data() + 4));
        // In 2.4 only grouping (0x40), unsynchronisation (0x02) and the data-length indicator
        // (0x01) keep the frame parsable.
        if (Byte(fHeader, 9) & 0xBC) fParsable = false;
    }
    // A frame never reaches past what is left of its tag.
    if (static_cast<int64_t>(size) > aStream.Size() - aStream.Position())
        throw EReadError("ID3v2 frame " + fIDString + " is larger than its tag");
    // A frame larger than what is left of the stream throws EReadError above, rather than giving a
    // short body.
    std::string body = aStream.ReadBytes(size);
    if (body.size() != size) throw EReadError("Stream read error");
    // Unsynchronisation is undone first, because the group byte and data length lie inside the
    // unsynchronised bytes.
    if (fVersion == 4 && FlagUnsynchronisation()) body = RemoveUnsync(body);

    fData.clear();
    // An unparsable frame keeps its whole body, group byte and data length included, and is
    // written back as it came.
    if (!fParsable) {
        fData = std::move(body);
        return;
    }
    size_t pos = 0;
    // The group byte comes before the data-length indicator when both are present.
    if (FlagGroupingIndentity()) {
        if (body.size() < pos + 1) throw EReadError("ID3v2 frame " + fIDString + " lacks its group byte");
        fGroupID = Byte(body, pos);
        pos += 1;
    }
    if (FlagDataLengthIndicator()) {
        if (body.size() < pos + 4) throw EReadError("ID3v2 frame " + fIDString + " lacks its data length");
        // The data length is read as a plain big-endian number and kept only in fDataLength.
        fDataLength = ReadUInt32BE(body, pos);
        pos += 4;
    }
    body.erase(0, pos);
    fData = std::move(body);
}

namespace {
// Largest frame size each header layout can carry.
uint32_t MaxFrameSize(uint8_t version) { return version == 2 ? 0xFFFFFFu : version == 3 ? 0xFFFFFFFFu : 0x0FFFFFFFu; }
}

// The frame's bytes behind its header as they are written: a parsable frame
// carries its group byte but no data-length indicator.
std::string TID3v2Frame::BodyToWrite() {
    std::string body;
    if (fParsable) {
        // fDataLength is not written back, so its flag is cleared; this changes fHeader, which is
        // written next.
        ChangeFlag(FlagDataLength, false);
        if (FlagGroupingIndentity()) body.push_back(static_cast<char>(fGroupID));
    }
    // For an unparsable frame only fData goes out, and it already holds its group byte and data
    // length.
    return body + fData;
}

void TID3v2Frame::WriteToStream(TStream& aStream) {
    // The body goes out unchanged, so the flag must not claim unsynchronisation.
    ChangeFlag(FlagUnsync, false);
    const std::string body = BodyToWrite();
    if (body.size() > MaxFrameSize(fVersion)) throw EWriteError("ID3v2 frame " + fIDString + " is too large");
    // The size field is set from the bytes about to be written, not from fData.
    UpdateFrameSize(static_cast<int>(body.size()));
    aStream.WriteBytes(fHeader);
    aStream.WriteBytes(body);
}

void TID3v2Frame::WriteUnsyncedToStream(TStream& aStream) {
    std::string unsynced;
    // The flag is set only when zeros were put in; in ID3v2.3 the flag has no bit, so the header
    // records nothing.
    ChangeFlag(FlagUnsync, UnsyncBytes(BodyToWrite(), unsynced));
    if (unsynced.size() > MaxFrameSize(fVersion)) throw EWriteError("ID3v2 frame " + fIDString + " is too large");
    UpdateFrameSize(static_cast<int>(unsynced.size()));
    aStream.WriteBytes(fHeader);
    aStream.WriteBytes(unsynced);
}

void TID3v2Frame::GetData(TStream& Data) const {
    // Appends the raw body at Data's current position; an empty body writes nothing.
    if (!fData.empty()) Data.WriteBytes(fData);
}

void TID3v2Frame::SetData(TStream& Data) {
    // Unlike the typed setters, this leaves the flags and fParsable as they are.
    fData = ReadAll(Data);
    UpdateFrameSize();
}

TID3v2FrameTypes TID3v2Frame::FrameType() const {
    // The checks run in order: the user text frame before the generic T rule, so TXXX is never a
    // plain text frame.
    if (!ValidFrameIDForVersion(fIDString, fVersion)) return FT_INVALID;
    const std::string& id = fIDString;
    if (fVersion == 2) {
        if (id == "TXX") return FT_UserTextFrame;
        if (id[0] == 'T') return FT_TextFrame;
        if (id == "WXX") return FT_UserDefinedURLFrame;
        if (id == "COM") return FT_CommentFrame;
        if (id == "ULT" || id == "SLT") return FT_LyricFrame;
        if (id == "PIC") return FT_PictureFrame;
        if (id == "POP") return FT_PopularimeterFrame;
        for (const char* url : {"WCM", "WCP", "WAF", "WAR", "WAS", "WPB"})
            if (id == url) return FT_URLFrame;
        return FT_UNKNOWN;
    }
    if (id == "TXXX") return FT_UserTextFrame;
    if (id[0] == 'T') return FT_TextFrame;
    if (id == "WXXX") return FT_UserDefinedURLFrame;
    if (id == "COMM") return FT_CommentFrame;
    if (id == "USLT" || id == "SYLT") return FT_LyricFrame;
    if (id == "APIC") return FT_PictureFrame;
    if (id == "POPM") return FT_PopularimeterFrame;
    for (const char* url : {"WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB"})
        if (id == url) return FT_URLFrame;
    return FT_UNKNOWN;
}

namespace {
int FindTableRow(const std::string& id, uint8_t version) {
    if (version < 2 || version > 4) return -1;
    // The first matching row wins, so a 2.4 TDRC frame gives row 5, Year.
    for (int row = 0; row < FrameIDCount; ++row)
        if (id == ID3v2FrameTable[row].IDs[version - 2]) return row;
    return -1;
}
}

TFrameIDs TID3v2Frame::FrameID() {
    if (fID != IDv2_UNKNOWN) return fID;
    const int row = FindTableRow(fIDString, fVersion);
    // Row 0 (the X IDs) is not stored, so fID stays unknown and the search runs again on each
    // call.
    if (row > 0) fID = static_cast<TFrameIDs>(row);
    return fID;
}

std::wstring TID3v2Frame::FrameTypeDescription() const {
    if (fID != IDv2_UNKNOWN) return ID3v2FrameTable[fID].Description;
    const int row = FindTableRow(fIDString, fVersion);
    if (row >= 0) return ID3v2FrameTable[row].Description;
    return L"Unknown Frame (" + AnsiToWide(fIDString) + L")";
}

// ---------------------------------------------------------------------------
// Contents

bool TID3v2Frame::IsSyncLyricFrame() const {
    // Compares with the SLT or SYLT ID of the frame's own version.
    return fIDString == GetFrameIDString(IDv2_SYNCHRONIZEDLYRICS, fVersion);
}

std::wstring TID3v2Frame::DecodeText(uint8_t encoding, size_t first, size_t end) const {
    std::wstring text;
    DecodeTextInto(encoding, first, end, text);
    // SYLT text is left untrimmed, so a leading line feed or space survives.
    return IsSyncLyricFrame() ? text : Trim(text);
}

void TID3v2Frame::DecodeTextInto(uint8_t encoding, size_t first, size_t end, std::wstring& text) const {
    text.clear();
    // end is clamped to the body, and an empty or inverted range gives an empty text.
    end = std::min(end, fData.size());
    if (first >= end) return;
    // A view of the frame's bytes: a SYLT frame decodes one text per lyric
    // line, and copies of each would cost more than the decoding.
    const std::string_view bytes = std::string_view(fData).substr(first, end - first);
    switch (encoding) {
    case EncodingUtf16:
        // A FE FF mark selects big-endian and FF FE little-endian; both marks are dropped, and
        // text without a mark is read as little-endian.
        if (bytes.size() >= 2 && Byte(fData, first) == 0xFE && Byte(fData, first + 1) == 0xFF)
            text = Utf16BEToWide(bytes.substr(2));
        else if (bytes.size() >= 2 && Byte(fData, first) == 0xFF && Byte(fData, first + 1) == 0xFE)
            AppendUtf16LE(text, bytes.substr(2));
        else
            AppendUtf16LE(text, bytes);
        break;
    case EncodingUtf16BE:
        text = Utf16BEToWide(bytes);
        break;
    case EncodingUtf8:
        text = Utf8ToWide(std::string(bytes));
        break;
    default:
        // With auto-correction the frame's code page is tried first; an empty result falls back on
        // the default 8-bit conversion.
        if (fAutoCorrectCodepage) text = AnsiToWide(std::string(bytes), fCharCode.CodePage);
        if (text.empty()) text = AnsiToWide(std::string(bytes));
        break;
    }
}

// Scans for the terminator of a string starting at `start`; *textEnd gets
// the string's end, the result is where the next field begins.
size_t TID3v2Frame::TerminatorEnd(uint8_t encoding, size_t start, size_t* textEnd) const {
    // For 8-bit "ab\0cd" from 0, textEnd is 2 and the next field begins at 3; without a terminator
    // both are the body's end.
    const size_t n = fData.size();
    const char* data = fData.data();
    if (encoding == EncodingUtf16 || encoding == EncodingUtf16BE) {
        const size_t i = FindUtf16Zero(fData, start);
        if (i != std::string_view::npos) {
            *textEnd = i;
            return i + 2;
        }
    } else if (start < n) {
        if (const void* zero = std::memchr(data + start, 0, n - start)) {
            const size_t i = static_cast<size_t>(static_cast<const char*>(zero) - data);
            *textEnd = i;
            return i + 1;
        }
    }
    *textEnd = n;
    return n;
}

// UTF-16 is used when asked to always (for the methods that honour it), for
// any character above U+00FF, and when some text would not survive the
// system's 8-bit code page unchanged.
bool TID3v2Frame::UseUnicode(bool honourAlways, std::initializer_list<const std::wstring*> texts) const {
    // honourAlways is false where only a description is checked, as for URLs and pictures.
    if (honourAlways && fAlwaysWriteUnicode) return true;
    for (const std::wstring* text : texts) {
        if (std::any_of(text->begin(), text->end(), [](wchar_t c) { return c > 0xFF; })) return true;
        if (!IsRepresentable(*text)) return true;
    }
    return false;
}

void TID3v2Frame::StoreNewContent(std::string data) {
    // Flags such as compression or unsynchronisation described the old bytes, not the new ones.
    ClearFlagsForNewContent();
    fParsable = true;
    fData = std::move(data);
    UpdateFrameSize();
}

std::wstring TID3v2Frame::GetText() const {
    if (!fParsable || fData.empty()) return std::wstring();
    // Byte 0 is the encoding; the text runs from byte 1 to the end.
    return DecodeText(Byte(fData, 0), 1, fData.size());
}

void TID3v2Frame::SetText(const std::wstring& Value) {
    const bool unicode = UseUnicode(true, {&Value});
    // The encoding byte, 1 or 0, then the text without a terminator.
    StoreNewContent(std::string(1, static_cast<char>(unicode ? EncodingUtf16 : EncodingAnsi)) + EncodeString(Value, unicode));
}

std::wstring TID3v2Frame::GetUserText(std::wstring& Description) const {
    Description.clear();
    // Fewer than 3 bytes gives an empty description and value.
    if (!fParsable || fData.size() < 3) return std::wstring();
    const uint8_t encoding = Byte(fData, 0);
    size_t descEnd;
    // The value starts behind the description's terminator; without one, the value is empty.
    const size_t next = TerminatorEnd(encoding, 1, &descEnd);
    Description = DecodeText(encoding, 1, descEnd);
    return DecodeText(encoding, next, fData.size());
}

void TID3v2Frame::SetUserText(const std::wstring& Description, const std::wstring& Value) {
    const bool unicode = UseUnicode(true, {&Description, &Value});
    StoreNewContent(std::string(1, static_cast<char>(unicode ? EncodingUtf16 : EncodingAnsi)) +
                    EncodeString(Description, unicode) + Terminator(unicode) + EncodeString(Value, unicode));
}

bool TID3v2Frame::GetCommentsLangNDesc(std::string& Language, std::wstring& Description) const {
    Language.clear();
    Description.clear();
    if (!fParsable || fData.size() < 5) return false;
    // Bytes 1 to 3 are the language; the description starts at 4, or at 6 in SYLT frames, behind
    // the time format and content type bytes.
    Language = fData.substr(1, 3);
    const uint8_t encoding = Byte(fData, 0);
    const size_t start = std::min(fData.size(), IsSyncLyricFrame() ? size_t(6) : size_t(4));
    size_t descEnd;
    TerminatorEnd(encoding, start, &descEnd);
    Description = DecodeText(encoding, start, descEnd);
    return true;
}

std::wstring TID3v2Frame::GetCommentsLyrics(std::string& Language, std::wstring& Description) const {
    if (!GetCommentsLangNDesc(Language, Description)) return std::wstring();
    const uint8_t encoding = Byte(fData, 0);
    const bool sylt = IsSyncLyricFrame();
    size_t descEnd;
    // The terminator is found a second time to learn where the text begins.
    const size_t next = TerminatorEnd(encoding, std::min(fData.size(), sylt ? size_t(6) : size_t(4)), &descEnd);
    return sylt ? ReadSyncLyrics(encoding, next) : DecodeText(encoding, next, fData.size());
}

// Reads the entries of a SYLT frame as lines of [mm:ss:mmm] tags and text.
// Two byte forms are read: the standard one (a line feed at the start of an
// entry's text marks a new line; UTF-16 entries carry a byte-order mark) and
// the older form this program wrote (a single 0x0A byte before an entry,
// UTF-16 entries without a mark, one more terminator after the last entry).
std::wstring TID3v2Frame::ReadSyncLyrics(uint8_t encoding, size_t pos) const {
    const size_t n = fData.size();
    if (n < 6) return std::wstring();
    const uint8_t format = Byte(fData, 4);
    // Only lyrics content (type 1) in one of the two accepted time formats is read. The time goes
    // to AppendMillisecondTimeTag whichever format byte the frame has.
    if (Byte(fData, 5) != SyltLyrics || (format != SyltMilliseconds && format != SyltMpegFrames))
        return std::wstring();
    std::wstring result;
    result.reserve(n);
    std::wstring text;  // one line's text, its storage reused line after line
    // The older-form test runs once for the whole frame, so every entry is read the same way.
    const bool older = encoding == EncodingUtf16 && OlderUtf16SyncLyrics(pos);
    size_t i = pos;
    // At least five bytes must remain: one of text or terminator and four of time.
    while (i + 4 < n) {
        bool newLine = false;
        if (encoding == EncodingUtf16 && Byte(fData, i) == 0x0A) {
            // The older form's line-feed byte: in a frame of that form, or
            // not followed by the high byte of a UTF-16 line feed, or
            // followed by an empty text.
            const bool utf16LineFeed = !older && Byte(fData, i + 1) == 0x00 && Byte(fData, i + 2) != 0x00;
            // The byte is taken as a new-line mark and skipped, so the text decodes from the next
            // byte.
            if (!utf16LineFeed) {
                newLine = true;
                ++i;
            }
        }
        size_t textEnd;
        const size_t next = TerminatorEnd(encoding, i, &textEnd);
        DecodeTextInto(encoding, i, textEnd, text);
        size_t skip = 0;
        // A line feed opening the decoded text marks a new line and is not copied.
        if (!text.empty() && text[0] == L'\n') {
            newLine = true;
            skip = 1;
        }
        if (next + 4 > n) break;  // an entry without its time
        const uint32_t time = ReadUInt32BE(fData, next);
        if (newLine) result += L'\n';
        // The new line, when marked, comes before the entry's time tag, and the text follows the
        // tag.
        AppendMillisecondTimeTag(result, time);
        result.append(text, skip, std::wstring::npos);
        // The four time bytes are skipped.
        i = next + 4;
    }
    return result;
}

// True when the UTF-16 entries from `pos` are exactly the older form: a
// 0x0A byte before an entry is a byte of its own, and one more terminator
// closes the list. A line-feed byte followed by a character whose low byte
// is zero (U+AC00 and the like) looks like a UTF-16 line feed on its own.
bool TID3v2Frame::OlderUtf16SyncLyrics(size_t pos) const {
    const size_t n = fData.size();
    size_t i = pos;
    while (i + 4 < n) {
        // Every 0x0A at an entry's start is taken as the separate line-feed byte.
        if (Byte(fData, i) == 0x0A) ++i;
        size_t textEnd;
        const size_t next = TerminatorEnd(EncodingUtf16, i, &textEnd);
        // An entry without a terminator or without its time means the frame is not in the older
        // form.
        if (textEnd == n || next + 4 > n) return false;
        i = next + 4;
    }
    // After the last entry exactly two bytes must remain, both zero.
    return i > pos && i + 2 == n && fData[i] == '\0' && fData[i + 1] == '\0';
}

// Builds the SYLT entries of a text of [mm:ss:mmm] tags in the standard
// form: each entry is its text (UTF-16 with a mark, or 8-bit), a terminator
// and the time in milliseconds; a line feed at the start of the text marks
// an entry that begins a new line. Text before the first tag is dropped.
std::string TID3v2Frame::SyncLyricsEntries(const std::wstring& Value, bool unicode) const {
    std::wstring v = Value;
    // The added zero gives the last text an end; textEnd at v.size() - 1 leaves it out.
    if (v.empty() || v.back() != L'\0') v += L'\0';
    std::string out;
    uint32_t time = 0;
    size_t tag = FindTimeTag(v, 0, time);
    bool newLine = false;
    while (tag != std::wstring::npos) {
        uint32_t nextTime = 0;
        const size_t next = FindTimeTag(v, tag + 11, nextTime);
        const size_t textEnd = next == std::wstring::npos ? v.size() - 1 : next;
        std::wstring text = v.substr(tag + 11, textEnd - (tag + 11));
        // A line feed ending one entry's text moves to the start of the next entry's text. In
        // 8-bit form, "[00:01:000]Hi\n[00:02:500]There" gives "Hi", 00, 00 00 03 E8, then
        // "\nThere", 00, 00 00 09 C4.
        const bool endsLine = !text.empty() && text.back() == L'\n';
        if (endsLine) text.pop_back();
        if (newLine) text.insert(0, 1, L'\n');
        newLine = endsLine;
        out += EncodeString(text, unicode) + Terminator(unicode);
        AppendUInt32BE(out, time);
        tag = next;
        time = nextTime;
    }
    return out;
}

void TID3v2Frame::SetCommentsLyrics(const std::string& Language, const std::wstring& Description,
                                    const std::wstring& Value) {
    const bool unicode = UseUnicode(true, {&Description, &Value});
    const bool sylt = IsSyncLyricFrame();
    std::string data(1, static_cast<char>(unicode ? EncodingUtf16 : EncodingAnsi));
    // Any language that is not exactly 3 bytes is replaced by "eng".
    data += Language.size() == 3 ? Language : std::string("eng");
    if (sylt) {
        // SYLT frames always get the millisecond format and the lyrics content type.
        data.push_back(static_cast<char>(SyltMilliseconds));
        data.push_back(static_cast<char>(SyltLyrics));
    }
    // An empty description gets no byte-order mark, only the terminator.
    if (!Description.empty()) data += EncodeString(Description, unicode);
    data += Terminator(unicode);
    data += sylt ? SyncLyricsEntries(Value, unicode) : EncodeString(Value, unicode);
    StoreNewContent(std::move(data));
}

// The URL is the whole body as bytes; an unparsable frame gives an empty one.
std::string TID3v2Frame::GetURL() const { return fParsable ? fData : std::string(); }

// An empty URL is stored as one space, so the body is never empty.
void TID3v2Frame::SetURL(const std::string& Value) { StoreNewContent(Value.empty() ? std::string(" ") : Value); }

std::string TID3v2Frame::GetUserdefinedURL(std::wstring& Description) const {
    Description.clear();
    // At least the encoding byte and one more are needed.
    if (!fParsable || fData.size() < 2) return std::string();
    const uint8_t encoding = Byte(fData, 0);
    size_t descEnd;
    const size_t next = TerminatorEnd(encoding, 1, &descEnd);
    Description = DecodeText(encoding, 1, descEnd);
    // The URL is the 8-bit bytes after the description's terminator, trimmed.
    return Trim(fData.substr(next));
}

void TID3v2Frame::SetUserdefinedURL(const std::wstring& Description, const std::string& URL) {
    // Only the description decides the encoding; the URL is appended as given, without a
    // terminator.
    const bool unicode = UseUnicode(false, {&Description});
    StoreNewContent(std::string(1, static_cast<char>(unicode ? EncodingUtf16 : EncodingAnsi)) +
                    EncodeString(Description, unicode) + Terminator(unicode) + URL);
}

bool TID3v2Frame::GetPicture(std::string& Mime, uint8_t& PicType, std::wstring& Description,
                             TStream& PictureData) const {
    Mime.clear();
    PicType = 0;
    Description.clear();
    if (!fParsable) return false;
    const size_t n = fData.size();
    const uint8_t encoding = n > 0 ? Byte(fData, 0) : 0;
    size_t descStart;
    // ID3v2.2 stores a three-character image format at bytes 1 to 3 and the type at 4; later
    // versions store a zero-terminated MIME type from byte 1, then the type.
    if (fVersion == 2) {
        if (n <= 6) return false;
        Mime = fData.substr(1, 3);
        PicType = Byte(fData, 4);
        descStart = 5;
    } else {
        if (n <= 4) return false;
        const size_t zero = fData.find('\0', 1);
        const size_t mimeEnd = zero == std::string::npos ? n : zero;
        Mime = fData.substr(1, mimeEnd - 1);
        // No type byte after the MIME type means no picture.
        if (mimeEnd + 1 >= n) return false;
        PicType = Byte(fData, mimeEnd + 1);
        descStart = mimeEnd + 2;
    }
    size_t descEnd;
    const size_t next = TerminatorEnd(encoding, descStart, &descEnd);
    Description = DecodeText(encoding, descStart, descEnd);
    // No bytes after the description's terminator means no picture data, though Mime, type and
    // description are already set.
    if (next >= n) return false;
    // Written at PictureData's current position.
    PictureData.WriteBuffer(fData.data() + next, static_cast<int64_t>(n - next));
    return true;
}

void TID3v2Frame::SetPicture(const std::string& Mime, uint8_t PicType, const std::wstring& Description,
                             TStream& PictureData) {
    const bool unicode = UseUnicode(false, {&Description});
    std::string data(1, static_cast<char>(unicode ? EncodingUtf16 : EncodingAnsi));
    if (fVersion == 2) {
        // Any MIME type other than image/png is stored as JPG.
        data += Mime == "image/png" ? "PNG" : "JPG";
    } else {
        data += Mime;
        data.push_back('\0');
    }
    // Types above 20 become 0, Other.
    data.push_back(static_cast<char>(PicType > MaxPictureType ? 0 : PicType));
    data += EncodeString(Description, unicode) + Terminator(unicode);
    data += ReadAll(PictureData);
    StoreNewContent(std::move(data));
}

void TID3v2Frame::ReadPopularimeter(std::string& email, uint8_t& rating, uint64_t& counter) const {
    email.clear();
    rating = 0;
    counter = 0;
    if (!fParsable) return;
    const size_t zero = fData.find('\0');
    // Without a zero the whole body is the e-mail, and rating and counter stay 0.
    if (zero == std::string::npos) {
        email = fData;
        return;
    }
    email = fData.substr(0, zero);
    if (zero + 1 < fData.size()) rating = Byte(fData, zero + 1);
    // The counter has at least 4 bytes and grows when it overflows; up to 8
    // bytes are carried.
    const size_t counterStart = zero + 2;
    // A counter shorter than 4 or longer than 8 bytes is ignored and reads as 0; 00 00 01 00 gives
    // 256.
    if (counterStart + 4 <= fData.size() && fData.size() - counterStart <= 8)
        for (size_t i = counterStart; i < fData.size(); ++i) counter = (counter << 8) | Byte(fData, i);
}

uint8_t TID3v2Frame::GetRating(std::string& UserEMail) const {
    uint8_t rating;
    uint64_t counter;
    ReadPopularimeter(UserEMail, rating, counter);
    return rating;
}

uint64_t TID3v2Frame::GetPersonalPlayCounter(std::string& UserEMail) const {
    uint8_t rating;
    uint64_t counter;
    ReadPopularimeter(UserEMail, rating, counter);
    return counter;
}

void TID3v2Frame::SetRating(const std::string& UserEMail, uint8_t Value) {
    std::string email;
    uint8_t rating;
    uint64_t counter;
    ReadPopularimeter(email, rating, counter);
    // The e-mail becomes UserEMail while the stored counter is kept; a counter of 0 writes no
    // counter bytes.
    std::string data = UserEMail + '\0' + static_cast<char>(Value);
    if (counter != 0) data += CounterBytes(counter);
    StoreNewContent(std::move(data));
}

void TID3v2Frame::SetPersonalPlayCounter(const std::string& UserEMail, uint64_t Value) {
    std::string email;
    uint8_t rating;
    uint64_t counter;
    ReadPopularimeter(email, rating, counter);
    // The stored rating is kept; a count of 0 writes no counter bytes.
    std::string data = UserEMail + '\0' + static_cast<char>(rating);
    if (Value != 0) data += CounterBytes(Value);
    StoreNewContent(std::move(data));
}

bool TID3v2Frame::GetPrivateFrame(std::string& OwnerID, TStream& Data) const {
    OwnerID.clear();
    if (!fParsable) return false;
    const size_t zero = fData.find('\0');
    // Without a zero the whole body is the owner and False comes back.
    if (zero == std::string::npos) {
        OwnerID = fData;
        return false;
    }
    OwnerID = fData.substr(0, zero);
    // An owner with no data after it gives False.
    if (zero + 1 >= fData.size()) return false;
    Data.WriteBuffer(fData.data() + zero + 1, static_cast<int64_t>(fData.size() - zero - 1));
    return true;
}

void TID3v2Frame::SetPrivateFrame(const std::string& aOwnerID, TStream& Data) {
    // The owner, a zero, then the whole of Data from its start.
    StoreNewContent(aOwnerID + '\0' + ReadAll(Data));
}

} // namespace qv
