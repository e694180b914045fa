// An editor for the attributes in the header of an ASF (WMA/WMV) file: it
// opens a file, lists, reads, adds, changes and deletes its attributes, and
// on Flush writes a new header in front of the unchanged Data Object into a
// file beside the original, which then replaces it.
//
// The operations follow the shape of the Windows Media metadata editor and
// return HRESULTs with the same codes (the WmaErr... codes of the WMA unit and
// the common E_ codes), so callers report the same errors. Attributes are kept where ASF keeps them: "Title",
// "Author", "Copyright", "Description" and "Rating" in the Content
// Description Object, other file-level values of language 0 up to 65,535
// bytes in the Extended Content Description Object, and the rest in the
// Metadata and Metadata Library Objects of the Header Extension Object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Handles.h"
#include "tags/WMATagIO.h"

namespace qv {

// Attribute data types, numbered as the Windows Media runtime numbers them.
enum WMT_ATTR_DATATYPE : uint16_t {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

constexpr uint16_t AsfAnyStream = 0xFFFF;

// The value of a "WM/Lyrics_Synchronised" attribute. In the file it is
// stored as: time-stamp format (1 byte), content type (1), the content
// descriptor as zero-terminated UTF-16LE, the lyric data length (4, LE) and
// the lyric data.
struct WM_SYNCHRONISED_LYRICS {
    uint8_t bTimeStampFormat = 0;
    uint8_t bContentType = 0;
    std::wstring pwszContentDescriptor;
    uint32_t dwLyricsLen = 0;   // as stated by the value
    std::string pbLyrics;       // the lyric bytes present: never more than dwLyricsLen
};

// The value of a "WM/Picture" attribute, stored as: picture type (1 byte),
// data length (4, LE), the MIME type and the description as zero-terminated
// UTF-16LE, then the picture data.
struct WM_PICTURE {
    std::wstring pwszMIMEType;
    uint8_t bPictureType = 0;
    std::wstring pwszDescription;
    std::string pbData;         // dwDataLen = pbData.size()
};

// Conversions between the typed values and the attribute bytes. The parsers
// return false for a value whose fields run past its end; a lyric length
// past the end is cut to the bytes present.
bool ParseSyncLyricsValue(const std::string& bytes, WM_SYNCHRONISED_LYRICS& value);
std::string RenderSyncLyricsValue(const WM_SYNCHRONISED_LYRICS& value);
bool ParsePictureValue(const std::string& bytes, WM_PICTURE& value);
std::string RenderPictureValue(const WM_PICTURE& value);
// A string attribute's bytes: UTF-16LE with the terminating zero.
std::string RenderStringValue(const std::wstring& text);

// Where an attribute lives in the header.
enum class TAsfPlace : uint8_t { Auto, ContentDescription, ExtendedContent, Metadata, MetadataLibrary };

struct TAsfAttribute {
    std::wstring Name;
    WMT_ATTR_DATATYPE Type = WMT_TYPE_STRING;
    uint16_t Stream = 0;       // 0: the whole file
    uint16_t Language = 0;     // index into the Language List Object
    // The value: UTF-16LE with its zero for strings, the bytes for binary
    // values, little-endian numbers (BOOL as 4 bytes), 16 bytes for a GUID.
    std::string Value;
    TAsfPlace Place = TAsfPlace::Auto;  // where it was read from
};

class TAsfMetadataEditor {
public:
    TAsfMetadataEditor() = default;
    TAsfMetadataEditor(const TAsfMetadataEditor&) = delete;
    TAsfMetadataEditor& operator=(const TAsfMetadataEditor&) = delete;

