#include "tags/OggVorbis.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/ByteOrder.h"
#include "base/CachedFileStream.h"
#include "base/Exceptions.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/AnsiStringStream.h"
#include "tags/CommonQMT.h"
#include "tags/ID3v2.h"

namespace qv {

const char* const VorbisFieldNames[VorbisFieldCount + 1] = {
    "",      "TITLE", "ARTIST", "ALBUM",    "TRACKNUMBER", "DATE", "GENRE", "COMMENT",
    "PERFORMER", "DESCRIPTION", "COMPOSER", "LYRICS", "URL", "COPYRIGHT",
};

namespace {

enum VorbisField {
    vfTitle = 1, vfArtist, vfAlbum, vfTrack, vfDate, vfGenre, vfComment,
    vfPerformer, vfDescription, vfComposer, vfLyrics, vfURL, vfCopyright,
};

constexpr int64_t PageHeaderSize = 27;
constexpr int64_t IdentificationSize = 30;
constexpr int64_t ID3v2HeaderSize = 10;
const std::string CapturePattern = "OggS";
const std::string IdentificationMark = std::string("\x01") + "vorbis";
const std::string CommentMark = std::string("\x03") + "vorbis";
constexpr size_t MaxCommentPacket = 64u << 20;  // a comment packet larger than this is not read
constexpr uint8_t MaxSegments = 255;

// Search for the last page: 50 blocks of 5,001 bytes, stepping 4,991 bytes
// back from the end, each scanned backwards for "OggS".
constexpr int SampleSearchBlocks = 50;
constexpr int64_t SampleBlockStep = 4991;
constexpr int64_t SampleBlockSize = 5001;

struct EncoderRelease {
    const char* Vendor;
    const wchar_t* Release;
};

// Vendor strings of published Vorbis encoder releases.
const EncoderRelease EncoderReleases[] = {
    {"Xiphophorus libVorbis I 20000508", L"1.0 beta 1 or beta 2"},
    {"Xiphophorus libVorbis I 20001031", L"1.0 beta 3"},
    {"Xiphophorus libVorbis I 20010225", L"1.0 beta 4"},
    {"Xiphophorus libVorbis I 20010615", L"1.0 rc1"},
    {"Xiphophorus libVorbis I 20010813", L"1.0 rc2"},
    {"Xiphophorus libVorbis I 20010816 (gtune 1)", L"1.0 RC2 GT1"},
    {"Xiphophorus libVorbis I 20011014 (GTune 2)", L"1.0 RC2 GT2"},
    {"Xiphophorus libVorbis I 20011217", L"1.0 rc3"},
    {"Xiphophorus libVorbis I 20011231", L"1.0 rc3"},
    {"Xiph.Org libVorbis I 20020717", L"1.0"},
    {"Xiph.Org/Sjeng.Org libVorbis I 20020717 (GTune 3, beta 1)", L"1.0 GT3b1"},
    {"Xiph.Org libVorbis I 20030308", L"Post 1.0 CVS"},
    {"Xiph.Org libVorbis I 20030909", L"1.0.1"},
    {"Xiph.Org libVorbis I 20030909 (1.0.1)", L"1.0.1"},
    {"Xiph.Org/Sjeng.Org libVorbis I 20030508 (GTune 3, beta 2)", L"Experimental GT3b2"},
    {"Xiph.Org libVorbis I 20031230 (1.0.1)", L"Post 1.0.1 CVS"},
    {"Xiph.Org/Sjeng.Org libVorbis I 20031230 (GTune 3, beta 2)", L"GT3b2"},
    {"AO; aoTuV b2 [20040420] (based on Xiph.Org's 1.0.1)", L"aoTuV b2 (based on 1.0.1)"},
    {"Xiph.Org libVorbis I 20040629", L"1.1"},
    {"Xiph.Org libVorbis I 20040920", L"1.1 with impulse_trigger_profile"},
    {"AO; aoTuV b3 [20041120] (based on Xiph.Org's libVorbis)", L"aoTuV b3 (based on 1.1)"},
};

// A stretch of the comment packet and where it lies in the file (a packet
// that continues on later pages has one piece per page).
struct PacketPiece {
    size_t PacketOffset;
    int64_t FileOffset;
    size_t Length;
};

bool ReadPageHeader(TStream& file, int64_t pos, OggHeader& page) {
    file.SetPosition(pos);
    const std::string h = file.ReadBytes(PageHeaderSize);
    if (static_cast<int64_t>(h.size()) < PageHeaderSize) return false;
    page.CapturePattern = h.substr(0, 4);
    page.StreamVersion = static_cast<uint8_t>(h[4]);
    page.TypeFlag = static_cast<uint8_t>(h[5]);
    page.AbsolutePosition = ReadUInt64LE(h, 6);
    page.Serial = ReadUInt32LE(h, 14);
    page.PageNumber = ReadUInt32LE(h, 18);
    page.Checksum = ReadUInt32LE(h, 22);
    page.Segments = static_cast<uint8_t>(h[26]);
    const std::string lacing = file.ReadBytes(page.Segments);
    if (lacing.size() < page.Segments) return false;
    page.LacingValues.assign(lacing.begin(), lacing.end());
    return true;
}

int64_t BodySize(const OggHeader& page) {
    int64_t size = 0;
    for (uint8_t v : page.LacingValues) size += v;
    return size;
}

std::string RenderPageHeader(const OggHeader& page) {
    std::string h = CapturePattern;
    h.push_back(static_cast<char>(page.StreamVersion));
    h.push_back(static_cast<char>(page.TypeFlag));
    AppendUInt64LE(h, page.AbsolutePosition);
    AppendUInt32LE(h, page.Serial);
    AppendUInt32LE(h, page.PageNumber);
    AppendUInt32LE(h, page.Checksum);
    h.push_back(static_cast<char>(page.LacingValues.size()));
    h.append(page.LacingValues.begin(), page.LacingValues.end());
    return h;
}

// Rebuilds the packet that starts at the beginning of the page at pagePos
// from the lacing values, following it across pages.
bool AssemblePacket(TStream& file, int64_t pagePos, OggHeader page, std::string& packet,
                    std::vector<PacketPiece>& pieces) {
    const int64_t fileSize = file.Size();
    for (;;) {
        size_t length = 0;
        bool ended = false;
        for (uint8_t v : page.LacingValues) {
            length += v;
            if (v < 255) {
                ended = true;
                break;
            }
        }
        const int64_t bodyPos = pagePos + PageHeaderSize + page.Segments;
        if (packet.size() + length > MaxCommentPacket) return false;
        file.SetPosition(bodyPos);
        const std::string bytes = file.ReadBytes(static_cast<int64_t>(length));
        if (bytes.size() < length) return false;
        pieces.push_back({packet.size(), bodyPos, length});
        packet += bytes;
        if (ended) return true;
        pagePos = bodyPos + BodySize(page);
        if (pagePos >= fileSize || !ReadPageHeader(file, pagePos, page) || page.CapturePattern != CapturePattern)
            return false;
    }
}

int64_t FileOffsetOf(const std::vector<PacketPiece>& pieces, size_t packetEnd) {
    // The file offset just after the packet byte packetEnd - 1.
    for (const PacketPiece& p : pieces)
        if (packetEnd > p.PacketOffset && packetEnd <= p.PacketOffset + p.Length)
            return p.FileOffset + static_cast<int64_t>(packetEnd - p.PacketOffset);
    return pieces.empty() ? 0 : pieces.front().FileOffset + static_cast<int64_t>(packetEnd);
}

void ParseCommentText(std::string text, VorbisTag& tag, std::wstring& extra) {
    if (CutAtZeroByte(text)) tag.ZeroByte = true;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        if (tag.FieldData[0].empty()) {
            tag.FieldData[0] = AnsiToWide(text);
            tag.VendorBytes = text;
        }
        return;
    }
    const std::string name = AsciiUpperCase(text.substr(0, eq));
    const std::string value = Trim(text.substr(eq + 1));
    for (int i = 1; i <= VorbisFieldCount; ++i) {
        if (name == VorbisFieldNames[i]) {
            tag.FieldData[i] = Utf8ToWide(value);
            tag.RawValues[i].push_back(value);
            return;
        }
    }
    if (!extra.empty()) extra.push_back(L'\0');
    extra += Utf8ToWide(name) + L"=" + Utf8ToWide(value);
}

// Reads the comment fields of a packet; false when a length runs past the
// packet (the fields before it are kept) or, as libvorbis has it, the bit
// after the last comment (the framing bit) is not set: a length too large
// that still ends inside the packet ends the fields elsewhere. The fields
// read stay in either case; only a sound header is written back.
bool ParseComments(const std::string& packet, size_t& pos, OggFileInfo& info) {
    TByteReader r(packet, CommentMark.size());
    uint32_t index = 0;
    try {
        do {
            const uint32_t length = r.UInt32LE();
            ParseCommentText(Trim(r.Bytes(length)), info.Tag, info.ExtraTag);
            pos = r.Position();
            if (index == 0) {
                info.Tag.Fields = r.UInt32LE();
                pos = r.Position();
            }
            ++index;
        } while (index <= info.Tag.Fields);
    } catch (const EReadError& caught) {
        KeepSystemError(caught);
        return false;
    }
    return r.Remaining() > 0 && (r.UInt8() & 1) != 0;
}

// Reads the comment fields straight from the file as one run of bytes, the
// way the audio checksum's start has always been found: each field is a
// 32-bit length and that many bytes, the count follows the vendor string, and
// a read at the end of the file moves nothing. For a packet on one page this
// ends where the fields end; for a packet that continues on later pages the
// page headers in between are read as field bytes. Only positions are
// followed, so it stops once the end of the file is reached.
int64_t StraightCommentEnd(TStream& file, int64_t start, int64_t fileSize) {
    int64_t pos = std::min(start, fileSize);
    auto readUInt32 = [&](uint32_t& value) {
        char bytes[4] = {};
        file.SetPosition(pos);
        const int64_t got = file.Read(bytes, 4);
        // A short read changes only the bytes it got (the rest keep their
        // old value), as a read into the same variable would.
        for (int64_t i = 0; i < got; ++i)
            value = (value & ~(0xFFu << (8 * i))) | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i));
        pos += got;
    };
    uint32_t length = 0, fields = 0;
    for (uint64_t index = 0; index <= fields; ++index) {
        if (pos >= fileSize) break;  // nothing further moves
        readUInt32(length);
        pos += std::min<int64_t>(length, fileSize - pos);
        if (index == 0) readUInt32(fields);
    }
    return pos;
}

