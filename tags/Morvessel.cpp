/*
 * Reads, edits and writes an ID3v2 tag at the start of a stream or file, and holds the genre list
 * and the padding rule the tag uses. Reading parses the header and any extended header. It then
 * passes the frame area, as a memory view or as a copy with tag-wide unsynchronisation removed, to
 * ReadFrames. ReadFrames builds frames until it meets padding and keeps any non-zero bytes found
 * there. The Get and Set methods act on the first frame matching an ID and description, and an
 * empty value deletes that frame. Writing goes through PlanWrite, which builds the tag, sizes its
 * padding, and chooses between overwriting the old tag in place and laying the whole stream or
 * file down anew; a failed read makes later writes return its error until the next Clear.
 */
#include "tags/Morvessel.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "base/Exceptions.h"
#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/SafeReplace.h"
#include "base/TextConv.h"
#include "tags/CommonQMT.h"

namespace qv {

// A genre's position in this list is its number. SetGenre writes it as "(n)" before the name and
// Genre looks it up again, so 17 is Rock.
const std::array<const wchar_t*, 148> Genres = {
    L"Blues", L"Classic Rock", L"Country", L"Dance", L"Disco", L"Funk", L"Grunge", L"Hip-Hop", L"Jazz",
    L"Metal", L"New Age", L"Oldies", L"Other", L"Pop", L"R&B", L"Rap", L"Reggae", L"Rock", L"Techno",
    L"Industrial", L"Alternative", L"Ska", L"Death Metal", L"Pranks", L"Soundtrack", L"Euro-Techno",
    L"Ambient", L"Trip-Hop", L"Vocal", L"Jazz+Funk", L"Fusion", L"Trance", L"Classical", L"Instrumental",
    L"Acid", L"House", L"Game", L"Sound Clip", L"Gospel", L"Noise", L"AlternRock", L"Bass", L"Soul",
    L"Punk", L"Space", L"Meditative", L"Instrumental Pop", L"Instrumental Rock", L"Ethnic", L"Gothic",
    L"Darkwave", L"Techno-Industrial", L"Electronic", L"Pop-Folk", L"Eurodance", L"Dream",
    L"Southern Rock", L"Comedy", L"Cult", L"Gangsta", L"Top 40", L"Christian Rap", L"Pop/Funk", L"Jungle",
    L"Native American", L"Cabaret", L"New Wave", L"Psychadelic", L"Rave", L"Showtunes", L"Trailer",
    L"Lo-Fi", L"Tribal", L"Acid Punk", L"Acid Jazz", L"Polka", L"Retro", L"Musical", L"Rock & Roll",
    L"Hard Rock", L"Folk", L"Folk-Rock", L"National Folk", L"Swing", L"Fast Fusion", L"Bebob", L"Latin",
    L"Revival", L"Celtic", L"Bluegrass", L"Avantgarde", L"Gothic Rock", L"Progessive Rock",
    L"Psychedelic Rock", L"Symphonic Rock", L"Slow Rock", L"Big Band", L"Chorus", L"Easy Listening",
    L"Acoustic", L"Humour", L"Speech", L"Chanson", L"Opera", L"Chamber Music", L"Sonata", L"Symphony",
    L"Booty Bass", L"Primus", L"Porn Groove", L"Satire", L"Slow Jam", L"Club", L"Tango", L"Samba",
    L"Folklore", L"Ballad", L"Power Ballad", L"Rhythmic Soul", L"Freestyle", L"Duet", L"Punk Rock",
    L"Drum Solo", L"A capella", L"Euro-House", L"Dance Hall", L"Goa", L"Drum & Bass", L"Club-House",
    L"Hardcore", L"Terror", L"Indie", L"BritPop", L"Negerunk", L"Polsk Punk", L"Beat",
    L"Christian Gangsta Rap", L"Heavy Metal", L"Black Metal", L"Crossover", L"Contemporary Christian",
    L"Christian Rock", L"Merengue", L"Salsa", L"Trash Metal", L"Anime", L"JPop", L"Synthpop",
};

const std::array<const wchar_t*, 4> ChannelModes = {L"Stereo", L"Joint stereo", L"Dual channel (Stereo)",
                                                     L"Single channel (Mono)"};
// Twelve names in three groups of four; the first two groups repeat the same band ranges.
const std::array<const wchar_t*, 12> ModeExtensions = {
    L"bands 4 to 31", L"bands 8 to 32", L"bands 12 to 31", L"bands 16 to 31",
    L"bands 4 to 31", L"bands 8 to 32", L"bands 12 to 31", L"bands 16 to 31",
    L"IS:off, MS:off", L"IS:on, MS:off", L"IS:off, MS:on", L"IS:on, MS:on"};
const std::array<const wchar_t*, 4> Emphasis = {L"None", L"50/15ms", L"reserved", L"CCIT J.17"};

// The e-mail a new popularimeter frame gets when SetRatingAndCounter is called with "*".
const char* const DefaultRater = "Quenvarel2";

// Compares upper-cased names, so "rock" finds 17. Returns the first match, or -1 when the name is
// not in the list.
int GenreIndex(const std::wstring& name) {
    const std::wstring wanted = UpperCase(name);
    for (size_t i = 0; i < Genres.size(); ++i)
        if (UpperCase(Genres[i]) == wanted) return static_cast<int>(i);
    return -1;
}

namespace {

constexpr uint32_t HeaderSize = 10;
constexpr uint32_t FooterSize = 10;
// An old tag is overwritten in place only when it is more than this many bytes larger than the new
// one.
constexpr uint32_t InPlaceMargin = 30;
constexpr uint32_t ID3v1Size = 128;
// The cluster size assumed when clustering is off or the disk's cluster size cannot be read.
constexpr uint32_t DefaultClusterSize = 2048;
constexpr uint32_t MaxTagBodySize = 0x0FFFFFFF;  // what a synchsafe size can hold

// Failures of the file operations that carry their own result code.
class ETagFailure : public Exception {
public:
    // WriteFailure returns Code for these exceptions instead of mapping the exception type, so a
    // failure can carry a specific result such as ID3ERR_Cache.
    ETagFailure(TMP3Error code, const std::string& message) : Exception(message), Code(code) {}
    TMP3Error Code;
};

void ShowTagError(const std::exception& e, const wchar_t* caption) {
    ShowMessageBox(nullptr, AnsiToWide(e.what()), caption, MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

// "C:" or "\\server\share" of a path, empty when it has neither.
std::wstring ExtractDrive(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        size_t sep = path.find(L'\\', 2);
        if (sep == std::wstring::npos) return std::wstring();
        // A UNC path keeps two parts: "\\server\share\music\a.mp3" gives "\\server\share". With no
        // further separator the path stays whole, because substr reads npos as "to the end".
        // "\\server" alone gives an empty string.
        sep = path.find(L'\\', sep + 1);
        return path.substr(0, sep);
    }
    return std::wstring();
}

// Accepts an optional sign, then 1 to 18 decimal digits and nothing else, not even spaces; 18
// digits keep the value below 10^18, inside long long. Empty text or a lone sign fails, and value
// may be partly set when parsing fails.
bool ParseInteger(const std::wstring& s, long long& value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    if (i >= s.size() || s.size() - i > 18) return false;
    value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < L'0' || s[i] > L'9') return false;
        value = value * 10 + (s[i] - L'0');
    }
    if (negative) value = -value;
    return true;
}


} // namespace