    // Reads the file's header. A file that is not a well-formed ASF file
    // (sizes past their parent, truncated values, no Data Object behind the
    // header) gives WmaErrFileOpenFailed.
    HRESULT Open(const std::wstring& fileName);
    // The same from a stream over the whole of the file fileName (the name
    // is kept for Flush).
    HRESULT Open(TStream& in, const std::wstring& fileName);
    // Forgets the file and any change not flushed.
    HRESULT Close();
    // Writes the changes into the file (nothing is written when nothing
    // changed). A read-only file or a failed write gives WmaErrFileWrite,
    // and the file is left as it was.
    HRESULT Flush();
    bool IsOpen() const { return FOpen; }

    // Indices of the attributes called `name` (ASCII case ignored) on
    // `streamNum` (AsfAnyStream: any) and, when `language` is given, in that
    // language. With `indices` null only *count is set; otherwise *count is
    // the capacity of `indices` on entry and the number found on return.
    HRESULT GetAttributeIndices(uint16_t streamNum, const std::wstring& name, const uint16_t* language,
                                uint16_t* indices, uint16_t* count) const;
    HRESULT GetAttributeCountEx(uint16_t streamNum, uint16_t* count) const;
    // Called once with null buffers for the sizes (*nameLen in characters
    // with the zero, *valueLen in bytes), then with buffers of those sizes.
    HRESULT GetAttributeByIndexEx(uint16_t streamNum, uint16_t index, wchar_t* name, uint16_t* nameLen,
                                  WMT_ATTR_DATATYPE* type, uint16_t* language, uint8_t* value,
                                  uint32_t* valueLen) const;
    // A string value may be given with or without its terminating zero.
    HRESULT ModifyAttribute(uint16_t streamNum, uint16_t index, WMT_ATTR_DATATYPE type, uint16_t language,
                            const uint8_t* value, uint32_t valueLen);
    HRESULT AddAttribute(uint16_t streamNum, const std::wstring& name, uint16_t* index, WMT_ATTR_DATATYPE type,
                         uint16_t language, const uint8_t* value, uint32_t valueLen);
    HRESULT DeleteAttribute(uint16_t streamNum, uint16_t index);

    // The attributes as they stand (for tests and diagnostics).
    const std::vector<TAsfAttribute>& Attributes() const { return FAttributes; }

    // Bounds on what a header may hold.
    static constexpr uint64_t MaxHeaderSize = 64ull * 1024 * 1024;
    static constexpr size_t MaxAttributeCount = 0xFFFE;

private:
    enum class TRole : uint8_t { Kept, FileProperties, HeaderExtension, Attributes };
    struct TObject {                     // a header object or a Header Extension sub-object
        TRole Role = TRole::Kept;
        TAsfPlace Holds = TAsfPlace::Auto;   // for Attributes: which attribute object stood here
        std::string Bytes;               // the whole object, for every role but Attributes
    };
    HRESULT Load(TStream& in, const std::wstring& fileName);
    void Parse(const std::string& header);
    void ParseHeaderExtension(std::string_view object);
    void ParseContentDescription(std::string_view object);
    void ParseExtendedContent(std::string_view object);
    void ParseMetadata(std::string_view object, TAsfPlace place);
    void AddParsed(TAsfAttribute&& attribute);  // throws past MaxAttributeCount
    std::string BuildHeader(uint64_t tailSize) const;
    HRESULT CheckValue(WMT_ATTR_DATATYPE type, const uint8_t* value, uint32_t valueLen, std::string& stored) const;
    HRESULT CheckIndex(uint16_t streamNum, uint16_t index) const;
    bool StreamExists(uint16_t streamNum) const;

    bool FOpen = false;
    bool FChanged = false;
    std::wstring FFileName;
    std::string FHeader;                 // the header as read, to notice a file changed behind our back
    std::string FHeaderReserved;         // the two reserved bytes of the Header Object
    std::vector<TObject> FObjects;
    bool FHasExtension = false;
    std::string FExtensionReserved;      // Reserved Fields 1 and 2 of the Header Extension Object
    std::vector<TObject> FExtensionObjects;
    std::vector<uint16_t> FStreams;
    uint16_t FLanguageCount = 0;
    std::vector<TAsfAttribute> FAttributes;
};

} // namespace qv