uint32_t LastGranule(TStream& file, int64_t fileSize) {
    for (int k = 1; k <= SampleSearchBlocks; ++k) {
        const int64_t start = fileSize - k * SampleBlockStep - 10;
        const int64_t from = start < 0 ? 0 : start;
        file.SetPosition(from);
        const std::string block = file.ReadBytes(start + SampleBlockSize - from);
        for (int64_t j = SampleBlockStep; j >= 0; --j) {
            const int64_t at = start + j;  // file offset
            if (at < from) break;
            const size_t i = static_cast<size_t>(at - from);
            // The first byte alone rules out nearly every position (a large
            // last page means thousands of them).
            if (i + 4 > block.size() || block[i] != 'O' || block.compare(i, 4, CapturePattern) != 0) continue;
            file.SetPosition(at);
            const std::string header = file.ReadBytes(PageHeaderSize);
            if (header.size() < 14) continue;
            return ReadUInt32LE(header, 6);  // low 32 bits of the granule position
        }
        if (start <= 0) break;  // the file's beginning has been searched
    }
    return 0;
}

int64_t ID3v2Prefix(TStream& file, int64_t fileSize) {
    file.SetPosition(0);
    return TID3v2::TagSizeFromHeader(file.ReadBytes(ID3v2HeaderSize), fileSize);
}