// Returns the bytes that bring Size up to the next multiple of the cluster size, or a whole
// cluster when Size is already a multiple. Example: with cluster 4096, Size 10,000 gives 3 x 4096
// - 10,000 = 2288, and Size 8192 gives 4096.
uint32_t GetPaddingSize(const std::wstring& FileName, bool UseClustered, uint64_t Size) {
    uint32_t cluster = DefaultClusterSize;
    const std::wstring drive = ExtractDrive(FileName);
    // The drive's cluster is used only when clustering is requested, the path has a drive,
    // GetDiskFreeSpaceW succeeds, and the product is nonzero and at most 16 MiB. Otherwise 2048
    // stays.
    if (UseClustered && !drive.empty()) {
        const std::wstring root = drive.back() == L'\\' ? drive : drive + L"\\";
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) &&
            sectorsPerCluster > 0 && bytesPerSector > 0 && uint64_t(sectorsPerCluster) * bytesPerSector <= (1u << 24))
            cluster = sectorsPerCluster * bytesPerSector;
    }
    return static_cast<uint32_t>(cluster * (Size / cluster + 1) - Size);
}

// ---------------------------------------------------------------------------

TID3v2Tag::TID3v2Tag() : fCharCode(CodePages[0]) {}

TID3v2Tag::~TID3v2Tag() = default;

// Returns the tag to its state before a read, including fReadError, so writes are allowed again.
// The character settings and the file name are kept.
void TID3v2Tag::Clear() {
    fVersion = TID3Version();
    fTagSize = fDataSize = fPaddingSize = 0;
    fExists = false;
    fFlgUnsynch = fFlgCompression = fFlgExtended = fFlgExperimental = fFlgFooterPresent = fFlgUnknown = false;
    fUsePadding = true;
    fUseClusteredPadding = true;
    fHeaderLength = HeaderSize;
    fUnparsedTail.clear();
    fReadError = MP3ERR_None;
    Frames.clear();
}

// Existing frames get the new code page here; frames added later get it through Adopt.
void TID3v2Tag::SetCharCode(const TCodePage& value) {
    fCharCode = value;
    for (auto& frame : Frames) frame->SetCharCode(value);
}

void TID3v2Tag::SetAutoCorrectCodepage(bool value) {
    fAutoCorrectCodepage = value;
    for (auto& frame : Frames) frame->SetAutoCorrectCodepage(value);
}

// ---------------------------------------------------------------------------
// Reading

TMP3Error TID3v2Tag::ReadId3v2Header(TStream& Stream) {
    // Always reads from offset 0. fTagSize counts the 10-byte header, plus the 10-byte footer for
    // v2.4 with the footer flag. On success the stream stands at fHeaderLength, the first frame
    // byte.
    Stream.SetPosition(0);
    uint8_t h[HeaderSize];
    if (Stream.Read(h, HeaderSize) != HeaderSize) return MP3ERR_SRead;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return ID3ERR_NoTag;
    if (h[3] < 2 || h[3] > 4) return ID3ERR_Invalid_Header;
    fTagSize = SyncSafeToInt(h + 6) + HeaderSize;
    fExists = true;
    const uint8_t flags = h[5];
    fFlgUnsynch = (flags & 0x80) != 0;
    // Flag bits mean different things per version. In v2.2 bit 6 is compression, while in v2.3 and
    // v2.4 it marks the extended header. Bits that mean nothing in the version set fFlgUnknown.
    if (h[3] == 2) {
        fFlgCompression = (flags & 0x40) != 0;
        fFlgUnknown = (flags & 0x3F) != 0;
    } else {
        fFlgExtended = (flags & 0x40) != 0;
        fFlgExperimental = (flags & 0x20) != 0;
        if (h[3] == 4) {
            fFlgFooterPresent = (flags & 0x10) != 0;
            fFlgUnknown = (flags & 0x0F) != 0;
        } else {
            fFlgUnknown = (flags & 0x1F) != 0;
        }
    }
    if (fFlgFooterPresent) fTagSize += FooterSize;
    fVersion.Major = h[3];
    fVersion.Minor = h[4];
    // A compressed v2.2 tag is refused only after its fields are set, so fExists and fTagSize
    // still describe it.
    if (fFlgCompression) return ID3ERR_Compression;
    fHeaderLength = HeaderSize;
    if (fFlgExtended) {
        uint8_t s[4];
        if (Stream.Read(s, 4) != 4) return MP3ERR_SRead;
        // v2.4 counts the size field itself, v2.3 only what follows it.
        uint32_t length;
        // Example: v2.3 size bytes 00 00 00 06 give 6 + 4 = 10, so frames start at 20. A v2.4 size
        // below 4 cannot hold its own field and is refused.
        if (h[3] == 4) {
            length = SyncSafeToInt(s);
            if (length < 4) return MP3ERR_SRead;
        } else {
            length = (uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3]);
            if (length > MaxTagBodySize) return MP3ERR_SRead;
            length += 4;
        }
        // The extended header must fit inside the tag body.
        if (length > fTagSize - HeaderSize) return MP3ERR_SRead;
        fHeaderLength = HeaderSize + length;
        Stream.SetPosition(fHeaderLength);
    }
    return MP3ERR_None;
}

