#include "tags/FLACfile.h"

#include <cmath>
#include <optional>

#include "base/ByteOrder.h"
#include "base/CachedFileStream.h"
#include "base/Exceptions.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "tags/AnsiStringStream.h"
#include "tags/CommonQMT.h"
#include "tags/ID3v2.h"
#include "tags/OggVorbis.h"

namespace qv {

const char* const FlacFieldNames[FlacFieldCount + 1] = {
    "", "TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "DATE", "GENRE", "COMMENT",
};

const wchar_t* const FlacPictureTypeNames[21] = {
    L"Other", L"32x32 pixels 'file icon' (PNG only)", L"Other file icon", L"Cover (front)", L"Cover (back)",
    L"Leaflet page", L"Media (e.g. label side of CD)", L"Lead artist/lead performer/soloist", L"Artist/performer",
    L"Conductor", L"Band/Orchestra", L"Composer", L"Lyricist/text writer", L"Recording Location",
    L"During recording", L"During performance", L"Movie/video screen capture", L"A bright coloured fish",
    L"Illustration", L"Band/artist logotype", L"Publisher/Studio logotype",
};

namespace {

constexpr int64_t BlockHeaderSize = 4;
constexpr int64_t StreamInfoSize = 34;
constexpr size_t SeekPointSize = 18;
constexpr uint32_t MaxBlockLength = 0xFFFFFF;     // the 24-bit length field
constexpr size_t MaxBlocks = 65536;
constexpr int64_t MaxMetadataInMemory = 256ll << 20;
// Room the final PADDING block must keep when another block takes from it.
constexpr int64_t PaddingReserve = 6;
const std::string FlacMarker = "fLaC";

// Everything one parse of a file gives.
struct TFlacLayout {
    int64_t FileSize = 0;
    int64_t MetadataStart = 0;  // first block header (after the marker)
    int64_t AudioStart = 0;     // end of the last block
    size_t Stranded = 0;        // blocks other readers stop at before the end
    TBlockTable Blocks;
    TPictureTable Pictures;
    int SampleRate = 0, Channels = 0, BitsPerSample = 0;
    int64_t Samples = 0;
    TFLAC_MD5 MD5{};
    std::wstring Fields[FlacFieldCount + 1];            // 0: vendor
    std::vector<std::string> RawValues[FlacFieldCount + 1];
    std::string VendorBytes;
    std::wstring Extra;
    bool ZeroByte = false;      // a comment text held a zero byte (kept up to it)
};

void StoreField(std::string text, TFlacLayout& layout) {
    if (CutAtZeroByte(text)) layout.ZeroByte = true;
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        if (layout.Fields[0].empty()) {
            layout.Fields[0] = AnsiToWide(text);
            layout.VendorBytes = text;
        }
        return;
    }
    const std::string name = AsciiUpperCase(text.substr(0, eq));
    for (int i = 1; i <= FlacFieldCount; ++i) {
        if (name == FlacFieldNames[i]) {
            const std::string value = Trim(text.substr(eq + 1));
            layout.Fields[i] = Utf8ToWide(value);
            layout.RawValues[i].push_back(value);
            return;
        }
    }
    if (!layout.Extra.empty()) layout.Extra.push_back(L'\0');
    layout.Extra += Utf8ToWide(text);
}

void ParseStreamInfo(std::string_view b, TFlacLayout& layout) {
    auto at = [&](size_t n) { return static_cast<uint32_t>(static_cast<uint8_t>(b[n])); };
    layout.SampleRate = static_cast<int>(at(10) * 4096 + at(11) * 16 + (at(12) >> 4));
    layout.Channels = static_cast<int>(((at(12) & 0x0F) >> 1) + 1);
    layout.BitsPerSample = static_cast<int>((at(12) & 1) * 16 + (at(13) >> 4) + 1);
    layout.Samples = (static_cast<int64_t>(at(13) & 0x0F) << 32) | ReadUInt32BE(b, 14);
    for (size_t i = 0; i < 16; ++i) layout.MD5[i] = static_cast<uint8_t>(b[18 + i]);
}

void ParseComments(std::string_view body, TFlacLayout& layout) {
    TByteReader r(body);
    StoreField(Trim(r.Bytes(r.UInt32LE())), layout);
    const uint32_t count = r.UInt32LE();
    for (uint32_t i = 0; i < count; ++i) StoreField(Trim(r.Bytes(r.UInt32LE())), layout);
}

void ParsePicture(std::string_view body, int64_t bodyPos, uint32_t blockNumber, TFlacLayout& layout) {
    TByteReader r(body);
    TPictureTag p;
    p.PicType = r.UInt32BE();
    p.MIME = r.Bytes(r.UInt32BE());
    const uint32_t descriptionLength = r.UInt32BE();
    p.Description = descriptionLength ? Utf8ToWide(Trim(r.Bytes(descriptionLength))) : std::wstring();
    p.PicWidth = r.UInt32BE();
    p.PicHeight = r.UInt32BE();
    p.BitsPerPixel = r.UInt32BE();
    p.Colors = r.UInt32BE();
    p.Datalen = r.UInt32BE();
    if (p.Datalen > r.Remaining()) throw EReadError("Picture data beyond its block");
    p.DataPos = bodyPos + static_cast<int64_t>(r.Position());
    p.BlockNumber = blockNumber;
    layout.Pictures.push_back(p);
}

// Parses the metadata; false for a file that is not FLAC or whose blocks do
// not fit the file. Read errors throw.
bool Parse(TStream& file, TFlacLayout& layout) {
    layout.FileSize = file.Size();
    file.SetPosition(0);
    const std::string head = file.ReadBytes(10);
    int64_t markerPos = 0;
    if (head.compare(0, 4, FlacMarker) != 0) {
        markerPos = TID3v2::TagSizeFromHeader(head, layout.FileSize);
        if (markerPos == 0) return false;  // no ID3v2 tag in front, or one past the end
        file.SetPosition(markerPos);
        if (file.ReadBytes(4) != FlacMarker) return false;
    }
    layout.MetadataStart = markerPos + 4;
    int64_t pos = layout.MetadataStart;
    for (bool last = false; !last;) {
        if (layout.Blocks.size() >= MaxBlocks) return false;
        file.SetPosition(pos);
        const std::string header = file.ReadBytes(BlockHeaderSize);
        if (static_cast<int64_t>(header.size()) < BlockHeaderSize) return false;
        last = (static_cast<uint8_t>(header[0]) & 0x80) != 0;
        const uint8_t type = static_cast<uint8_t>(header[0]) & 0x7F;
        const uint32_t length = ReadUInt24BE(header, 1);
        const int64_t end = pos + BlockHeaderSize + length;
        if (end > layout.FileSize) return false;
        const uint32_t blockNumber = static_cast<uint32_t>(layout.Blocks.size());
        if (type == FlacStreamInfo || type == FlacVorbisComment || type == FlacPicture) {
            // Parsed where the stream holds it when it does (a picture need
            // not be copied to read its header), else read.
            std::string copy;
            const uint8_t* held = file.View(pos + BlockHeaderSize, length);
            if (!held) {
                copy = file.ReadBytes(length);
                if (copy.size() < length) return false;
            }
            const std::string_view body =
                held ? std::string_view(reinterpret_cast<const char*>(held), length) : std::string_view(copy);
            if (type == FlacStreamInfo) {
                if (length < StreamInfoSize) return false;
                ParseStreamInfo(body, layout);
            } else if (type == FlacVorbisComment) {
                ParseComments(body, layout);
            } else {
                ParsePicture(body, pos + BlockHeaderSize, blockNumber, layout);
            }
        }
        layout.Blocks.push_back({type, pos, static_cast<uint32_t>(BlockHeaderSize + length)});
        pos = end;
    }
    layout.AudioStart = pos;
    return true;
}

bool ParseFile(const std::wstring& fileName, TFlacLayout& layout) {
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        return Parse(file, layout);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

// --- Writing --------------------------------------------------------------------

struct TBlock {
    uint8_t Type;
    std::string Body;
    int64_t Size() const { return BlockHeaderSize + static_cast<int64_t>(Body.size()); }
};
using TBlocks = std::vector<TBlock>;

// The picture fields and data fill the body exactly.
bool PictureFillsBody(std::string_view body) {
    try {
        TByteReader r(body);
        r.Skip(4);                // picture type
        r.Skip(r.UInt32BE());     // MIME type
        r.Skip(r.UInt32BE());     // description
        r.Skip(16);               // width, height, colour depth, colours
        r.Skip(r.UInt32BE());     // the data
        return r.Remaining() == 0;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

// Other readers (libFLAC's) read a block by its own layout and expect the
// next header right behind it; only at the last block do they stop without
// looking. A block whose layout does not fill its length therefore stops them
// anywhere but last. A cue sheet is not checked here and counts as such.
bool ReadersStepOver(const TBlock& block) {
    switch (block.Type) {
    case FlacStreamInfo: return block.Body.size() == static_cast<size_t>(StreamInfoSize);
    case FlacSeekTable: return block.Body.size() % SeekPointSize == 0;
    case FlacPicture: return PictureFillsBody(block.Body);
    case FlacCueSheet: return false;
    default: return true;  // skipped by their length
    }
}

size_t StrandedBlocks(const TBlocks& blocks) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        if (!ReadersStepOver(blocks[i])) ++count;
    return count;
}

// Where a block added at the end of the metadata goes: behind the last
// block, or in front of it when readers could not step over that one.
TBlocks::iterator EndOfMetadata(TBlocks& blocks) {
    return blocks.size() > 1 && !ReadersStepOver(blocks.back()) ? blocks.end() - 1 : blocks.end();
}

std::string RenderBlocks(const TBlocks& blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool last = i + 1 == blocks.size();
        out.push_back(static_cast<char>(blocks[i].Type | (last ? 0x80 : 0)));
        AppendUInt24BE(out, static_cast<uint32_t>(blocks[i].Body.size()));
        out += blocks[i].Body;
    }
    return out;
}

bool LoadBlocks(TStream& file, TFlacLayout& layout, TBlocks& blocks) {
    if (layout.AudioStart - layout.MetadataStart > MaxMetadataInMemory) return false;
    for (const TBlockRec& rec : layout.Blocks) {
        file.SetPosition(rec.BlockPos + BlockHeaderSize);
        TBlock block{rec.BlockType, file.ReadBytes(rec.BlockSize - BlockHeaderSize)};
        if (block.Size() != rec.BlockSize) return false;
        blocks.push_back(std::move(block));
    }
    layout.Stranded = StrandedBlocks(blocks);
    return true;
}

// Parses the file and loads its metadata blocks, through one open.
bool LoadFile(const std::wstring& fileName, TFlacLayout& layout, TBlocks& blocks) {
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        return Parse(file, layout) && LoadBlocks(file, layout, blocks);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool LastIsPadding(const TBlocks& blocks) { return !blocks.empty() && blocks.back().Type == FlacPadding; }

// A new block taken from the final PADDING block, placed where the padding
// began; the padding keeps at least its reserve.
bool InsertIntoPadding(TBlocks& blocks, TBlock block) {
    if (!LastIsPadding(blocks) || blocks.back().Size() - PaddingReserve < block.Size()) return false;
    blocks.back().Body.assign(static_cast<size_t>(blocks.back().Size() - block.Size() - BlockHeaderSize), '\0');
    blocks.insert(blocks.end() - 1, std::move(block));
    return true;
}

// Gives block i a new body within the metadata area: growth comes out of the
// final PADDING block, room freed goes into it or into a new one at the end.
bool ResizeBlock(TBlocks& blocks, size_t i, std::string body) {
    const int64_t oldSize = blocks[i].Size();
    const int64_t newSize = BlockHeaderSize + static_cast<int64_t>(body.size());
    const bool padding = LastIsPadding(blocks) && i + 1 < blocks.size();
    if (newSize > oldSize) {
        const int64_t grow = newSize - oldSize;
        if (!padding || blocks.back().Size() - PaddingReserve < grow) return false;
        blocks.back().Body.assign(blocks.back().Body.size() - static_cast<size_t>(grow), '\0');
    } else if (newSize < oldSize && !padding && oldSize - newSize < PaddingReserve) {
        return false;
    }
    blocks[i].Body = std::move(body);
    if (newSize < oldSize) {
        const size_t shrink = static_cast<size_t>(oldSize - newSize);
        if (padding)
            blocks.back().Body.append(shrink, '\0');
        else
            blocks.insert(EndOfMetadata(blocks), {FlacPadding, std::string(shrink - BlockHeaderSize, '\0')});
    }
    return true;
}

// Removes block i; its room goes into the final PADDING block, or into a new
// one at the end. A last block becomes padding of the same size.
void RemoveBlock(TBlocks& blocks, size_t i) {
    const size_t room = blocks[i].Body.size() + BlockHeaderSize;
    if (i + 1 == blocks.size()) {
        blocks[i] = {FlacPadding, std::string(blocks[i].Body.size(), '\0')};
        return;
    }
    blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(i));
    if (LastIsPadding(blocks))
        blocks.back().Body.assign(blocks.back().Body.size() + room, '\0');
    else
        blocks.insert(EndOfMetadata(blocks), {FlacPadding, std::string(room - BlockHeaderSize, '\0')});
}

// Where a new block goes when it does not fit into the padding: in front of
// a final PADDING block, else at the end of the metadata.
TBlocks::iterator PlaceForNewBlock(TBlocks& blocks) {
    return LastIsPadding(blocks) ? blocks.end() - 1 : EndOfMetadata(blocks);
}

bool BlockFits(const TBlock& block) { return block.Body.size() <= MaxBlockLength; }

// The new blocks fit their length fields, and no block that other readers
// cannot step over comes to stand in front of another one (the file would
// no longer read for them).
bool Writable(const TFlacLayout& layout, const TBlocks& blocks) {
    for (const TBlock& b : blocks)
        if (!BlockFits(b)) return false;
    return StrandedBlocks(blocks) <= layout.Stranded;
}

// Writes the rearranged metadata over the old one; the metadata area keeps
// its size, so the audio data does not move.
bool WriteInPlace(const std::wstring& fileName, const TFlacLayout& layout, const TBlocks& blocks) {
    const std::string rendered = RenderBlocks(blocks);
    if (static_cast<int64_t>(rendered.size()) != layout.AudioStart - layout.MetadataStart || !Writable(layout, blocks))
        return false;
    TClearedAttributes attributes(fileName);
    try {
        TFileStream file(fileName, fmOpenReadWrite | fmShareDenyWrite);
        if (file.Size() != layout.FileSize) return false;
        return OverwriteInPlace(file, layout.MetadataStart, rendered) && file.Flush();
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

// Writes a new file beside the old one (what precedes the metadata, the new
// blocks, the audio data) and puts it in the old one's place.
bool Rewrite(const std::wstring& fileName, const TFlacLayout& layout, const TBlocks& blocks) {
    if (!Writable(layout, blocks)) return false;
    TClearedAttributes attributes(fileName);
    return ReplaceFileSafely(fileName, [&](TStream& out) {
        TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
        if (in.Size() != layout.FileSize) return false;
        out.CopyFrom(in, layout.MetadataStart);
        out.WriteBytes(RenderBlocks(blocks));
        in.SetPosition(layout.AudioStart);
        if (layout.FileSize > layout.AudioStart) out.CopyFrom(in, layout.FileSize - layout.AudioStart);
        return true;
    });
}

// A picture field: its 32-bit big-endian length, then its bytes.
void WriteLengthAndBytes(TAnsiStringStream& s, const std::string& bytes) {
    std::string number;
    AppendUInt32BE(number, static_cast<uint32_t>(bytes.size()));
    s.WriteString(number);
    s.WriteString(bytes);
}

void WriteUInt32BE(TAnsiStringStream& s, uint32_t value) {
    std::string number;
    AppendUInt32BE(number, value);
    s.WriteString(number);
}

} // namespace

// ---------------------------------------------------------------------------

void TFLACfile::Reset() {
    const bool inhibit = InhibitDuplicate;
    *this = TFLACfile();
    InhibitDuplicate = inhibit;
}

bool TFLACfile::ReadFromFile(const std::wstring& FileName) {
    Reset();
    try {
        TCachedFileStream file(FileName);
        return ReadFromStream(file, FileName);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TFLACfile::ReadFromStream(TStream& file, const std::wstring& FileName) {
    Reset();
    TFlacLayout layout;
    try {
        if (!Parse(file, layout)) return false;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
    FFileName = FileName;
    FFileSize = layout.FileSize;
    FChannels = layout.Channels;
    FSampleRate = layout.SampleRate;
    FBitsPerSample = layout.BitsPerSample;
    FSamples = layout.Samples;
    FDuration = (FSamples > 0 && FSampleRate > 0) ? static_cast<double>(FSamples) / FSampleRate : 0.0;
    FMD5Signature = layout.MD5;
    FBlockTable = layout.Blocks;
    FPictureTags = layout.Pictures;
    FVendor = layout.Fields[0];
    Title = layout.Fields[1];
    Artist = layout.Fields[2];
    Album = layout.Fields[3];
    Track = layout.Fields[4];
    Date = layout.Fields[5];
    Genre = layout.Fields[6];
    Comment = layout.Fields[7];
    ExtraTag = layout.Extra;
    return true;
}

bool TFLACfile::Refresh() {
    TFlacLayout layout;
    if (!ParseFile(FFileName, layout)) {
        Reset();
        return false;
    }
    FFileSize = layout.FileSize;
    FBlockTable = layout.Blocks;
    FPictureTags = layout.Pictures;
    FVendor = layout.Fields[0];
    return true;
}

bool TFLACfile::Valid() const {
    return FChannels > 0 && FSampleRate > 0 && FDuration > 0.1 && FBitsPerSample >= 4;
}

uint16_t TFLACfile::BitRate() const {
    if (FDuration <= 0 || FBlockTable.empty()) return 0;
    const TBlockRec& last = FBlockTable.back();
    return static_cast<uint16_t>(
        std::nearbyint(static_cast<double>(FFileSize - (last.BlockPos + last.BlockSize)) / FDuration / 125));
}

double TFLACfile::CompressRatio() const {
    if (FDuration <= 0 || FBlockTable.empty()) return 0.0;
    return static_cast<double>(FFileSize) /
           (static_cast<double>(FSamples) * FChannels * FBitsPerSample / 8) * 100;
}

// --- Tag ------------------------------------------------------------------------

bool TFLACfile::SaveTag() {
    if (FFileName.empty()) return false;
    return SaveTag(FFileName);
}

bool TFLACfile::SaveTag(const std::wstring& FileName) {
    TFlacLayout layout;
    TBlocks blocks;
    if (!LoadFile(FileName, layout, blocks)) return false;
    // A comment of the file held a zero byte (only what came before it was
    // read), or a field of the object holds one (it would not read back as
    // saved): neither is written.
    if (layout.ZeroByte || AnyHoldsZero({&Title, &Artist, &Album, &Track, &Date, &Genre, &Comment})) return false;

    // The comments: a field left as the file has it keeps every value the
    // file holds for that name.
    const std::wstring fields[FlacFieldCount + 1] = {L"", Title, Artist, Album, Track, Date, Genre, Comment};
    std::vector<std::string> comments;
    for (int i = 1; i <= FlacFieldCount; ++i)
        for (const std::string& v : VorbisValuesToSave(fields[i], layout.Fields[i], layout.RawValues[i]))
            comments.push_back(std::string(FlacFieldNames[i]) + "=" + v);
    AppendExtraComments(ExtraTag, comments);

    TAnsiStringStream body;
    WriteVorbisComments(body, layout.VendorBytes, comments);
    TBlock block{FlacVorbisComment, body.DataString()};
    if (!BlockFits(block)) return false;

    bool done = false;
    try {
        // The format allows one comment block. The reader takes the comments
        // of every block (a later value of a name replaces an earlier one),
        // so the fields hold them all: they are written into the first block
        // and the others are removed (their room goes to padding), and the
        // file then reads back with the fields saved, here and elsewhere.
        std::vector<size_t> commentBlocks;
        for (size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i].Type == FlacVorbisComment) commentBlocks.push_back(i);
        std::optional<size_t> existing;
        if (!commentBlocks.empty()) existing = commentBlocks.front();
        // From the back, so that the blocks in front keep their index.
        for (size_t k = commentBlocks.size(); k-- > 1;) RemoveBlock(blocks, commentBlocks[k]);

        if (comments.empty()) {
            // Nothing to keep: the comment block goes, its room to padding.
            if (!existing) return true;
            RemoveBlock(blocks, *existing);
            done = WriteInPlace(FileName, layout, blocks);
        } else if (!existing) {
            TBlocks inPlace = blocks;
            if (InsertIntoPadding(inPlace, block)) {
                done = WriteInPlace(FileName, layout, inPlace);
            } else {
                blocks.insert(blocks.begin() + 1, block);
                done = Rewrite(FileName, layout, blocks);
            }
        } else {
            TBlocks inPlace = blocks;
            if (ResizeBlock(inPlace, *existing, block.Body)) {
                done = WriteInPlace(FileName, layout, inPlace);
            } else {
                blocks[*existing] = block;
                done = Rewrite(FileName, layout, blocks);
            }
        }
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        done = false;
    }
    if (done && FileName == FFileName) Refresh();
    return done;
}

// --- Pictures -------------------------------------------------------------------

bool TFLACfile::GetPicture(uint32_t PicNo, uint32_t& PicType, std::string& MIME, std::wstring& Description,
                           TPictureInfo& PictureInfo, TStream& PictureData) {
    MIME.clear();
    Description.clear();
    if (!Valid() || PicNo >= NumPictures()) return false;
    const TPictureTag& p = FPictureTags[PicNo];
    try {
        TFileStream file(FFileName, fmOpenRead | fmShareDenyWrite);
        file.SetPosition(p.DataPos);
        PictureData.SetPosition(0);
        if (p.Datalen > 0) PictureData.CopyFrom(file, p.Datalen);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
    PicType = p.PicType;
    MIME = p.MIME;
    Description = p.Description;
    PictureInfo = {p.PicWidth, p.PicHeight, p.BitsPerPixel, p.Colors};
    return true;
}

int TFLACfile::GetPictureNo(uint32_t PicType, const std::string& MIME, const std::wstring& Description) const {
    for (size_t i = 0; i < FPictureTags.size(); ++i) {
        const TPictureTag& p = FPictureTags[i];
        if (p.PicType == PicType && p.MIME == MIME && (Description == L"*" || p.Description == Description))
            return static_cast<int>(i);
    }
    return -1;
}

bool TFLACfile::SavePicture(uint32_t PicType, const std::string& MIME, const std::wstring& Description,
                            const TPictureInfo& PictureInfo, TStream& PictureData) {
    if (!Valid()) return false;
    bool done = false;
    try {
        PictureData.SetPosition(0);
        const int64_t dataSize = PictureData.Size();
        if (dataSize > MaxBlockLength) return false;
        TAnsiStringStream body;
        WriteUInt32BE(body, PicType);
        WriteLengthAndBytes(body, MIME);
        WriteLengthAndBytes(body, WideToUtf8(Description));
        WriteUInt32BE(body, PictureInfo.Width);
        WriteUInt32BE(body, PictureInfo.Height);
        WriteUInt32BE(body, PictureInfo.BitsPerPixel);
        WriteUInt32BE(body, PictureInfo.Colors);
        WriteLengthAndBytes(body, PictureData.ReadBytes(dataSize));
        if (body.Size() != 32 + static_cast<int64_t>(MIME.size() + WideToUtf8(Description).size()) + dataSize)
            return false;  // the stream gave fewer bytes than its size
        const TBlock block{FlacPicture, body.DataString()};
        if (!BlockFits(block)) return false;

        TFlacLayout layout;
        TBlocks blocks;
        if (!LoadFile(FFileName, layout, blocks)) return false;
        const int found = InhibitDuplicate ? GetPictureNo(PicType, MIME, Description) : -1;
        TBlocks inPlace = blocks;
        if (found >= 0) {
            const size_t index = FPictureTags[static_cast<size_t>(found)].BlockNumber;
            if (index >= blocks.size() || blocks[index].Type != FlacPicture) return false;
            if (ResizeBlock(inPlace, index, block.Body)) {
                done = WriteInPlace(FFileName, layout, inPlace);
            } else {
                blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(index));
                blocks.insert(PlaceForNewBlock(blocks), block);
                done = Rewrite(FFileName, layout, blocks);
            }
        } else if (InsertIntoPadding(inPlace, block)) {
            done = WriteInPlace(FFileName, layout, inPlace);
        } else {
            blocks.insert(PlaceForNewBlock(blocks), block);
            done = Rewrite(FFileName, layout, blocks);
        }
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        done = false;
    }
    if (done) Refresh();
    return done;
}

bool TFLACfile::DeletePicture(uint32_t PicNo) {
    if (PicNo >= NumPictures()) return false;
    bool done = false;
    try {
        TFlacLayout layout;
        TBlocks blocks;
        if (!LoadFile(FFileName, layout, blocks)) return false;
        const size_t index = FPictureTags[PicNo].BlockNumber;
        if (index >= blocks.size() || blocks[index].Type != FlacPicture) return false;
        RemoveBlock(blocks, index);
        done = WriteInPlace(FFileName, layout, blocks);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        done = false;
    }
    if (done) Refresh();
    return done;
}

} // namespace qv