// Reads the headers (and, when wanted, the last page's granule position).
bool ReadFileInfo(TStream& file, OggFileInfo& info, bool withSamples) {
    info.FileSize = file.Size();
    info.ID3v2Size = ID3v2Prefix(file, info.FileSize);
    if (!ReadPageHeader(file, info.ID3v2Size, info.FPage) || info.FPage.CapturePattern != CapturePattern)
        return false;
    file.SetPosition(info.ID3v2Size + PageHeaderSize + info.FPage.Segments);
    const std::string id = file.ReadBytes(IdentificationSize);
    if (static_cast<int64_t>(id.size()) < IdentificationSize || id.compare(0, 7, IdentificationMark) != 0)
        return false;
    VorbisHeader& p = info.Parameters;
    p.BitstreamVersion = ReadUInt32LE(id, 7);
    p.ChannelMode = static_cast<uint8_t>(id[11]);
    p.SampleRate = ReadUInt32LE(id, 12);
    p.BitRateMaximal = static_cast<int32_t>(ReadUInt32LE(id, 16));
    p.BitRateNominal = static_cast<int32_t>(ReadUInt32LE(id, 20));
    p.BitRateMinimal = static_cast<int32_t>(ReadUInt32LE(id, 24));
    p.BlockSize = static_cast<uint8_t>(id[28]);
    p.StopFlag = static_cast<uint8_t>(id[29]);

    info.SPagePos = info.ID3v2Size + PageHeaderSize + info.FPage.Segments + IdentificationSize;
    if (ReadPageHeader(file, info.SPagePos, info.SPage) && info.SPage.CapturePattern == CapturePattern) {
        file.SetPosition(info.SPagePos + PageHeaderSize + info.SPage.Segments);
        if (file.ReadBytes(CommentMark.size()) == CommentMark) {
            info.HashTagEndPos = StraightCommentEnd(
                file, info.SPagePos + PageHeaderSize + info.SPage.Segments + static_cast<int64_t>(CommentMark.size()),
                info.FileSize);
            std::string packet;
            std::vector<PacketPiece> pieces;
            if (AssemblePacket(file, info.SPagePos, info.SPage, packet, pieces)) {
                size_t end = CommentMark.size();
                info.CommentHeader = ParseComments(packet, end, info);
                info.CommentOnOnePage = pieces.size() == 1;
                info.TagEndPos = FileOffsetOf(pieces, end);
            }
        }
    }
    if (withSamples) info.Samples = LastGranule(file, info.FileSize);
    return true;
}