// Stream holds only the frame area, so positions here start at 0 on the first frame. fUsePadding
// stays false if a frame read throws part-way.
TMP3Error TID3v2Tag::ReadFrames(TStream& Stream) {
    fUsePadding = false;
    Frames.clear();
    const size_t idLength = fVersion.Major == 2 ? 3 : 4;
    const int64_t end = Stream.Size();
    while (Stream.Position() < end) {
        // MaxFrameCount bounds the frame list, and going past it ends the read with an exception.
        if (Frames.size() >= MaxFrameCount) throw EReadError("The ID3v2 tag holds too many frames");
        const int64_t start = Stream.Position();
        const std::string id = end - start >= static_cast<int64_t>(idLength) ? Stream.ReadBytes(idLength) : std::string();
        // An ID too short for the remaining bytes, or one that is not a valid frame ID, ends the
        // frames.
        if (id.empty() || !ValidFrameID(id)) {
            // Padding begins here. Anything that is not zero is kept and
            // written back behind the frames.
            Stream.SetPosition(start);
            std::string rest = Stream.ReadBytes(end - start);
            const size_t last = rest.find_last_not_of('\0');
            // Only the bytes up to the last non-zero one are kept: a remainder x, x, 0, A, 0, 0
            // keeps x, x, 0, A, and an all-zero remainder keeps nothing.
            if (last != std::string::npos) fUnparsedTail = rest.substr(0, last + 1);
            fPaddingSize = fTagSize - static_cast<uint32_t>(start);
            fUsePadding = true;
            return MP3ERR_None;
        }
        auto frame = std::make_unique<TID3v2Frame>(id, fVersion.Major);
        frame->ReadFromStream(Stream);
        Adopt(std::move(frame));
    }
    // The frames fill the tag: the first bytes behind it are the audio.
    fPaddingSize = fTagSize - static_cast<uint32_t>(end);
    fUsePadding = true;
    return MP3ERR_None;
}

// Clears first, so a failed read leaves an empty tag rather than earlier frames.
TMP3Error TID3v2Tag::ReadFromStream(TStream& Stream) {
    TMP3Error result;
    try {
        Clear();
        result = ReadId3v2Header(Stream);
        if (result == MP3ERR_None) {
            // The frame area: behind the (extended) header, up to the footer.
            const uint32_t areaEnd = fTagSize - (fFlgFooterPresent ? FooterSize : 0);
            if (areaEnd < fHeaderLength || static_cast<int64_t>(areaEnd) > Stream.Size()) {
                result = MP3ERR_SRead;  // the tag runs past the end of the file
            } else {
                const int64_t areaLength = areaEnd - fHeaderLength;
                // Tag-wide unsynchronisation is undone here only before v2.4.
                const bool unsynchronised = fFlgUnsynch && fVersion.Major < 4;
                // View returns null when the bytes are not in memory, and the copy path then reads
                // them. The copy path is also taken whenever unsynchronisation has to be removed.
                if (const uint8_t* bytes = unsynchronised ? nullptr : Stream.View(fHeaderLength, areaLength)) {
                    // The stream holds the frames in memory: read them there.
                    TMemoryViewStream areaStream(bytes, areaLength);
                    result = ReadFrames(areaStream);
                } else {
                    Stream.SetPosition(fHeaderLength);
                    std::string area = Stream.ReadBytes(areaLength);
                    // A short read throws rather than letting truncated frames be parsed.
                    if (static_cast<int64_t>(area.size()) != areaLength) throw EReadError("Stream read error");
                    if (unsynchronised) area = RemoveUnsync(area);
                    TMemoryStream areaStream(std::move(area));
                    result = ReadFrames(areaStream);
                }
            }
        }
    } catch (const EStreamError& caught) {
        // Stream errors become MP3ERR_SRead without a message; any other exception is shown in a
        // message box.
        KeepSystemError(caught);
        result = MP3ERR_SRead;
    } catch (const std::exception& e) {
        ShowTagError(e, L"Error");
        result = ID3ERR_Unclassified;
    } catch (...) {
        ShowTagError(Exception("Unknown error"), L"Error");
        result = ID3ERR_Unclassified;
    }
    // Only these results are kept in fReadError, which makes later writes fail. A missing tag or
    // an invalid header still lets a new tag be written.
    if (result == MP3ERR_SRead || result == ID3ERR_Compression || result == ID3ERR_Unclassified)
        fReadError = result;
    return result;
}

// Remembers the file name, which PlanWrite uses to find the drive's cluster size. ReadFromStream
// catches its own errors, so the catch here reports opening failures.
TMP3Error TID3v2Tag::ReadFromFile(const std::wstring& Filename) {
    if (!FileExists(Filename)) return MP3ERR_NoFile;
    fFilename = Filename;
    try {
        TFileStream stream(Filename, fmOpenRead | fmShareDenyWrite);
        return ReadFromStream(stream);
    } catch (...) {
        return MP3ERR_FOpenR;
    }
}

// ---------------------------------------------------------------------------
// Writing

struct TID3v2Tag::WritePlan {
    std::string Tag;        // header and frames, the size still to be set
    int64_t OldSize = 0;    // the old tag's size, 0 without one
    int64_t FileSize = 0;
    bool InPlace = false;
};

// Header and frames of the new tag; its size bytes are set later.
std::string TID3v2Tag::BuildTag() {
    TMemoryStream out;
    // Only the unsynchronisation flag is written: the new tag has no extended header and no
    // footer.
    const char header[HeaderSize] = {'I', 'D', '3', static_cast<char>(fVersion.Major), static_cast<char>(fVersion.Minor),
                                     static_cast<char>(fFlgUnsynch ? 0x80 : 0), 0, 0, 0, 0};
    out.WriteBuffer(header, HeaderSize);
    // v2.2 and v2.3 unsynchronise the whole body at once, frames and kept tail together. In v2.4
    // each frame writes itself unsynchronised and the tail is added as it is.
    if (!fFlgUnsynch) {
        for (auto& frame : Frames) frame->WriteToStream(out);
        out.WriteBytes(fUnparsedTail);
    } else if (fVersion.Major < 4) {
        TMemoryStream frames;
        for (auto& frame : Frames) frame->WriteToStream(frames);
        frames.WriteBytes(fUnparsedTail);
        frames.SetPosition(0);
        UnsyncStream(frames, out);
    } else {
        for (auto& frame : Frames) frame->WriteUnsyncedToStream(out);
        out.WriteBytes(fUnparsedTail);
    }
    return out.Data();
}

