/*
 * Loads an ASF file's Header Object, turns its Content Description, Extended Content Description,
 * Metadata and Metadata Library objects into one attribute list, and keeps every other object's
 * bytes as read. Open and Load check the header and the Data Object header behind it. Parse and
 * ParseHeaderExtension record each object in file order in FObjects and FExtensionObjects. The
 * attribute calls edit FAttributes and set FChanged. Flush then has BuildHeader put each attribute
 * into an object that can hold it, copies the rest of the file unchanged behind the new header,
 * and reopens the file. Helpers also parse and render picture and synchronised-lyrics values.
 */
#include "tags/AsfMetadataEditor.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <functional>
#include <new>

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/ExtendedPath.h"
#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "base/TextConv.h"

namespace qv {

namespace {

// These are compared byte for byte with the 16 GUID bytes that NextObject reads at each object's
// start.
const std::string GuidHeader = asf::GuidBytes(asf::HeaderObject);
const std::string GuidData = asf::GuidBytes(asf::DataObject);
const std::string GuidFileProperties = asf::GuidBytes(asf::FilePropertiesObject);
const std::string GuidStreamProperties = asf::GuidBytes(asf::StreamPropertiesObject);
const std::string GuidHeaderExtension = asf::GuidBytes(asf::HeaderExtensionObject);
const std::string GuidContentDescription = asf::GuidBytes(asf::ContentDescriptionObject);
const std::string GuidExtendedContent = asf::GuidBytes(asf::ExtendedContentDescriptionObject);
const std::string GuidMetadata = asf::GuidBytes(asf::MetadataObject);
const std::string GuidMetadataLibrary = asf::GuidBytes(asf::MetadataLibraryObject);
const std::string GuidLanguageList = asf::GuidBytes(asf::LanguageListObject);
const std::string GuidReserved1 = asf::GuidBytes(asf::Reserved1);

using asf::ObjectHeaderSize;
using asf::HeaderObjectFixedSize;
constexpr size_t ExtensionFixedSize = asf::HeaderExtensionFixedSize;
// File Properties objects shorter than header plus 80 bytes are rejected, so the file-size and
// flags offsets below always lie inside the object that BuildHeader patches.
constexpr size_t FilePropertiesBodySize = 80;
constexpr size_t FileSizeOffset = ObjectHeaderSize + 16;   // behind the File ID
constexpr size_t FileFlagsOffset = ObjectHeaderSize + 64;
constexpr uint32_t BroadcastFlag = 1;
// Parse reads 16 bits here and keeps the low 7 bits as the stream number.
constexpr size_t StreamFlagsOffset = ObjectHeaderSize + 48;
constexpr size_t MaxSmallValue = 0xFFFF;         // values and names kept in 16-bit length fields
// (0x7FFE + 1) characters of two bytes each make 0xFFFE bytes, which is the largest even count
// that fits a 16-bit length.
constexpr size_t MaxNameChars = 0x7FFE;          // name bytes with the zero fit in 16 bits

const std::array<const wchar_t*, 5> ContentDescriptionNames = {L"Title", L"Author", L"Copyright",
                                                                L"Description", L"Rating"};

// Values the runtime computes from the file; they cannot be set.
const std::array<const wchar_t*, 16> ReadOnlyNames = {
    L"Duration", L"Bitrate", L"Seekable", L"Stridable", L"Broadcast", L"Is_Protected", L"Is_Trusted",
    L"Signature_Name", L"HasAudio", L"HasImage", L"HasScript", L"HasVideo", L"CurrentBitrate",
    L"OptimalBitrate", L"FileSize", L"NumberOfFrames"};

// Compares case-insensitively for ASCII letters only, so "title" matches "Title".
bool SameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

int ContentDescriptionSlot(const std::wstring& name) {
    for (size_t i = 0; i < ContentDescriptionNames.size(); ++i)
        if (SameName(name, ContentDescriptionNames[i])) return static_cast<int>(i);
    return -1;
}

// Text of a zero-terminated UTF-16LE field: up to its first zero.
std::wstring FieldText(const std::string& bytes) {
    std::wstring text = Utf16LEToWide(bytes);
    // A text with no zero is kept whole.
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return text;
}

// A name as written, with its zero; one read without a zero may be too long
// for the 16-bit length it is written with.
std::string NameBytes(const std::wstring& name) {
    // Throwing here stops BuildHeader from writing a length that wraps in 16 bits. A name of
    // 0x7FFE characters becomes 0xFFFE bytes including its terminator.
    if (name.size() > MaxNameChars) throw EWriteError("Attribute name too long to write");
    return RenderStringValue(name);
}

// Data types as ASF stores them (ExtendedContent uses 0 to 5, the metadata
// objects add 6) and as the runtime numbers them.
// The runtime's data types in the order of the file's type numbers
// (WmaTypeUnicode 0 ... WmaTypeGuid 6).
const WMT_ATTR_DATATYPE TypesByFileNumber[] = {WMT_TYPE_STRING, WMT_TYPE_BINARY, WMT_TYPE_BOOL, WMT_TYPE_DWORD,
                                               WMT_TYPE_QWORD,  WMT_TYPE_WORD,   WMT_TYPE_GUID};

// Returns the position of the runtime type in TypesByFileNumber, so WMT_TYPE_DWORD gives 3 and
// WMT_TYPE_GUID gives 6.
uint16_t FileType(WMT_ATTR_DATATYPE type) {
    const auto* found = std::find(std::begin(TypesByFileNumber), std::end(TypesByFileNumber), type);
    return static_cast<uint16_t>(found - std::begin(TypesByFileNumber));
}

// The Extended Content Description has no GUID type; the metadata objects do.
WMT_ATTR_DATATYPE TypeFromFile(uint16_t fileType, bool guidAllowed) {
    // ParseExtendedContent passes false and the metadata objects pass true, so type 6 is accepted
    // only in the metadata objects, and any number above 6 is rejected everywhere.
    if (fileType > WmaTypeGuid || (fileType == WmaTypeGuid && !guidAllowed))
        throw EReadError("Unknown attribute data type");
    return TypesByFileNumber[fileType];
}

// This is the byte count CheckValue keeps for fixed-width types. The value 0 means variable length
// (string or binary). BOOL counts 4 here, and MetadataValue narrows it when writing the metadata
// objects.
size_t FixedSize(WMT_ATTR_DATATYPE type) {
    switch (type) {
    case WMT_TYPE_DWORD: case WMT_TYPE_BOOL: return 4;
    case WMT_TYPE_QWORD: return 8;
    case WMT_TYPE_WORD: return 2;
    case WMT_TYPE_GUID: return 16;
    default: return 0;
    }
}

// Writes the GUID and a 64-bit little-endian size that counts the object header plus the body,
// followed by the body.
std::string WrapObject(const std::string& guid, const std::string& body) {
    std::string out = guid;
    AppendUInt64LE(out, ObjectHeaderSize + body.size());
    return out + body;
}

// One object read from `bytes` at the reader's position: its GUID and whole
// bytes (a view into `bytes`); the size must lie inside what is left.
struct TRawObject {
    std::string Guid;
    std::string_view Bytes;
};

// Reads the GUID and size, then moves the reader to the object's end. Because start never exceeds
// the size of bytes, the subtraction in the bound check cannot wrap.
TRawObject NextObject(TByteReader& r, std::string_view bytes) {
    const size_t start = r.Position();
    TRawObject o;
    o.Guid = r.Bytes(16);
    const uint64_t size = r.UInt64LE();
    // The lower bound guarantees that each call advances by at least a header, so the loops that
    // run while Remaining() > 0 always end.
    if (size < ObjectHeaderSize || size > bytes.size() - start) throw EReadError("Object size out of bounds");
    o.Bytes = bytes.substr(start, static_cast<size_t>(size));
    r.Seek(start + static_cast<size_t>(size));
    return o;
}

// Only stream-0, language-0 strings with one of the five names fit. Each value length is stored in
// 16 bits.
bool FitsContentDescription(const TAsfAttribute& a) {
    return a.Type == WMT_TYPE_STRING && a.Stream == 0 && a.Language == 0 && ContentDescriptionSlot(a.Name) >= 0 &&
           a.Value.size() <= MaxSmallValue;
}
// Any stream-0, language-0 type except GUID fits here, again with a 16-bit value length.
bool FitsExtendedContent(const TAsfAttribute& a) {
    return a.Stream == 0 && a.Language == 0 && a.Type != WMT_TYPE_GUID && a.Value.size() <= MaxSmallValue;
}
// Any stream fits, but only language 0. Whatever fails all three tests goes to the Metadata
// Library, BuildHeader's final fallback.
bool FitsMetadata(const TAsfAttribute& a) {
    return a.Language == 0 && a.Type != WMT_TYPE_GUID && a.Value.size() <= MaxSmallValue;
}

// The value's bytes as one of the metadata objects stores them: a BOOL is
// 16 bits there, 32 bits everywhere else.
std::string MetadataValue(const TAsfAttribute& a) {
    if (a.Type != WMT_TYPE_BOOL) return a.Value;
    // Any nonzero byte counts as true, so a stored 32-bit value 00 01 00 00 becomes 01 00.
    const bool set = a.Value.find_first_not_of('\0') != std::string::npos;
    std::string out;
    AppendUInt16LE(out, set ? 1 : 0);
    return out;
}

// Each record is written as language, stream, name length, type, 32-bit value length, then name
// and value, which is the order ParseMetadata reads.
std::string RenderRecords(const std::vector<const TAsfAttribute*>& list) {
    std::string body;
    AppendUInt16LE(body, static_cast<uint16_t>(list.size()));
    for (const TAsfAttribute* a : list) {
        const std::string name = NameBytes(a->Name);
        const std::string value = MetadataValue(*a);
        AppendUInt16LE(body, a->Language);
        AppendUInt16LE(body, a->Stream);
        AppendUInt16LE(body, static_cast<uint16_t>(name.size()));
        AppendUInt16LE(body, FileType(a->Type));
        AppendUInt32LE(body, static_cast<uint32_t>(value.size()));
        body += name;
        body += value;
    }
    return body;
}

} // namespace

// ---- typed values ----------------------------------------------------------

std::string RenderStringValue(const std::wstring& text) {
    // For example, L"Ab" becomes 6 bytes: 4 bytes of text and the two-byte terminator.
    std::string out = WideToUtf16LE(text);
    out.append(2, '\0');
    return out;
}

namespace {
// Reads a zero-terminated UTF-16LE string of `bytes` from the reader's
// position; false when no terminator lies inside the value.
bool ReadTerminated(TByteReader& r, std::string_view bytes, std::wstring& text) {
    const size_t start = r.Position();
    // On failure the reader's position is left where it was. On success it lands just past the two
    // zero bytes.
    const size_t zero = FindUtf16Zero(bytes, start);
    if (zero == std::string_view::npos) return false;
    text = Utf16LEToWide(bytes.substr(start, zero - start));
    r.Seek(zero + 2);
    return true;
}
} // namespace

// The value is laid out as a timestamp-format byte, a content-type byte, a terminated descriptor,
// a 32-bit lyrics length and then the lyrics.
bool ParseSyncLyricsValue(const std::string& bytes, WM_SYNCHRONISED_LYRICS& value) {
    try {
        TByteReader r(bytes);
        value.bTimeStampFormat = r.UInt8();
        value.bContentType = r.UInt8();
        if (!ReadTerminated(r, bytes, value.pwszContentDescriptor)) return false;
        value.dwLyricsLen = r.UInt32LE();
        // A declared length beyond the bytes left is cut to what remains instead of failing. For
        // example, a length of 100 with 40 bytes left takes 40 bytes, while dwLyricsLen keeps 100.
        value.pbLyrics = r.Bytes(std::min<size_t>(value.dwLyricsLen, r.Remaining()));
        return true;
    } catch (const EReadError& caught) {
        KeepSystemError(caught);
        return false;
    }
}

std::string RenderSyncLyricsValue(const WM_SYNCHRONISED_LYRICS& value) {
    std::string out;
    out.push_back(static_cast<char>(value.bTimeStampFormat));
    out.push_back(static_cast<char>(value.bContentType));
    out += RenderStringValue(value.pwszContentDescriptor);
    // The length written comes from pbLyrics.size(), not from dwLyricsLen, so it always matches
    // the bytes that follow.
    AppendUInt32LE(out, static_cast<uint32_t>(value.pbLyrics.size()));
    return out + value.pbLyrics;
}

// The value is laid out as a type byte, a 32-bit data length, a terminated MIME type, a terminated
// description and then the data. Unlike the lyrics, the data length is not cut to what remains.
bool ParsePictureValue(const std::string& bytes, WM_PICTURE& value) {
    try {
        TByteReader r(bytes);
        value.bPictureType = r.UInt8();
        const uint32_t length = r.UInt32LE();
        if (!ReadTerminated(r, bytes, value.pwszMIMEType) || !ReadTerminated(r, bytes, value.pwszDescription))
            return false;
        value.pbData = r.Bytes(length);
        return true;
    } catch (const EReadError& caught) {
        KeepSystemError(caught);
        return false;
    }
}

// Writes the fields in the same order ParsePictureValue reads them, taking the length from pbData
// itself.
std::string RenderPictureValue(const WM_PICTURE& value) {
    std::string out;
    out.push_back(static_cast<char>(value.bPictureType));
    AppendUInt32LE(out, static_cast<uint32_t>(value.pbData.size()));
    out += RenderStringValue(value.pwszMIMEType);
    out += RenderStringValue(value.pwszDescription);
    return out + value.pbData;
}

// ---- reading the header ----------------------------------------------------

HRESULT TAsfMetadataEditor::Open(const std::wstring& fileName) {
    // Closing first means that a failed open leaves no state from an earlier file.
    Close();
    // This result stands when the file cannot be opened, because the stream constructor then
    // throws before Load runs.
    HRESULT hr = WmaErrFileOpenFailed;
    try {
        TFileStream in(fileName, fmOpenRead | fmShareDenyWrite);
        hr = Load(in, fileName);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
    }
    // Parse may have filled part of FObjects or FAttributes before throwing, so a failure clears
    // everything again.
    if (FAILED(hr)) Close();
    return hr;
}

HRESULT TAsfMetadataEditor::Open(TStream& in, const std::wstring& fileName) {
    // The caller keeps the stream. fileName is still recorded because Flush rewrites and reopens
    // the file by that name.
    Close();
    const HRESULT hr = Load(in, fileName);
    if (FAILED(hr)) Close();
    return hr;
}

// Resets every field, so Parse's push_back calls always start from empty lists.
HRESULT TAsfMetadataEditor::Close() {
    FOpen = false;
    FChanged = false;
    FFileName.clear();
    FHeader.clear();
    FHeaderReserved.clear();
    FObjects.clear();
    FHasExtension = false;
    FExtensionReserved.clear();
    FExtensionObjects.clear();
    FStreams.clear();
    FLanguageCount = 0;
    FAttributes.clear();
    return S_OK;
}

HRESULT TAsfMetadataEditor::Load(TStream& in, const std::wstring& fileName) {
    try {
        in.SetPosition(0);
        const int64_t fileSize = in.Size();
        // Reads only the fixed part first, to learn the header size before reading the whole
        // header.
        std::string header = in.ReadBytes(HeaderObjectFixedSize);
        if (header.size() < HeaderObjectFixedSize || header.compare(0, 16, GuidHeader) != 0)
            return WmaErrFileOpenFailed;
        const uint64_t headerSize = ReadUInt64LE(header, 16);
        // The size is bounded by MaxHeaderSize before the allocating read. The file must also have
        // room behind the header for at least a Data Object header.
        if (headerSize < HeaderObjectFixedSize || headerSize > MaxHeaderSize ||
            headerSize + ObjectHeaderSize > static_cast<uint64_t>(fileSize))
            return WmaErrFileOpenFailed;
        // The whole header in one piece (no growing copy of the first bytes).
        in.SetPosition(0);
        header = in.ReadBytes(static_cast<int64_t>(headerSize));
        // The Data Object must follow the header; everything from it on is
        // copied unchanged when the header is rewritten.
        const std::string data = in.ReadBytes(ObjectHeaderSize);
        // Requires that the whole header was read, that a Data Object GUID follows it, and that
        // the Data Object's declared size fits in what lies behind the header.
        if (header.size() != headerSize || data.size() != ObjectHeaderSize || data.compare(0, 16, GuidData) != 0 ||
            ReadUInt64LE(data, 16) > static_cast<uint64_t>(fileSize) - headerSize)
            return WmaErrFileOpenFailed;
        // Parse runs before FHeader and FOpen are set, so a throw here leaves the editor not open.
        Parse(header);
        FHeader = std::move(header);
        FFileName = fileName;
        FOpen = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return WmaErrFileOpenFailed;
    }
}

void TAsfMetadataEditor::Parse(const std::string& header) {
    // Reading starts at offset 24, where the object count stands behind the GUID and the 64-bit
    // size, followed by 2 reserved bytes that are written back unchanged.
    TByteReader r(header, 24);
    const uint32_t count = r.UInt32LE();
    FHeaderReserved = r.Bytes(2);
    bool fileProperties = false;
    // Walked by the header's size; the count must then agree with what is
    // there, or a save would write a second attribute object beside one
    // that was never parsed, under a count that matches neither.
    uint64_t walked = 0;
    while (r.Remaining() > 0) {
        ++walked;
        TRawObject o = NextObject(r, header);
        // An object of any kind not handled below keeps TObject's default role, and BuildHeader
        // copies its bytes back unchanged.
        TObject object;
        if (o.Guid == GuidFileProperties) {
            if (o.Bytes.size() < ObjectHeaderSize + FilePropertiesBodySize) throw EReadError("File Properties too short");
            object.Role = TRole::FileProperties;
            fileProperties = true;
        } else if (o.Guid == GuidStreamProperties) {
            if (o.Bytes.size() < StreamFlagsOffset + 2) throw EReadError("Stream Properties too short");
            // The object itself is still stored and copied back. Only its stream number is kept in
            // FStreams, for StreamExists.
            FStreams.push_back(ReadUInt16LE(o.Bytes, StreamFlagsOffset) & 0x7F);
        } else if (o.Guid == GuidContentDescription) {
            ParseContentDescription(o.Bytes);
            object.Role = TRole::Attributes;
            object.Holds = TAsfPlace::ContentDescription;
        } else if (o.Guid == GuidExtendedContent) {
            ParseExtendedContent(o.Bytes);
            object.Role = TRole::Attributes;
            object.Holds = TAsfPlace::ExtendedContent;
        } else if (o.Guid == GuidHeaderExtension) {
            // Only one set of extension fields (FHasExtension, FExtensionReserved,
            // FExtensionObjects) exists to hold an extension.
            if (FHasExtension) throw EReadError("Two Header Extension Objects");
            ParseHeaderExtension(o.Bytes);
            object.Role = TRole::HeaderExtension;
        }
        // Attribute objects keep no bytes, because BuildHeader rebuilds them from FAttributes. The
        // extension keeps its bytes, but buildExtension rebuilds it as well.
        if (object.Role != TRole::Attributes) object.Bytes = std::string(o.Bytes);
        FObjects.push_back(std::move(object));
    }
    if (walked != count) throw EReadError("Header object count disagrees with the objects");
    // BuildHeader updates the file size only inside File Properties objects.
    if (!fileProperties) throw EReadError("No File Properties Object");
    // Listed as the runtime lists them: Content Description first, then the
    // Extended Content Description, the Metadata and the Metadata Library,
    // whatever the order of the objects in the file.
    std::stable_sort(FAttributes.begin(), FAttributes.end(),
                     [](const TAsfAttribute& a, const TAsfAttribute& b) { return a.Place < b.Place; });
}

void TAsfMetadataEditor::AddParsed(TAsfAttribute&& attribute) {
    // Parsing enforces the same cap that AddAttribute enforces.
    if (FAttributes.size() >= MaxAttributeCount) throw EReadError("Too many attributes");
    FAttributes.push_back(std::move(attribute));
}

// The object holds five 16-bit lengths followed by the five values in the same order. Values are
// kept as raw bytes, including any terminator the file holds.
void TAsfMetadataEditor::ParseContentDescription(std::string_view object) {
    TByteReader r(object, ObjectHeaderSize);
    uint16_t lengths[5];
    for (uint16_t& length : lengths) length = r.UInt16LE();
    for (size_t i = 0; i < 5; ++i) {
        std::string value = r.Bytes(lengths[i]);
        // A zero length means the field is absent, so no attribute is made for it.
        if (lengths[i] == 0) continue;
        AddParsed({ContentDescriptionNames[i], WMT_TYPE_STRING, 0, 0, std::move(value),
                   TAsfPlace::ContentDescription});
    }
}

// Each record is read as name length, name, type, value length and value. Values are kept
// unchanged, so a BOOL stays 32 bits.
void TAsfMetadataEditor::ParseExtendedContent(std::string_view object) {
    TByteReader r(object, ObjectHeaderSize);
    const uint16_t count = r.UInt16LE();
    for (uint16_t i = 0; i < count; ++i) {
        TAsfAttribute a;
        a.Name = FieldText(r.Bytes(r.UInt16LE()));
        a.Type = TypeFromFile(r.UInt16LE(), false);
        a.Value = r.Bytes(r.UInt16LE());
        a.Place = TAsfPlace::ExtendedContent;
        AddParsed(std::move(a));
    }
}

// The fixed fields come before the name and value, unlike the Extended Content Description layout.
void TAsfMetadataEditor::ParseMetadata(std::string_view object, TAsfPlace place) {
    TByteReader r(object, ObjectHeaderSize);
    const uint16_t count = r.UInt16LE();
    for (uint16_t i = 0; i < count; ++i) {
        TAsfAttribute a;
        a.Language = r.UInt16LE();
        a.Stream = r.UInt16LE();
        const uint16_t nameLength = r.UInt16LE();
        a.Type = TypeFromFile(r.UInt16LE(), true);
        const uint32_t dataLength = r.UInt32LE();
        a.Name = FieldText(r.Bytes(nameLength));
        a.Value = r.Bytes(dataLength);
        // A BOOL is widened to a 4-byte 0 or 1, so every BOOL attribute has the same form wherever
        // it came from. For example, 01 00 becomes 01 00 00 00.
        if (a.Type == WMT_TYPE_BOOL) {
            const bool set = a.Value.find_first_not_of('\0') != std::string::npos;
            a.Value.clear();
            AppendUInt32LE(a.Value, set ? 1 : 0);
        }
        a.Place = place;
        AddParsed(std::move(a));
    }
}

void TAsfMetadataEditor::ParseHeaderExtension(std::string_view object) {
    // The 32-bit data size at the end of the fixed part must equal the bytes behind it, which is
    // exactly what buildExtension writes back.
    if (object.size() < ExtensionFixedSize ||
        ReadUInt32LE(object, ExtensionFixedSize - 4) != object.size() - ExtensionFixedSize)
        throw EReadError("Header Extension size mismatch");
    FHasExtension = true;
    // The fields between the object header and the data size are kept so they can be written back
    // unchanged.
    FExtensionReserved = std::string(object.substr(ObjectHeaderSize, ExtensionFixedSize - 4 - ObjectHeaderSize));
    TByteReader r(object, ExtensionFixedSize);
    while (r.Remaining() > 0) {
        TRawObject o = NextObject(r, object);
        TObject sub;
        if (o.Guid == GuidMetadata || o.Guid == GuidMetadataLibrary) {
            const TAsfPlace place = o.Guid == GuidMetadata ? TAsfPlace::Metadata : TAsfPlace::MetadataLibrary;
            ParseMetadata(o.Bytes, place);
            sub.Role = TRole::Attributes;
            sub.Holds = place;
        } else {
            // The language count is read here and bounds the language numbers that ModifyAttribute
            // and AddAttribute accept.
            if (o.Guid == GuidLanguageList) {
                TByteReader languages(o.Bytes, ObjectHeaderSize);
                FLanguageCount = languages.UInt16LE();
            }
            sub.Bytes = std::string(o.Bytes);
        }
        FExtensionObjects.push_back(std::move(sub));
    }
}

// ---- writing the header ----------------------------------------------------

std::string TAsfMetadataEditor::BuildHeader(uint64_t tailSize) const {
    // Sort the attributes into the objects that will hold them: an attribute
    // stays where it was read from while it still fits there.
    std::array<const TAsfAttribute*, 5> description{};
    // Each list keeps the attributes' order in FAttributes, which becomes their order in the
    // rebuilt objects.
    std::vector<const TAsfAttribute*> extended, metadata, library;
    for (const TAsfAttribute& a : FAttributes) {
        const int slot = ContentDescriptionSlot(a.Name);
        // A slot already taken by an earlier attribute of the same name forces later ones
        // elsewhere. For example, of two "Title" strings, the second goes to the Extended Content
        // Description.
        const bool descriptionFree = slot >= 0 && description[slot] == nullptr;
        TAsfPlace place = a.Place;
        // An attribute that no longer fits the place it was read from is placed anew. A Metadata
        // Library attribute is never moved, since that object takes anything.
        if ((place == TAsfPlace::ContentDescription && !(FitsContentDescription(a) && descriptionFree)) ||
            (place == TAsfPlace::ExtendedContent && !FitsExtendedContent(a)) ||
            (place == TAsfPlace::Metadata && !FitsMetadata(a)))
            place = TAsfPlace::Auto;
        // The choices are tried in order: Content Description, then Extended Content, then
        // Metadata (only for a nonzero stream), then the Library. For example, a 70000-byte
        // stream-0 binary value ends in the Library.
        if (place == TAsfPlace::Auto) {
            if (FitsContentDescription(a) && descriptionFree) place = TAsfPlace::ContentDescription;
            else if (FitsExtendedContent(a)) place = TAsfPlace::ExtendedContent;
            else if (a.Stream != 0 && FitsMetadata(a)) place = TAsfPlace::Metadata;
            else place = TAsfPlace::MetadataLibrary;
        }
        switch (place) {
        // slot is at least 0 here, because this place is chosen only while descriptionFree holds,
        // and that needs slot >= 0.
        case TAsfPlace::ContentDescription: description[slot] = &a; break;
        case TAsfPlace::ExtendedContent: extended.push_back(&a); break;
        case TAsfPlace::Metadata: metadata.push_back(&a); break;
        default: library.push_back(&a); break;
        }
    }

    // Returns an empty string for a kind with no attributes, so that object is dropped from the
    // file.
    auto render = [&](TAsfPlace place) -> std::string {
        switch (place) {
        case TAsfPlace::ContentDescription: {
            if (std::none_of(description.begin(), description.end(), [](auto* a) { return a != nullptr; })) return {};
            std::string body;
            for (const TAsfAttribute* a : description)
                AppendUInt16LE(body, a ? static_cast<uint16_t>(a->Value.size()) : 0);
            for (const TAsfAttribute* a : description)
                if (a) body += a->Value;
            return WrapObject(GuidContentDescription, body);
        }
        case TAsfPlace::ExtendedContent: {
            if (extended.empty()) return {};
            std::string body;
            // The count is written in 16 bits, as ParseExtendedContent reads it.
            AppendUInt16LE(body, static_cast<uint16_t>(extended.size()));
            for (const TAsfAttribute* a : extended) {
                const std::string name = NameBytes(a->Name);
                AppendUInt16LE(body, static_cast<uint16_t>(name.size()));
                body += name;
                AppendUInt16LE(body, FileType(a->Type));
                AppendUInt16LE(body, static_cast<uint16_t>(a->Value.size()));
                body += a->Value;
            }
            return WrapObject(GuidExtendedContent, body);
        }
        case TAsfPlace::Metadata:
            return metadata.empty() ? std::string() : WrapObject(GuidMetadata, RenderRecords(metadata));
        case TAsfPlace::MetadataLibrary:
            return library.empty() ? std::string() : WrapObject(GuidMetadataLibrary, RenderRecords(library));
        default:
            return {};
        }
    };

    // Each attribute object is written where the first of its kind stood;
    // one that did not exist goes behind the others.
    auto place = [&](const std::vector<TObject>& objects, std::initializer_list<TAsfPlace> kinds,
                     std::string& out, uint32_t& count, std::vector<size_t>* filePropertyOffsets,
                     const std::function<std::string(const TObject&)>& extension) {
        // The first object of each kind is rendered with all attributes of that kind. Later
        // objects of the same kind are skipped, since their attributes are already written.
        std::vector<TAsfPlace> done;
        auto emit = [&](const std::string& bytes) {
            // Empty output is neither written nor counted, so the object count matches the objects
            // actually written.
            if (bytes.empty()) return;
            out += bytes;
            ++count;
        };
        for (const TObject& o : objects) {
            if (o.Role == TRole::Attributes) {
                if (std::find(done.begin(), done.end(), o.Holds) != done.end()) continue;
                done.push_back(o.Holds);
                emit(render(o.Holds));
            } else if (o.Role == TRole::HeaderExtension) {
                emit(extension(o));
            } else {
                // The offset is recorded before the bytes are appended, so it points at the
                // object's start within out.
                if (o.Role == TRole::FileProperties && filePropertyOffsets) filePropertyOffsets->push_back(out.size());
                emit(o.Bytes);
            }
        }
        // Kinds not met among the existing objects are appended behind them.
        for (TAsfPlace kind : kinds)
            if (std::find(done.begin(), done.end(), kind) == done.end()) emit(render(kind));
    };

    // Sub-objects keep their stored order, and new Metadata or Library objects go last. The
    // extension callback passed here returns nothing, so a nested extension is dropped.
    auto buildExtension = [&](const TObject&) {
        std::string subObjects;
        // The extension has no object count of its own to update.
        uint32_t ignored = 0;
        place(FExtensionObjects, {TAsfPlace::Metadata, TAsfPlace::MetadataLibrary}, subObjects, ignored, nullptr,
              [](const TObject&) { return std::string(); });
        // A file read without an extension gets new fields: the reserved GUID and the 16-bit value
        // 6.
        std::string body = FHasExtension ? FExtensionReserved : GuidReserved1 + std::string("\x06\x00", 2);
        // This data size covers exactly the sub-objects, which is the rule ParseHeaderExtension
        // checks.
        AppendUInt32LE(body, static_cast<uint32_t>(subObjects.size()));
        return WrapObject(GuidHeaderExtension, body + subObjects);
    };

    std::string objects;
    uint32_t count = 0;
    std::vector<size_t> fileProperties;
    place(FObjects, {TAsfPlace::ContentDescription, TAsfPlace::ExtendedContent}, objects, count, &fileProperties,
          buildExtension);
    // A file without an extension gets one appended, and counted, when some attribute needs the
    // Metadata or Metadata Library object.
    if (!FHasExtension && (!metadata.empty() || !library.empty())) {
        objects += buildExtension(TObject());
        ++count;
    }

    std::string header = GuidHeader;
    // The header size counts the fixed part plus all written objects.
    AppendUInt64LE(header, HeaderObjectFixedSize + objects.size());
    AppendUInt32LE(header, count);
    header += FHeaderReserved;
    // base turns the offsets recorded within objects into offsets within the whole header.
    const size_t base = header.size();
    header += objects;
    // For example, a new header of 5000 bytes and a tail of 1000000 bytes give a file size of
    // 1005000.
    const uint64_t fileSize = header.size() + tailSize;
    for (size_t offset : fileProperties) {
        const size_t at = base + offset;
        // When the broadcast flag is set, the file-size field is left as it was.
        if (ReadUInt32LE(header, at + FileFlagsOffset) & BroadcastFlag) continue;
        // The 64-bit size is written as two little-endian 32-bit halves, the low half first.
        PutUInt32LE(header, at + FileSizeOffset, static_cast<uint32_t>(fileSize));
        PutUInt32LE(header, at + FileSizeOffset + 4, static_cast<uint32_t>(fileSize >> 32));
    }
    return header;
}

HRESULT TAsfMetadataEditor::Flush() {
    // Flush fails unless a file is open, and does nothing when no attribute changed.
    if (!FOpen) return WmaErrNoFileOpened;
    if (!FChanged) return S_OK;
    try {
        const DWORD attributes = ::GetFileAttributesW(ExtendedPath(FFileName).c_str());
        // A missing or read-only file fails before anything is written.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return WmaErrFileWrite;
        // A false from this callback, or any throw inside it, ends as WmaErrFileWrite.
        const bool written = ReplaceFileSafely(FFileName, [this](TStream& out) {
            TFileStream in(FFileName, fmOpenRead | fmShareDenyWrite);
            const int64_t size = in.Size();
            // The file must still be the one that was opened.
            if (in.ReadBytes(static_cast<int64_t>(FHeader.size())) != FHeader) return false;
            // The tail is everything from the Data Object on, copied unchanged behind the new
            // header.
            const int64_t tail = size - static_cast<int64_t>(FHeader.size());
            const std::string header = BuildHeader(static_cast<uint64_t>(tail));
            // Uses the same limit Load enforces, so the written file can be opened again.
            if (header.size() > MaxHeaderSize) return false;
            out.WriteBytes(header);
            if (tail > 0 && out.CopyFrom(in, tail) != tail) return false;
            return true;
        });
        if (!written) return WmaErrFileWrite;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return WmaErrFileWrite;
    }
    // Continue on the file as it now stands.
    const std::wstring fileName = FFileName;
    // Reopening re-parses the written header, so FHeader, the object lists and each attribute's
    // Place match the file. The name is copied first because Open calls Close, which clears
    // FFileName.
    return Open(fileName);
}

// ---- attributes ------------------------------------------------------------

bool TAsfMetadataEditor::StreamExists(uint16_t streamNum) const {
    // Stream 0 is always accepted.
    return streamNum == 0 || std::find(FStreams.begin(), FStreams.end(), streamNum) != FStreams.end();
}

// An index is a position in FAttributes across all streams. With a specific stream number, the
// attribute at that index must also belong to that stream.
HRESULT TAsfMetadataEditor::CheckIndex(uint16_t streamNum, uint16_t index) const {
    if (!FOpen) return WmaErrNoFileOpened;
    if (streamNum != AsfAnyStream && !StreamExists(streamNum)) return WmaErrInvalidStreamNumber;
    if (index >= FAttributes.size()) return WmaErrNoAttributeAtIndex;
    if (streamNum != AsfAnyStream && FAttributes[index].Stream != streamNum) return WmaErrNoAttributeAtIndex;
    return S_OK;
}

// count is in and out: it carries the capacity of indices in and the number of matches out. An
// empty name matches every name, and a null language matches every language.
HRESULT TAsfMetadataEditor::GetAttributeIndices(uint16_t streamNum, const std::wstring& name, const uint16_t* language,
                                                uint16_t* indices, uint16_t* count) const {
    if (!FOpen) return WmaErrNoFileOpened;
    if (!count) return E_POINTER;
    if (streamNum != AsfAnyStream && !StreamExists(streamNum)) return WmaErrInvalidStreamNumber;
    std::vector<uint16_t> found;
    for (size_t i = 0; i < FAttributes.size(); ++i) {
        const TAsfAttribute& a = FAttributes[i];
        if ((streamNum == AsfAnyStream || a.Stream == streamNum) && (!language || a.Language == *language) &&
            (name.empty() || SameName(a.Name, name)))
            found.push_back(static_cast<uint16_t>(i));
    }
    const uint16_t capacity = *count;
    *count = static_cast<uint16_t>(found.size());
    // With no array, only the count is reported. With too small an array, count is still set and
    // nothing is copied. For example, a capacity of 2 with 3 matches returns
    // WmaErrValueArrayTooSmall and a count of 3.
    if (!indices) return S_OK;
    if (capacity < found.size()) return WmaErrValueArrayTooSmall;
    std::copy(found.begin(), found.end(), indices);
    return S_OK;
}

HRESULT TAsfMetadataEditor::GetAttributeCountEx(uint16_t streamNum, uint16_t* count) const {
    // Counting is the same search with no name or language filter and no array.
    return GetAttributeIndices(streamNum, std::wstring(), nullptr, nullptr, count);
}

HRESULT TAsfMetadataEditor::GetAttributeByIndexEx(uint16_t streamNum, uint16_t index, wchar_t* name,
                                                  uint16_t* nameLen, WMT_ATTR_DATATYPE* type, uint16_t* language,
                                                  uint8_t* value, uint32_t* valueLen) const {
    const HRESULT hr = CheckIndex(streamNum, index);
    if (FAILED(hr)) return hr;
    if (!nameLen || !valueLen) return E_POINTER;
    const TAsfAttribute& a = FAttributes[index];
    // Lengths are in characters and include the terminating zero, so "Title" needs 6.
    const size_t nameChars = a.Name.size() + 1;
    const uint16_t nameCapacity = *nameLen;
    // Both lengths are set before the capacity check, so a caller can first ask with null buffers
    // to learn the sizes.
    const uint32_t valueCapacity = *valueLen;
    *nameLen = static_cast<uint16_t>(nameChars);
    *valueLen = static_cast<uint32_t>(a.Value.size());
    if (type) *type = a.Type;
    if (language) *language = a.Language;
    // If either buffer is too small, neither is filled.
    if ((name && nameCapacity < nameChars) || (value && valueCapacity < a.Value.size())) return WmaErrValueArrayTooSmall;
    if (name) std::copy(a.Name.c_str(), a.Name.c_str() + nameChars, name);
    if (value && !a.Value.empty()) std::memcpy(value, a.Value.data(), a.Value.size());
    return S_OK;
}

HRESULT TAsfMetadataEditor::CheckValue(WMT_ATTR_DATATYPE type, const uint8_t* value, uint32_t valueLen,
                                       std::string& stored) const {
    // Only known runtime types are accepted, and a null value is allowed only with length 0.
    if (type > WMT_TYPE_GUID) return E_INVALIDARG;
    if (!value && valueLen > 0) return E_POINTER;
    if (valueLen > MaxHeaderSize) return E_INVALIDARG;
    const std::string bytes = value ? std::string(reinterpret_cast<const char*>(value), valueLen) : std::string();
    if (type == WMT_TYPE_STRING) {
        // A string is cut at its first zero and given a fresh terminator. For example, "Ab", a
        // zero and "junk" is stored as "Ab" plus two zero bytes.
        stored = RenderStringValue(FieldText(bytes));
        return S_OK;
    }
    const size_t fixed = FixedSize(type);
    // Fixed-width values keep their first bytes only, so an 8-byte input for a DWORD keeps 4. A
    // shorter input is rejected.
    if (fixed > 0) {
        if (bytes.size() < fixed) return WmaErrLengthTooSmall;
        stored = bytes.substr(0, fixed);
        return S_OK;
    }
    // Binary values are kept whole.
    stored = bytes;
    return S_OK;
}

HRESULT TAsfMetadataEditor::ModifyAttribute(uint16_t streamNum, uint16_t index, WMT_ATTR_DATATYPE type,
                                            uint16_t language, const uint8_t* value, uint32_t valueLen) {
    try {
        HRESULT hr = CheckIndex(streamNum, index);
        if (FAILED(hr)) return hr;
        // Only the type, language and value change. The name and stream stay as they were.
        TAsfAttribute& a = FAttributes[index];
        for (const wchar_t* readOnly : ReadOnlyNames)
            if (SameName(a.Name, readOnly)) return WmaErrAttributeReadOnly;
        // The language must be 0 or a number below FLanguageCount.
        if (language != 0 && language >= FLanguageCount) return E_INVALIDARG;
        std::string stored;
        hr = CheckValue(type, value, valueLen, stored);
        if (FAILED(hr)) return hr;
        a.Type = type;
        a.Language = language;
        a.Value = std::move(stored);
        a.Place = TAsfPlace::Auto;  // a changed value goes where its kind belongs
        FChanged = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TAsfMetadataEditor::AddAttribute(uint16_t streamNum, const std::wstring& name, uint16_t* index,
                                         WMT_ATTR_DATATYPE type, uint16_t language, const uint8_t* value,
                                         uint32_t valueLen) {
    try {
        if (!FOpen) return WmaErrNoFileOpened;
        if (!index) return E_POINTER;
        if (!StreamExists(streamNum)) return WmaErrInvalidStreamNumber;
        // An embedded zero is rejected because FieldText would cut the name there when the file is
        // read back.
        if (name.empty() || name.size() > MaxNameChars || name.find(L'\0') != std::wstring::npos) return E_INVALIDARG;
        for (const wchar_t* readOnly : ReadOnlyNames)
            if (SameName(name, readOnly)) return WmaErrAttributeReadOnly;
        if (language != 0 && language >= FLanguageCount) return E_INVALIDARG;
        // The cap keeps every index within the 16-bit numbers that this interface returns.
        if (FAttributes.size() >= MaxAttributeCount) return E_INVALIDARG;
        TAsfAttribute a;
        const HRESULT hr = CheckValue(type, value, valueLen, a.Value);
        if (FAILED(hr)) return hr;
        a.Name = name;
        a.Type = type;
        a.Stream = streamNum;
        a.Language = language;
        // New attributes go to the end, so indices obtained earlier stay valid.
        FAttributes.push_back(std::move(a));
        *index = static_cast<uint16_t>(FAttributes.size() - 1);
        FChanged = true;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TAsfMetadataEditor::DeleteAttribute(uint16_t streamNum, uint16_t index) {
    const HRESULT hr = CheckIndex(streamNum, index);
    if (FAILED(hr)) return hr;
    // Every later attribute moves down by one index, so indices obtained before the delete no
    // longer point at the same attributes.
    FAttributes.erase(FAttributes.begin() + index);
    FChanged = true;
    return S_OK;
}

} // namespace qv