uint16_t TrackNumber(const std::wstring& text) {
    const std::wstring number = text.substr(0, text.find(L'/'));
    if (number.empty() || number.size() > 9) return 0;
    uint32_t value = 0;
    for (wchar_t ch : number) {
        if (ch < L'0' || ch > L'9') return 0;
        value = value * 10 + static_cast<uint32_t>(ch - L'0');
    }
    return static_cast<uint16_t>(value);
}

} // namespace

uint32_t OggCrc(const std::string& bytes, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (char c : bytes) crc = table[((crc >> 24) ^ static_cast<uint8_t>(c)) & 0xFF] ^ (crc << 8);
    return crc;
}

// ---------------------------------------------------------------------------

void TOggVorbis::Reset() { *this = TOggVorbis(); }

bool TOggVorbis::ReadFromFile(const std::wstring& FileName) {
    Reset();
    try {
        TCachedFileStream file(FileName);
        return ReadFromStream(file);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        Reset();
        return false;
    }
}

bool TOggVorbis::ReadFromStream(TStream& file) {
    Reset();
    OggFileInfo info;
    try {
        if (!ReadFileInfo(file, info, true)) return false;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        Reset();
        return false;
    }
    const std::wstring* f = info.Tag.FieldData;
    FFileSize = info.FileSize;
    FChannelModeID = info.Parameters.ChannelMode;
    FSampleRate = static_cast<int>(info.Parameters.SampleRate);
    // A rate that is not set (0 or below) stays 0: no duration is made from it.
    FBitRateNominal =
        info.Parameters.BitRateNominal > 0 ? static_cast<uint16_t>(info.Parameters.BitRateNominal / 1000) : 0;
    FSamples = info.Samples;
    FID3v2Size = info.ID3v2Size;
    Title = f[vfTitle];
    Artist = f[vfArtist].empty() ? f[vfPerformer] : f[vfArtist];
    Album = f[vfAlbum];
    Track = TrackNumber(f[vfTrack]);
    Date = f[vfDate];
    Genre = f[vfGenre];
    Comment = f[vfComment].empty() ? f[vfDescription] : f[vfComment];
    Composer = f[vfComposer];
    Lyrics = f[vfLyrics];
    URL = f[vfURL];
    Copyright = f[vfCopyright];
    FVendor = f[0];
    FStreamVersion = info.FPage.StreamVersion;
    FSerialNo = info.FPage.Serial;
    ExtraTag = info.ExtraTag;
    FHashStart = info.HashTagEndPos + 12;
    return true;
}