// Builds the new tag and decides how it goes into the stream: in place when
// the old tag lies wholly inside the stream and has room to spare, otherwise
// by rewriting with the audio behind it. Sets the sizes and the padding.
TMP3Error TID3v2Tag::PlanWrite(TStream& Stream, WritePlan& plan) {
    // A failed read blocks writing, so a partly parsed tag never replaces the one in the stream.
    if (fReadError != MP3ERR_None) return fReadError;
    // A tag without frames gets a title of one space, so the tag written still holds a frame.
    if (Frames.empty()) SetTitle(L" ");
    plan.Tag = BuildTag();
    TID3v2Tag old;
    // The old tag's size comes from the stream being written, not from this object's last read.
    old.ReadId3v2Header(Stream);
    plan.OldSize = old.fExists ? old.fTagSize : 0;
    plan.FileSize = Stream.Size();
    if (plan.OldSize > plan.FileSize) return MP3ERR_SRead;  // the old tag runs past the end
    // Example: an old tag of 4096 bytes and a new one of 3000 is written in place with 1096 bytes
    // of padding. A new tag of 4070 gives 4100, which is not below 4096, so the stream is
    // rewritten.
    plan.InPlace = fUsePadding && plan.OldSize > static_cast<int64_t>(plan.Tag.size()) + InPlaceMargin;
    fDataSize = static_cast<uint32_t>(plan.Tag.size());
    if (!fUsePadding) {
        fPaddingSize = 0;
    } else if (plan.InPlace) {
        fPaddingSize = static_cast<uint32_t>(plan.OldSize - fDataSize);
    } else {
        // Room for an ID3v1 tag unless the file ends in one already.
        uint32_t allowance = ID3v1Size;
        if (plan.FileSize >= ID3v1Size) {
            Stream.SetPosition(plan.FileSize - ID3v1Size);
            if (Stream.ReadBytes(3) == "TAG") allowance = 0;
        }
        const uint64_t audio = static_cast<uint64_t>(plan.FileSize - plan.OldSize);
        // Padding is chosen so that tag, padding, audio and the ID3v1 allowance end on a cluster
        // boundary. Example: cluster 4096, a 3000-byte tag, 5,000,000 audio bytes and allowance
        // 128 give a total of 5,003,128. The next multiple is 5,005,312, so the padding is 2184.
        fPaddingSize = GetPaddingSize(fFilename, fUseClusteredPadding, fDataSize + audio + allowance);
    }
    // fDataSize includes the 10-byte header, while the synchsafe field holds the size without it.
    const uint64_t tagSize = uint64_t(fDataSize) + fPaddingSize;
    if (tagSize - HeaderSize > MaxTagBodySize) throw ETagFailure(MP3ERR_SWrite, "The ID3v2 tag is too large");
    fTagSize = static_cast<uint32_t>(tagSize);
    IntToSyncSafe(fTagSize - HeaderSize, reinterpret_cast<uint8_t*>(plan.Tag.data() + 6));
    return MP3ERR_None;
}

namespace {

// The new tag and its zero padding, written at out's position.
void WriteTagAndPadding(TStream& out, const std::string& tag, uint64_t padding) {
    out.WriteBytes(tag);
    // Zeros are written in chunks of at most 64 KiB, so large padding is never allocated in one
    // piece.
    const std::string zeros(static_cast<size_t>(std::min<uint64_t>(padding, 64 * 1024)), '\0');
    while (padding > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(padding, zeros.size()));
        out.WriteBuffer(zeros.data(), static_cast<int64_t>(n));
        padding -= n;
    }
}

// The new tag and its padding over the old tag, whose room they fill
// exactly; a write that fails half-way puts the old tag back.
TMP3Error WriteTagInPlace(TStream& stream, const std::string& tag, uint64_t padding) {
    std::string area = tag;
    area.resize(tag.size() + static_cast<size_t>(padding), '\0');
    return OverwriteInPlace(stream, 0, area) ? MP3ERR_None : MP3ERR_SWrite;
}

// Copies count bytes from source's position; a short copy is a cache failure.
void CopyAudio(TStream& out, TStream& source, int64_t count) {
    if (count <= 0) return;  // (a count of 0 would copy the whole source)
    try {
        out.CopyFrom(source, count);
    } catch (const EReadError& e) {
        throw ETagFailure(ID3ERR_Cache, e.what());
    }
}

// The result of a write or remove that failed with an exception.
TMP3Error WriteFailure(const std::exception& e, const wchar_t* caption) {
    KeepSystemError(e);
    // ETagFailure is tested first because it carries its own code. An exception of none of these
    // types is shown to the user.
    if (auto failure = dynamic_cast<const ETagFailure*>(&e)) return failure->Code;
    if (dynamic_cast<const EWriteError*>(&e)) return MP3ERR_SWrite;
    if (dynamic_cast<const EReadError*>(&e)) return ID3ERR_Cache;
    if (dynamic_cast<const EFCreateError*>(&e)) return MP3ERR_FOpenCrt;
    if (dynamic_cast<const EFOpenError*>(&e)) return MP3ERR_FOpenR;
    ShowTagError(e, caption);
    return ID3ERR_Unclassified;
}

// Builds the replacement beside the target with `writer` and moves it over
// the target; the target is unchanged when anything fails.
TMP3Error ReplaceTarget(const std::wstring& target, const std::function<void(TStream&)>& writer,
                        const wchar_t* caption) {
    TMP3Error result = MP3ERR_None;
    bool wrote = false;
    // writer's exceptions are caught inside, so the lambda reports only whether writer finished.
    const bool replaced = ReplaceFileSafely(target, [&](TStream& out) {
        try {
            writer(out);
            wrote = true;
        } catch (const std::exception& e) {
            result = WriteFailure(e, caption);
        } catch (...) {
            result = WriteFailure(Exception("Unknown error"), caption);
        }
        return wrote;
    });
    // Replaced gives None, and a writer exception gives its mapped code. If writer finished but
    // the replacement failed, the result is MP3ERR_FOpenRW; if writer never ran, it is
    // MP3ERR_FOpenCrt.
    if (replaced) return MP3ERR_None;
    if (result != MP3ERR_None) return result;
    return wrote ? MP3ERR_FOpenRW : MP3ERR_FOpenCrt;
}

} // namespace

// Writes in place when PlanWrite allows. Otherwise the audio behind the old tag is held in memory,
// then tag, padding and audio are written from offset 0. The stream is cut behind them, which
// matters when the result is shorter than before.
TMP3Error TID3v2Tag::WriteToStream(TStream& Stream) {
    try {
        WritePlan plan;
        const TMP3Error planned = PlanWrite(Stream, plan);
        if (planned != MP3ERR_None) return planned;
        if (plan.InPlace) return WriteTagInPlace(Stream, plan.Tag, fPaddingSize);
        // Keep the audio aside, then lay tag, padding and audio down anew.
        TMemoryStream audio;
        Stream.SetPosition(plan.OldSize);
        CopyAudio(audio, Stream, plan.FileSize - plan.OldSize);
        audio.SetPosition(0);
        Stream.SetPosition(0);
        WriteTagAndPadding(Stream, plan.Tag, fPaddingSize);
        CopyAudio(Stream, audio, audio.Size());
        TruncateStream(Stream);
        return MP3ERR_None;
    } catch (const std::exception& e) {
        return WriteFailure(e, L"Error Error");
    } catch (...) {
        return WriteFailure(Exception("Unknown error"), L"Error Error");
    }
}

// Planning and any in-place write use a read-write stream. That stream closes at the end of the
// try block, before ReplaceTarget opens the file again to copy from it.
TMP3Error TID3v2Tag::WriteToFile(const std::wstring& Filename) {
    if (!FileExists(Filename)) return MP3ERR_NoFile;
    fFilename = Filename;
    WritePlan plan;
    try {
        TFileStream stream(Filename, fmOpenReadWrite | fmShareDenyWrite);
        const TMP3Error planned = PlanWrite(stream, plan);
        if (planned != MP3ERR_None) return planned;
        if (plan.InPlace) {
            const TMP3Error written = WriteTagInPlace(stream, plan.Tag, fPaddingSize);
            if (written != MP3ERR_None) return written;
            // After an in-place write the data is flushed, and a failed flush counts as a write
            // error.
            return stream.Flush() ? MP3ERR_None : MP3ERR_SWrite;
        }
    } catch (const EFOpenError& caught) {
        KeepSystemError(caught);
        return MP3ERR_FOpenRW;
    } catch (const std::exception& e) {
        return WriteFailure(e, L"Error Error");
    } catch (...) {
        return WriteFailure(Exception("Unknown error"), L"Error Error");
    }
    // The new file (tag, padding, the audio as it stands) is built beside
    // the original and then takes its place.
    const uint32_t padding = fPaddingSize;
    return ReplaceTarget(Filename, [&](TStream& out) {
        TFileStream source(Filename, fmOpenRead | fmShareDenyWrite);
        // The size is checked against the one used for planning, so a file that changed in between
        // is left as it is.
        if (source.Size() != plan.FileSize) throw ETagFailure(ID3ERR_Cache, "The file changed while it was written");
        WriteTagAndPadding(out, plan.Tag, padding);
        source.SetPosition(plan.OldSize);
        CopyAudio(out, source, plan.FileSize - plan.OldSize);
    }, L"Error Error");
}

// The audio behind the old tag is copied to memory and back to offset 0, then the stream is cut. A
// stream without a tag gives ID3ERR_NoTag.
TMP3Error TID3v2Tag::RemoveFromStream(TStream& Stream) {
    try {
        TID3v2Tag old;
        old.ReadId3v2Header(Stream);
        if (!old.fExists) return ID3ERR_NoTag;
        const int64_t fileSize = Stream.Size();
        if (old.fTagSize > fileSize) return MP3ERR_SRead;
        TMemoryStream audio;
        Stream.SetPosition(old.fTagSize);
        CopyAudio(audio, Stream, fileSize - old.fTagSize);
        audio.SetPosition(0);
        Stream.SetPosition(0);
        CopyAudio(Stream, audio, audio.Size());
        TruncateStream(Stream);
        return MP3ERR_None;
    } catch (const std::exception& e) {
        return WriteFailure(e, L"Error");
    } catch (...) {
        return WriteFailure(Exception("Unknown error"), L"Error");
    }
}

// Checks the old tag on a first open. It then builds a file holding only the audio behind that tag
// and lets it replace the original.
TMP3Error TID3v2Tag::RemoveFromFile(const std::wstring& Filename) {
    if (!FileExists(Filename)) return MP3ERR_NoFile;
    fFilename = Filename;
    int64_t oldSize = 0, fileSize = 0;
    try {
        TFileStream stream(Filename, fmOpenReadWrite | fmShareDenyWrite);
        TID3v2Tag old;
        old.ReadId3v2Header(stream);
        if (!old.fExists) return ID3ERR_NoTag;
        oldSize = old.fTagSize;
        fileSize = stream.Size();
        if (oldSize > fileSize) return MP3ERR_SRead;
    } catch (const EFOpenError& caught) {
        KeepSystemError(caught);
        return MP3ERR_FOpenRW;
    } catch (const std::exception& e) {
        return WriteFailure(e, L"Error");
    } catch (...) {
        return WriteFailure(Exception("Unknown error"), L"Error");
    }
    return ReplaceTarget(Filename, [&](TStream& out) {
        TFileStream source(Filename, fmOpenRead | fmShareDenyWrite);
        if (source.Size() != fileSize) throw ETagFailure(ID3ERR_Cache, "The file changed while it was written");
        source.SetPosition(oldSize);
        CopyAudio(out, source, fileSize - oldSize);
    }, L"Error");
}

// ---------------------------------------------------------------------------
// Frame access

TID3v2Frame* TID3v2Tag::Adopt(std::unique_ptr<TID3v2Frame> frame) {
    // Gives the frame the tag's Unicode, code-page and auto-correct settings and takes ownership
    // of it. The pointer returned stays valid until that frame is deleted or Frames is cleared.
    frame->SetAlwaysWriteUnicode(fAlwaysWriteUnicode);
    frame->SetCharCode(fCharCode);
    frame->SetAutoCorrectCodepage(fAutoCorrectCodepage);
    Frames.push_back(std::move(frame));
    return Frames.back().get();
}

TID3v2Frame* TID3v2Tag::NewFrame(TFrameIDs ID) {
    return Adopt(std::make_unique<TID3v2Frame>(IDString(ID), fVersion.Major));
}

// Unlike NewFrame, appends without passing on the tag's character settings.
TID3v2Frame* TID3v2Tag::AddFrame(TFrameIDs aID) {
    Frames.push_back(std::make_unique<TID3v2Frame>(IDString(aID), fVersion.Major));
    return Frames.back().get();
}

// index must lie within Frames.
void TID3v2Tag::DeleteFrameAt(int index) { Frames.erase(Frames.begin() + index); }