std::wstring TOggVorbis::ChannelMode() const {
    switch (FChannelModeID) {
    case 0: return L"Unknown";
    case 1: return L"Mono";
    case 2: return L"Stereo";
    default: return L"Multichannel";
    }
}

double TOggVorbis::Duration() const {
    if (FSamples >= 1) return FSampleRate > 0 ? static_cast<double>(FSamples) / FSampleRate : 0.0;
    if (FBitRateNominal > 0 && FChannelModeID > 0)
        return static_cast<double>(FFileSize - FID3v2Size) / FBitRateNominal / FChannelModeID / 125 * 2;
    return 0.0;
}

uint16_t TOggVorbis::BitRate() const {
    const double duration = Duration();
    if (duration <= 0) return 0;
    return static_cast<uint16_t>(std::nearbyint(static_cast<double>(FFileSize - FID3v2Size) / duration / 125));
}

bool TOggVorbis::Valid() const {
    return (FChannelModeID == 1 || FChannelModeID == 2 || FChannelModeID == 6) && FSampleRate >= 1 &&
           Duration() > 0.1 && BitRate() > 0;
}

double TOggVorbis::Ratio() const {
    if (!Valid()) return 0.0;
    return static_cast<double>(FFileSize) / (static_cast<double>(FSamples) * (FChannelModeID * 16 / 8) + 44) * 100;
}

std::wstring TOggVorbis::Encoder() const {
    for (const EncoderRelease& row : EncoderReleases)
        if (FVendor == AnsiToWide(row.Vendor)) return row.Release;
    return FVendor;
}

std::wstring TOggVorbis::TrackString() const { return Track == 0 ? std::wstring() : std::to_wstring(Track); }

void TOggVorbis::SetTrackString(const std::wstring& text) { Track = TrackNumber(text); }

// ---------------------------------------------------------------------------
// Writing

bool TOggVorbis::ClearTag(const std::wstring& FileName) {
    Title.clear(); Artist.clear(); Album.clear(); Date.clear(); Genre.clear(); Comment.clear();
    Composer.clear(); Lyrics.clear(); URL.clear(); Copyright.clear(); ExtraTag.clear();
    Track = 0;
    return SaveTag(FileName);
}

namespace {

// The comments to write for one standard name. A field the user left as the
// file has it keeps every value the file holds for that name; PERFORMER and
// DESCRIPTION stay when they were not shown in place of ARTIST and COMMENT.
std::vector<std::string> ValuesToSave(int field, const std::wstring& objectText, uint16_t track,
                                      const VorbisTag& file) {
    const std::vector<std::string>& raw = file.RawValues[field];
    switch (field) {
    case vfPerformer:
        return file.FieldData[vfArtist].empty() ? std::vector<std::string>() : raw;
    case vfDescription:
        return file.FieldData[vfComment].empty() ? std::vector<std::string>() : raw;
    case vfTrack:
        if (track == 0) return {};
        if (!raw.empty() && TrackNumber(file.FieldData[vfTrack]) == track) return raw;
        return {WideToUtf8(std::to_wstring(track))};
    default:
        return VorbisValuesToSave(objectText, file.FieldData[field], raw);
    }
}

} // namespace

std::vector<std::string> VorbisValuesToSave(const std::wstring& text, const std::wstring& fileText,
                                            const std::vector<std::string>& fileValues) {
    const std::wstring value = Trim(text);
    if (value.empty()) return {};
    if (!fileValues.empty() && value == fileText) return fileValues;
    return {WideToUtf8(value)};
}

bool CutAtZeroByte(std::string& text) {
    const size_t zero = text.find('\0');
    if (zero == std::string::npos) return false;
    text = Trim(text.substr(0, zero));
    return true;
}

bool AnyHoldsZero(std::initializer_list<const std::wstring*> texts) {
    for (const std::wstring* text : texts)
        if (text->find(L'\0') != std::wstring::npos) return true;
    return false;
}