// Does nothing for a frame this tag does not hold.
void TID3v2Tag::DeleteFrame(TID3v2Frame* aFrame) {
    auto it = std::find_if(Frames.begin(), Frames.end(), [&](const auto& f) { return f.get() == aFrame; });
    if (it != Frames.end()) Frames.erase(it);
}

namespace {
// Returns the index of the first frame with the ID string that match accepts, or -1. The finders
// built on it never reach later duplicates.
template <typename Match>
int FindFirst(const std::vector<std::unique_ptr<TID3v2Frame>>& frames, const std::string& idString, Match match) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i]->FrameIDString() == idString && match(*frames[i])) return static_cast<int>(i);
    return -1;
}
}

int TID3v2Tag::FindFrame(TFrameIDs ID) const {
    return FindFirst(Frames, IDString(ID), [](const TID3v2Frame&) { return true; });
}

// Matches user text frames by exact description; the first match wins.
int TID3v2Tag::FindUserText(const std::wstring& Description) const {
    for (size_t i = 0; i < Frames.size(); ++i) {
        if (Frames[i]->FrameType() != FT_UserTextFrame) continue;
        std::wstring description;
        Frames[i]->GetUserText(description);
        if (description == Description) return static_cast<int>(i);
    }
    return -1;
}

// Language "*" or empty matches any language, and description "*" matches any description;
// otherwise both must be equal.
int TID3v2Tag::FindCommentLyric(TFrameIDs ID, const std::string& Language, const std::wstring& Description) const {
    return FindFirst(Frames, IDString(ID), [&](const TID3v2Frame& f) {
        std::string language;
        std::wstring description;
        f.GetCommentsLangNDesc(language, description);
        return (Language == "*" || Language.empty() || Language == language) &&
               (Description == L"*" || Description == description);
    });
}

// "*" takes the first picture frame. Otherwise each picture is read into a scratch stream only to
// compare its description.
int TID3v2Tag::FindPicture(const std::wstring& Description) const {
    return FindFirst(Frames, IDString(IDv2_PICTURE), [&](const TID3v2Frame& f) {
        if (Description == L"*") return true;
        std::string mime;
        uint8_t type;
        std::wstring description;
        TMemoryStream scratch;
        f.GetPicture(mime, type, description, scratch);
        return description == Description;
    });
}

int TID3v2Tag::FindUserDefinedURL(const std::wstring& Description) const {
    return FindFirst(Frames, IDString(IDv2_USERDEFINEDURL), [&](const TID3v2Frame& f) {
        std::wstring description;
        f.GetUserdefinedURL(description);
        return description == Description;
    });
}

// "*" matches the first popularimeter frame; otherwise the e-mail must be equal. The private-frame
// finder below has no wildcard.
int TID3v2Tag::FindPopularimeter(const std::string& aEMail) const {
    return FindFirst(Frames, IDString(IDv2_RATING), [&](const TID3v2Frame& f) {
        std::string email;
        f.GetRating(email);
        return aEMail == "*" || aEMail == email;
    });
}

int TID3v2Tag::FindPrivate(const std::string& aOwnerID) const {
    return FindFirst(Frames, IDString(IDv2_PRIVATE), [&](const TID3v2Frame& f) {
        std::string owner;
        TMemoryStream scratch;
        f.GetPrivateFrame(owner, scratch);
        return owner == aOwnerID;
    });
}

std::wstring TID3v2Tag::GetText(TFrameIDs FrameID) const {
    const int i = FindFrame(FrameID);
    return i < 0 ? std::wstring() : Frames[i]->GetText();
}

// Only IDs valid for text frames are accepted. As in the other setters, an empty value deletes the
// first match, and a non-empty one updates it or appends a new frame. Any further duplicates stay
// as they are.
void TID3v2Tag::SetText(TFrameIDs FrameID, const std::wstring& Value) {
    if (!ValidTextFrameID(IDString(FrameID))) return;
    const int i = FindFrame(FrameID);
    if (i >= 0 && Value.empty()) DeleteFrameAt(i);
    else if (!Value.empty()) (i >= 0 ? Frames[i].get() : NewFrame(FrameID))->SetText(Value);
}

std::wstring TID3v2Tag::GetUserText(const std::wstring& Description) const {
    const int i = FindUserText(Description);
    std::wstring description;
    return i < 0 ? std::wstring() : Frames[i]->GetUserText(description);
}

void TID3v2Tag::SetUserText(const std::wstring& Description, const std::wstring& Value) {
    const int i = FindUserText(Description);
    if (i >= 0 && Value.empty()) DeleteFrameAt(i);
    else if (!Value.empty())
        (i >= 0 ? Frames[i].get() : NewFrame(IDv2_USERDEFINEDTEXT))->SetUserText(Description, Value);
}

std::string TID3v2Tag::GetURL(TFrameIDs FrameID) const {
    const int i = FindFrame(FrameID);
    return i < 0 ? std::string() : Frames[i]->GetURL();
}

void TID3v2Tag::SetURL(TFrameIDs FrameID, const std::string& Value) {
    if (!ValidFrameID(IDString(FrameID))) return;
    const int i = FindFrame(FrameID);
    if (i >= 0 && Value.empty()) DeleteFrameAt(i);
    else if (!Value.empty()) (i >= 0 ? Frames[i].get() : NewFrame(FrameID))->SetURL(Value);
}

std::string TID3v2Tag::GetUserDefinedURL(const std::wstring& Description) const {
    const int i = FindUserDefinedURL(Description);
    std::wstring description;
    return i < 0 ? std::string() : Frames[i]->GetUserdefinedURL(description);
}

void TID3v2Tag::SetUserDefinedURL(const std::wstring& Description, const std::string& Value) {
    const int i = FindUserDefinedURL(Description);
    if (i >= 0 && Value.empty()) DeleteFrameAt(i);
    else if (!Value.empty())
        (i >= 0 ? Frames[i].get() : NewFrame(IDv2_USERDEFINEDURL))->SetUserdefinedURL(Description, Value);
}

std::wstring TID3v2Tag::GetCommentLyricText(TFrameIDs ID, const std::string& Language,
                                             const std::wstring& Description) const {
    const int i = FindCommentLyric(ID, Language, Description);
    std::string language;
    std::wstring description;
    return i < 0 ? std::wstring() : Frames[i]->GetCommentsLyrics(language, description);
}