void AppendExtraComments(const std::wstring& extra, std::vector<std::string>& comments) {
    for (const std::wstring& entry : Split(extra, L'\0'))
        if (entry.find(L'=') != std::wstring::npos) comments.push_back(WideToUtf8(entry));
}

void WriteVorbisComments(TAnsiStringStream& s, const std::string& vendor, const std::vector<std::string>& comments) {
    std::string bytes;
    AppendUInt32LE(bytes, static_cast<uint32_t>(vendor.size()));
    bytes += vendor;
    AppendUInt32LE(bytes, static_cast<uint32_t>(comments.size()));
    for (const std::string& comment : comments) {
        AppendUInt32LE(bytes, static_cast<uint32_t>(comment.size()));
        bytes += comment;
    }
    s.WriteString(bytes);
}

bool TOggVorbis::SaveTag(const std::wstring& FileName) {
    try {
        OggFileInfo info;
        {
            TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
            if (!ReadFileInfo(file, info, false)) return false;
        }
        // Only a comment packet that starts and ends on the second page, read
        // whole, is rewritten in place of the old one.
        if (!info.CommentHeader || !info.CommentOnOnePage) return false;
        // A text of the file held a zero byte (the object has only what came
        // before it), or a field of the object holds one (it would not read
        // back): neither is written.
        if (info.Tag.ZeroByte || AnyHoldsZero({&Title, &Artist, &Album, &Date, &Genre, &Comment, &Composer,
                                               &Lyrics, &URL, &Copyright}))
            return false;

        const std::wstring objectText[VorbisFieldCount + 1] = {
            L"", Title, Artist, Album, L"", Date, Genre, Comment, L"", L"", Composer, Lyrics, URL, Copyright,
        };
        std::vector<std::string> comments;
        for (int i = 1; i <= VorbisFieldCount; ++i)
            for (const std::string& value : ValuesToSave(i, objectText[i], Track, info.Tag))
                comments.push_back(std::string(VorbisFieldNames[i]) + "=" + value);
        AppendExtraComments(ExtraTag, comments);

        TAnsiStringStream packet;
        packet.WriteString(CommentMark);
        WriteVorbisComments(packet, info.Tag.VendorBytes, comments);
        const std::string& newPacket = packet.DataString();

        // The second page's new segment table: the comment packet's lacing,
        // then the old lacing values of the packets behind it.
        const OggHeader& old = info.SPage;
        const int64_t n = old.Segments;
        size_t k = 0;
        int64_t oldPacketSize = 0;
        while (k < old.LacingValues.size()) {
            oldPacketSize += old.LacingValues[k];
            if (old.LacingValues[k++] < 255) break;
        }
        const int64_t oldCommentData = info.TagEndPos - info.SPagePos - n - PageHeaderSize;
        const int64_t s = oldPacketSize + static_cast<int64_t>(newPacket.size()) - oldCommentData;
        const int64_t newSegments = s / 255 + (n - static_cast<int64_t>(k)) + 1;
        if (newSegments > MaxSegments) return false;
        OggHeader page = old;
        page.Checksum = 0;
        page.LacingValues.assign(static_cast<size_t>(s / 255), 255);
        page.LacingValues.push_back(static_cast<uint8_t>(s % 255));
        page.LacingValues.insert(page.LacingValues.end(), old.LacingValues.begin() + static_cast<ptrdiff_t>(k),
                                 old.LacingValues.end());
        page.Segments = static_cast<uint8_t>(page.LacingValues.size());
        const int64_t oldPageEnd = info.SPagePos + PageHeaderSize + n + BodySize(old);
        if (oldPageEnd > info.FileSize) return false;

        TClearedAttributes attributes(FileName);
        return ReplaceFileSafely(FileName, [&](TStream& out) {
            TFileStream in(FileName, fmOpenRead | fmShareDenyWrite);
            out.CopyFrom(in, info.SPagePos);
            in.SetPosition(info.TagEndPos);
            std::string bytes = RenderPageHeader(page) + newPacket;
            bytes += in.ReadBytes(oldPageEnd - info.TagEndPos);
            PutUInt32LE(bytes, 22, OggCrc(bytes));
            out.WriteBytes(bytes);
            if (info.FileSize > oldPageEnd) out.CopyFrom(in, info.FileSize - oldPageEnd);
            return true;
        });
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

} // namespace qv