std::wstring TID3v2Tag::GetExtendedComment(const std::string& Language, const std::wstring& Description) const {
    return GetCommentLyricText(IDv2_COMMENT, Language, Description);
}

std::wstring TID3v2Tag::GetUnsyncLyrics(const std::string& Language, const std::wstring& Description) const {
    return GetCommentLyricText(IDv2_LYRICS, Language, Description);
}

std::wstring TID3v2Tag::GetSyncLyrics(const std::string& Language, const std::wstring& Description) const {
    return GetCommentLyricText(IDv2_SYNCHRONIZEDLYRICS, Language, Description);
}

void TID3v2Tag::SetCommentLyricText(TFrameIDs ID, const std::string& Language, const std::wstring& Description,
                                    const std::wstring& Value) {
    if (!ValidFrameID(IDString(ID))) return;
    // A language that is not "*" and not three characters long becomes "eng", so "en" and "" both
    // give "eng".
    const std::string language = Language == "*" || Language.size() == 3 ? Language : std::string("eng");
    const int i = FindCommentLyric(ID, language, Description);
    if (i >= 0 && Value.empty()) DeleteFrameAt(i);
    else if (!Value.empty())
        (i >= 0 ? Frames[i].get() : NewFrame(ID))->SetCommentsLyrics(language, Description, Value);
}

void TID3v2Tag::SetExtendedComment(const std::string& Language, const std::wstring& Description,
                                   const std::wstring& value) {
    SetCommentLyricText(IDv2_COMMENT, Language, Description, value);
}

void TID3v2Tag::SetLyrics(const std::string& Language, const std::wstring& Description, const std::wstring& value) {
    SetCommentLyricText(IDv2_LYRICS, Language, Description, value);
}

void TID3v2Tag::SetSyncLyrics(const std::string& Language, const std::wstring& Description,
                              const std::wstring& value) {
    SetCommentLyricText(IDv2_SYNCHRONIZEDLYRICS, Language, Description, value);
}

std::string TID3v2Tag::GetPicture(TStream& stream, const std::wstring& Description) const {
    const int i = FindPicture(Description);
    if (i < 0) return std::string();
    std::string mime;
    uint8_t type;
    std::wstring description;
    Frames[i]->GetPicture(mime, type, description, stream);
    return mime;
}

// A null stream deletes the matching picture. For an existing picture, "*" as description or MIME
// type takes the stored value, and an empty stream is filled with the stored picture. A new
// picture needs data and defaults to image/jpeg with an empty description.
void TID3v2Tag::SetPicture(const std::string& MimeTyp, uint8_t PicType, const std::wstring& Description,
                           TStream* stream) {
    const int i = FindPicture(Description);
    std::string mime = MimeTyp;
    std::wstring description = Description;
    if (i >= 0) {
        if (!stream) {
            DeleteFrameAt(i);
            return;
        }
        if (description == L"*" || mime == "*" || stream->Size() == 0) {
            std::string storedMime;
            uint8_t storedType;
            std::wstring storedDescription;
            TMemoryStream stored;
            Frames[i]->GetPicture(storedMime, storedType, storedDescription, stored);
            if (description == L"*") description = storedDescription;
            if (mime == "*") mime = storedMime;
            if (stream->Size() == 0) stream->CopyFrom(stored, 0);
        }
        Frames[i]->SetPicture(mime, PicType, description, *stream);
    } else if (stream && stream->Size() > 0) {
        if (description == L"*") description.clear();
        if (mime == "*") mime = "image/jpeg";
        NewFrame(IDv2_PICTURE)->SetPicture(mime, PicType, description, *stream);
    }
}

uint8_t TID3v2Tag::GetRating(const std::string& aEMail) const {
    const int i = FindPopularimeter(aEMail);
    std::string email;
    return i < 0 ? 0 : Frames[i]->GetRating(email);
}

uint64_t TID3v2Tag::GetPersonalPlayCounter(const std::string& aEMail) const {
    const int i = FindPopularimeter(aEMail);
    std::string email;
    return i < 0 ? 0 : Frames[i]->GetPersonalPlayCounter(email);
}

// -1 leaves that value unchanged. Other negatives become 0, and a rating keeps its low byte, so
// 300 becomes 44. The frame is deleted when both are given as 0, or when one is 0 and the other is
// -1 with a stored 0. "*" takes the stored e-mail, or DefaultRater for a new frame.
void TID3v2Tag::SetRatingAndCounter(const std::string& aEMail, int aRating, int64_t aCounter) {
    const uint8_t rating = aRating >= 0 ? static_cast<uint8_t>(aRating & 0xFF) : 0;
    const uint64_t counter = aCounter >= 0 ? static_cast<uint64_t>(aCounter) : 0;
    const int i = FindPopularimeter(aEMail);
    std::string email = aEMail;
    TID3v2Frame* frame;
    if (i >= 0) {
        std::string storedEmail;
        const uint8_t storedRating = Frames[i]->GetRating(storedEmail);
        const uint64_t storedCounter = Frames[i]->GetPersonalPlayCounter(storedEmail);
        if ((aRating == 0 && aCounter == 0) || (aRating == 0 && aCounter == -1 && storedCounter == 0) ||
            (aRating == -1 && storedRating == 0 && aCounter == 0)) {
            DeleteFrameAt(i);
            return;
        }
        if (email == "*") email = storedEmail;
        frame = Frames[i].get();
    } else {
        if (email == "*") email = DefaultRater;
        frame = NewFrame(IDv2_RATING);
    }
    if (aRating != -1) frame->SetRating(email, rating);
    if (aCounter != -1) frame->SetPersonalPlayCounter(email, counter);
}

// v is capped at INT64_MAX so the cast cannot turn it into -1; the rating is left as it is.
void TID3v2Tag::SetPlayCounter(uint64_t v) {
    SetRatingAndCounter("*", -1, static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)));
}

bool TID3v2Tag::GetPrivateFrame(const std::string& aOwnerID, TStream& Content) const {
    const int i = FindPrivate(aOwnerID);
    std::string owner;
    return i >= 0 && Frames[i]->GetPrivateFrame(owner, Content);
}

void TID3v2Tag::SetPrivateFrame(const std::string& aOwnerID, TStream* Content) {
    const int i = FindPrivate(aOwnerID);
    // A null or empty Content deletes the frame for that owner.
    const bool hasContent = Content && Content->Size() > 0;
    if (i >= 0 && !hasContent) DeleteFrameAt(i);
    else if (hasContent) (i >= 0 ? Frames[i].get() : NewFrame(IDv2_PRIVATE))->SetPrivateFrame(aOwnerID, *Content);
}

// Accepts 1 to 9999 and pads to four digits, so "995" becomes "0995". Anything else clears the
// text, which deletes the year frame.
void TID3v2Tag::SetYear(const std::wstring& v) {
    std::wstring year = Trim(v);
    long long n;
    if (ParseInteger(year, n) && n >= 1 && n <= 9999) {
        if (year.size() < 4) year.insert(0, 4 - year.size(), L'0');
    } else {
        year.clear();
    }
    SetText(IDv2_YEAR, year);
}

// Only the first "(" and ")" are read, so "(17)" gives "Rock". A number outside the list, or text
// that is not a number (made 255), returns the whole text.
std::wstring TID3v2Tag::Genre() const {
    const std::wstring text = GetText(IDv2_GENRE);
    const size_t open = text.find(L'(');
    const size_t close = text.find(L')');
    if (open == std::wstring::npos || close == std::wstring::npos || open > close) return text;
    long long n;
    if (!ParseInteger(text.substr(open + 1, close - open - 1), n)) n = 255;
    return n >= 0 && n < static_cast<long long>(Genres.size()) ? std::wstring(Genres[n]) : text;
}

// A known name is stored as "(n)" followed by the name as given, so "rock" becomes "(17)rock".
// Unknown names are stored unchanged.
void TID3v2Tag::SetGenre(const std::wstring& v) {
    const int index = GenreIndex(v);
    SetText(IDv2_GENRE, index >= 0 ? L"(" + std::to_wstring(index) + L")" + v : v);
}

// ---------------------------------------------------------------------------
// Lists

TID3v2Tag::FrameList TID3v2Tag::ListByID(TFrameIDs ID) const {
    // The lists hold pointers to frames the tag still owns; they go stale when frames are deleted
    // or Frames is cleared.
    FrameList list;
    const std::string id = IDString(ID);
    for (auto& frame : Frames)
        if (frame->FrameIDString() == id) list.push_back(frame.get());
    return list;
}

TID3v2Tag::FrameList TID3v2Tag::ListByType(TID3v2FrameTypes type) const {
    FrameList list;
    for (auto& frame : Frames)
        if (frame->FrameType() == type) list.push_back(frame.get());
    return list;
}

TID3v2Tag::FrameList TID3v2Tag::GetAllFrames() const {
    FrameList list;
    for (auto& frame : Frames) list.push_back(frame.get());
    return list;
}

TID3v2Tag::FrameList TID3v2Tag::GetAllTextFrames() const { return ListByType(FT_TextFrame); }
TID3v2Tag::FrameList TID3v2Tag::GetAllUserTextFrames() const { return ListByType(FT_UserTextFrame); }
TID3v2Tag::FrameList TID3v2Tag::GetAllURLFrames() const { return ListByType(FT_URLFrame); }
TID3v2Tag::FrameList TID3v2Tag::GetAllCommentFrames() const { return ListByID(IDv2_COMMENT); }
TID3v2Tag::FrameList TID3v2Tag::GetAllUserDefinedURLFrames() const { return ListByID(IDv2_USERDEFINEDURL); }
TID3v2Tag::FrameList TID3v2Tag::GetAllPictureFrames() const { return ListByID(IDv2_PICTURE); }
TID3v2Tag::FrameList TID3v2Tag::GetAllPopularimeterFrames() const { return ListByID(IDv2_RATING); }
TID3v2Tag::FrameList TID3v2Tag::GetAllPrivateFrames() const { return ListByID(IDv2_PRIVATE); }

// Unsynchronised lyrics come first, then synchronised ones.
TID3v2Tag::FrameList TID3v2Tag::GetAllLyricFrames() const {
    FrameList list = ListByID(IDv2_LYRICS);
    const FrameList synced = ListByID(IDv2_SYNCHRONIZEDLYRICS);
    list.insert(list.end(), synced.begin(), synced.end());
    return list;
}

// True when no frame matches under the same wildcards as the finders, so "*" tests for any frame
// of that kind.
bool TID3v2Tag::ValidNewCommentFrame(const std::string& Language, const std::wstring& Description) const {
    return FindCommentLyric(IDv2_COMMENT, Language, Description) < 0;
}
bool TID3v2Tag::ValidNewLyricFrame(const std::string& Language, const std::wstring& Description) const {
    return FindCommentLyric(IDv2_LYRICS, Language, Description) < 0;
}
bool TID3v2Tag::ValidNewSyncLyricFrame(const std::string& Language, const std::wstring& Description) const {
    return FindCommentLyric(IDv2_SYNCHRONIZEDLYRICS, Language, Description) < 0;
}
bool TID3v2Tag::ValidNewPictureFrame(const std::wstring& Description) const { return FindPicture(Description) < 0; }
bool TID3v2Tag::ValidNewUserDefUrlFrame(const std::wstring& Description) const {
    return FindUserDefinedURL(Description) < 0;
}
bool TID3v2Tag::ValidNewPopularimeterFrame(const std::string& EMail) const { return FindPopularimeter(EMail) < 0; }

namespace {
// Collects the IDs from first to last that this major version has a string for (not empty and not
// starting with "-") and that no frame uses yet.
std::vector<TFrameIDs> AllowedFrames(TFrameIDs first, TFrameIDs last, uint8_t major,
                                     const std::vector<std::unique_ptr<TID3v2Frame>>& frames) {
    std::vector<TFrameIDs> allowed;
    for (int id = first; id <= last; ++id) {
        const std::string s = GetFrameIDString(static_cast<TFrameIDs>(id), major);
        if (s.empty() || s[0] == '-') continue;
        if (std::none_of(frames.begin(), frames.end(), [&](const auto& f) { return f->FrameIDString() == s; }))
            allowed.push_back(static_cast<TFrameIDs>(id));
    }
    return allowed;
}
}

std::vector<TFrameIDs> TID3v2Tag::GetAllowedTextFrames() const {
    return AllowedFrames(IDv2_ARTIST, IDv2_SETSUBTITLE, fVersion.Major, Frames);
}

std::vector<TFrameIDs> TID3v2Tag::GetAllowedURLFrames() const {
    return AllowedFrames(IDv2_AUDIOFILEURL, IDv2_PAYMENTURL, fVersion.Major, Frames);
}

} // namespace qv
