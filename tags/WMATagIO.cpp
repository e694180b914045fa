#include "tags/WMATagIO.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/MessageBoxes.h"
#include "base/ProgramFolder.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/AsfMetadataEditor.h"
#include "tags/CommonQMT.h"

namespace qv {

// ===========================================================================
// Messages

namespace {

const wchar_t* const EnglishMessages[WmaMessageCount] = {
    L"The method succeeded",
    L"The pValue array is too small to contain the attribute value",
    L"No file has been opened",
    L"There is no attribute at wIndex",
    L"An illegal parameter combination, data type, or attribute name was used",
    L"The method is not implemented on a reader object",
    L"There is not enough available memory",
    L"A pointer is not valid",
    L"The method failed for an unspecified reason",
    L"The attribute cannot be changed",
    L"Error writing to a file (Read-only file).",
    L"wStreamNum is not a valid stream number",
    L"The size specified by dwLength is too small",
    L"Failed to open the specified file",
    L"Failed to process requested method by unknown reason",
    L"The specified file does not exist.",
    L"No sync lyrics data present in the file.",
    L"No picture data present in the file.",
    L"Invalid sync lyrics index",
    L"Invalid picture index",
    L"Supplied data is not valid for synchronised lyrics.",
    L"Invalid picture type number",
    L"MIME is not specified.",
    L"Could not Load Library",
    L"Invalid MIME",
};

const wchar_t* const KoreanMessages[WmaMessageCount] = {
    L"메소드가 성공적으로 수행되었습니다",
    L"속성 값 저장 포인터(pValue)에 할당된 메모리가 속성 값을 저장하는데 부족합니다",
    L"작업 수행을 위해 열린 화일이 없습니다",
    L"속성을 지정하는 인덱스 값(wIndex)에 해당하는 속성이 없습니다",
    L"유효하지 않은 파라메터 조합, 데이터 형식 또는 속성명이 사용되었습니다",
    L"읽기 오브젝트에서는 수행되지 않는 메소드입니다",
    L"사용할 수 있는 메모리가 부족합니다",
    L"유효하지 않은 포인터입니다",
    L"메소드 수행이 특정할 수 없는 이유로 실패하였습니다",
    L"변경할 수 없는 속성입니다",
    L"화일에 쓰기 실패 > 읽기 모드로 열었거나 읽기 전용 화일임",
    L"스트림 지정자(wStreamNum) 값이 유효한 스트림 번호가 아닙니다",
    L"속성 데이터의 길이 설정자(dwLength) 값이 작습니다",
    L"지정한 화일을 열지 못하였습니다",
    L"알 수 없는 이유로 메소드 수행을 실패하였습니다",
    L"지정한 화일이 존재하지 않습니다.",
    L"화일에 등록된 동기가사가 없습니다.",
    L"화일에 등록된 사진이 없습니다.",
    L"유효하지 않은 동기가사 인덱스 번호입니다",
    L"유효하지 않은 사진 인덱스 번호입니다",
    L"동기가사용으로 적합한 데이터가 주어지지 않았습니다.",
    L"올바르지 않은 그림 유형 번호입니다.",
    L"MIME(컨탠츠 타입)이 설정되지 않았습니다.",
    L"필요한 라이브러리를 로드하지 못하였습니다",
    L"유효하지 않은 MIME(컨탠츠 타입)입니다",
};

struct ErrorRow {
    HRESULT Code;
    int Row;
};

const ErrorRow ErrorRows[] = {
    {S_OK, wmMethodSucceeded},
    {WmaErrValueArrayTooSmall, wmValueArrayTooSmall},
    {WmaErrNoFileOpened, wmNoFileOpened},
    {WmaErrNoAttributeAtIndex, wmNoAttributeAtIndex},
    {E_INVALIDARG, wmIllegalParameter},
    {E_NOTIMPL, wmNotImplemented},
    {E_OUTOFMEMORY, wmOutOfMemory},
    {E_POINTER, wmInvalidPointer},
    {E_UNEXPECTED, wmUnexpected},
    {WmaErrAttributeReadOnly, wmAttributeReadOnly},
    {WmaErrFileWrite, wmFileWrite},
    {WmaErrInvalidStreamNumber, wmInvalidStreamNumber},
    {WmaErrLengthTooSmall, wmLengthTooSmall},
    {WmaErrFileOpenFailed, wmFileOpenFailed},
};

const wchar_t CaptionConfirm[] = L"Confirm";

void ShowConfirm(const std::wstring& text) {
    ShowMessageBox(nullptr, text, CaptionConfirm, MB_OK | MB_ICONINFORMATION);
}

} // namespace

bool WmaMessagesInKorean() { return ::GetOEMCP() == 949; }

std::wstring WmaMessage(int Index) {
    if (Index < 0 || Index >= WmaMessageCount) return std::wstring();
    return WmaMessagesInKorean() ? KoreanMessages[Index] : EnglishMessages[Index];
}

int WmaErrorRow(HRESULT hr) {
    for (const ErrorRow& row : ErrorRows)
        if (row.Code == hr) return row.Row;
    return wmUnknownFailure;
}

void ShowWmaError(HRESULT hr) {
    wchar_t code[16];
    std::swprintf(code, 16, L"($%X).", static_cast<unsigned>(hr));
    const std::wstring text = WmaMessage(WmaErrorRow(hr)) + code;
    if (hr == S_OK)
        ShowMessageBox(nullptr, text, L"Success", MB_OK);
    else
        ShowMessageBox(nullptr, text, L"Error", MB_OK | MB_ICONSTOP);
}

void ShowWmaMessage(int Index) { ShowConfirm(WmaMessage(Index)); }

void ShowWmaMessageNum(int Index, int64_t N) {
    ShowConfirm(WmaMessage(Index) + L" (" + std::to_wstring(N) + L").");
}

void ShowWmaMessageText(int Index, const std::wstring& S) {
    ShowConfirm(WmaMessage(Index) + L" (" + S + L").");
}

bool WmaFileExists(const std::wstring& FileName) {
    if (FileExists(FileName)) return true;
    ShowConfirm(FileName + L"\r\n\r\n" + WmaMessage(wmFileNotFound));
    return false;
}

// ===========================================================================
// ASF identifiers

namespace asf {

std::string GuidBytes(const GUID& guid) {
    std::string out;
    AppendUInt32LE(out, guid.Data1);
    AppendUInt16LE(out, guid.Data2);
    AppendUInt16LE(out, guid.Data3);
    out.append(reinterpret_cast<const char*>(guid.Data4), 8);
    return out;
}

const GUID HeaderObject = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const GUID DataObject = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const GUID FilePropertiesObject = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID StreamPropertiesObject = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID HeaderExtensionObject = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID ContentDescriptionObject = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const GUID ExtendedContentDescriptionObject = {0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
const GUID StreamBitratePropertiesObject = {0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
const GUID MetadataObject = {0xC5F8CBEA, 0x5BAF, 0x4877, {0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA}};
const GUID MetadataLibraryObject = {0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
const GUID AudioMedia = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const GUID Reserved1 = {0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const GUID LanguageListObject = {0x7C4346A9, 0xEFE0, 0x4BFC, {0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85}};

} // namespace asf

// ===========================================================================
// Reading the header

namespace {

constexpr DWORD OpenRetryDelayMs = 200;

// Reads the file within [start, end): every read is checked against the end
// of the object it belongs to before anything is taken from the file.
class TAsfReader {
public:
    TAsfReader(TStream& stream, int64_t pos, int64_t end) : FStream(stream), FPos(pos), FEnd(end) {
        FStream.SetPosition(pos);
    }

    TStream& Stream() const { return FStream; }
    int64_t Position() const { return FPos; }
    int64_t End() const { return FEnd; }

    std::string Bytes(uint64_t count) {
        Need(count);
        std::string out(static_cast<size_t>(count), '\0');
        FStream.ReadBuffer(out.data(), static_cast<int64_t>(count));
        FPos += static_cast<int64_t>(count);
        return out;
    }
    void Skip(uint64_t count) {
        Need(count);
        FPos += static_cast<int64_t>(count);
        FStream.SetPosition(FPos);
    }
    void SeekTo(int64_t pos) {
        if (pos < 0 || pos > FEnd) throw EReadError("Position outside the ASF object");
        FPos = pos;
        FStream.SetPosition(pos);
    }
    uint16_t UInt16() { return ReadUInt16LE(Bytes(2), 0); }
    uint32_t UInt32() { return ReadUInt32LE(Bytes(4), 0); }
    uint64_t UInt64() { return ReadUInt64LE(Bytes(8), 0); }
    std::string Guid() { return Bytes(16); }
    // UTF-16LE text of `count` bytes, trimmed of characters of code 32 or less.
    std::wstring Text(uint64_t count) {
        std::string bytes = Bytes(count);
        bytes.resize(bytes.size() & ~size_t(1));
        return Trim(Utf16LEToWide(bytes));
    }

private:
    void Need(uint64_t count) const {
        if (count > static_cast<uint64_t>(FEnd - FPos)) throw EReadError("Read past the end of the ASF object");
    }

    TStream& FStream;
    int64_t FPos;
    int64_t FEnd;
};

// One object inside a parent: its start, GUID and end. Objects smaller than
// their own 24-byte header or reaching beyond the parent end the walk.
struct TAsfObject {
    int64_t Start = 0;
    std::string Guid;
    int64_t End = 0;
};

bool NextObject(TAsfReader& parent, TAsfObject& object) {
    if (parent.End() - parent.Position() < static_cast<int64_t>(asf::ObjectHeaderSize)) return false;
    object.Start = parent.Position();
    object.Guid = parent.Guid();
    const uint64_t size = parent.UInt64();
    if (size < asf::ObjectHeaderSize || size > static_cast<uint64_t>(parent.End() - object.Start))
        throw EReadError("ASF object size outside its parent");
    object.End = object.Start + static_cast<int64_t>(size);
    return true;
}

// A GUID in memory on this little-endian platform has the byte layout ASF
// stores, the one GuidBytes builds; compared in place, without a string
// built for every comparison.
bool IsGuid(const std::string& bytes, const GUID& guid) {
    static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
    return bytes.size() == sizeof(GUID) && std::memcmp(bytes.data(), &guid, sizeof(GUID)) == 0;
}

void CountByteArray(const std::wstring& upperName, TTagsData& tag) {
    if (upperName == L"WM/LYRICS_SYNCHRONISED") ++tag.NumSyncLyrics;
    else if (upperName == L"WM/PICTURE") ++tag.NumPictures;
}

std::wstring* StringSlot(const std::wstring& upperName, TWMAProperty& info) {
    TTagsData& t = info.Tag;
    if (upperName == L"WM/ALBUMTITLE") return &t.Album;
    if (upperName == L"WM/TRACKNUMBER") return &t.Track;
    if (upperName == L"WM/YEAR") return &t.Year;
    if (upperName == L"WM/GENRE") return &t.Genre;
    if (upperName == L"WM/COMPOSER") return &t.Composer;
    if (upperName == L"WM/ENCODEDBY") return &t.Encoder;
    if (upperName == L"WM/AUTHORURL") return &t.Url;
    if (upperName == L"WM/LYRICS") return &t.Lyrics;
    if (upperName == L"WMFSDKVERSION") return &info.Version;
    return nullptr;
}

// What the walk keeps from the File Properties and audio stream objects for
// the bit-rate fallback.
struct TWalkState {
    bool FileProperties = false;
    bool AudioStream = false;
    bool ContentDescription = false;
    bool ExtendedContent = false;
    bool HeaderExtension = false;
    uint32_t MaxBitrate = 0;
    uint32_t AvgBytesPerSec = 0;
};

void ReadFileProperties(TAsfReader& r, TWMAProperty& info, TWalkState& state) {
    r.Skip(16);                                                 // File ID
    info.Filesize = static_cast<int64_t>(r.UInt64());           // File Size
    r.Skip(8);                                                  // Creation Date
    r.UInt64();                                                 // Data Packets Count
    const uint64_t playDuration = r.UInt64();                   // 100 ns units
    r.Skip(8);                                                  // Send Duration
    const uint64_t preroll = r.UInt64();                        // milliseconds
    // Wrapping unsigned arithmetic: the same result for real files, and no
    // signed overflow on crafted ones.
    info.Duration = static_cast<int64_t>(playDuration - preroll * 10000u) / 10000;
    const uint32_t flags = r.UInt32();
    info.Seekable = (flags & 2) == 2;
    r.UInt32();                                                 // Minimum Data Packet Size
    r.UInt32();                                                 // Maximum Data Packet Size
    state.MaxBitrate = r.UInt32();
    state.FileProperties = true;
}

void ReadStreamProperties(TAsfReader& r, TWMAProperty& info, TWalkState& state) {
    if (!IsGuid(r.Guid(), asf::AudioMedia)) return;
    r.Skip(38);  // error correction type, time offset, data lengths, flags, reserved
    info.CodecID = r.UInt16();
    info.Channels = r.UInt16();
    info.SampleRate = r.UInt32();
    state.AvgBytesPerSec = r.UInt32();
    r.UInt16();  // block alignment
    info.BitsPerSample = r.UInt16();
    state.AudioStream = true;
}

void ReadContentDescription(TAsfReader& r, TWMAProperty& info) {
    uint16_t lengths[5];
    for (uint16_t& length : lengths) length = r.UInt16();
    std::wstring* targets[4] = {&info.Tag.Title, &info.Tag.Author, &info.Tag.CopyRight, &info.Tag.Comments};
    for (int i = 0; i < 4; ++i)
        if (lengths[i] != 0) *targets[i] = r.Text(lengths[i]);
}

void ReadExtendedContent(TAsfReader& r, TWMAProperty& info) {
    const uint16_t count = r.UInt16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t nameLength = r.UInt16();
        const std::wstring name = AsciiUpperCase(r.Text(nameLength));
        const uint16_t type = r.UInt16();
        const uint16_t valueLength = r.UInt16();
        switch (type) {
        case WmaTypeUnicode: {
            const std::wstring value = r.Text(valueLength);
            if (std::wstring* slot = StringSlot(name, info)) *slot = value;
            break;
        }
        case WmaTypeBytes:
            CountByteArray(name, info.Tag);
            r.Skip(valueLength);
            break;
        case WmaTypeBool: {
            // A BOOL is 4 bytes; a shorter value is read within its length.
            const uint16_t used = valueLength < 4 ? valueLength : 4;
            std::string bytes = r.Bytes(used);
            bytes.resize(4, '\0');
            r.Skip(valueLength - used);
            if (name == L"ISVBR") info.VBR = ReadUInt32LE(bytes, 0) != 0;
            break;
        }
        default:
            r.Skip(valueLength);
            break;
        }
    }
}

void ReadStreamBitrate(TAsfReader& r, TWMAProperty& info) {
    if (r.UInt16() >= 1) {
        r.UInt16();  // flags
        info.Bitrate = r.UInt32();
    }
}

void ReadMetadataRecords(TAsfReader& r, TWMAProperty& info) {
    const uint16_t count = r.UInt16();
    for (uint16_t i = 0; i < count; ++i) {
        r.UInt16();  // language list index (reserved in the Metadata Object)
        r.UInt16();  // stream number
        const uint16_t nameLength = r.UInt16();
        const uint16_t type = r.UInt16();
        const uint32_t dataLength = r.UInt32();
        const std::wstring name = AsciiUpperCase(r.Text(nameLength));
        if (type == WmaTypeBytes) CountByteArray(name, info.Tag);
        r.Skip(dataLength);
    }
}

void ReadHeaderExtension(TAsfReader& r, const TAsfObject& object, TWMAProperty& info) {
    if (object.End - object.Start <= static_cast<int64_t>(asf::HeaderExtensionFixedSize)) return;
    r.Skip(22);  // reserved GUID, reserved word, extension data size
    TAsfObject sub;
    while (NextObject(r, sub)) {
        TAsfReader body(r.Stream(), r.Position(), sub.End);
        if (IsGuid(sub.Guid, asf::MetadataObject) || IsGuid(sub.Guid, asf::MetadataLibraryObject))
            ReadMetadataRecords(body, info);
        r.SeekTo(sub.End);
    }
}

std::unique_ptr<TFileStream> OpenForReading(const std::wstring& fileName) {
    std::unique_ptr<TFileStream> file;
    OpenWmaWithRetry([&] { file = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite); });
    return file;
}

// Walks the header objects in `file`, which holds the file's first bytes (the
// whole file, or its header and the Data Object's own header); true when the
// header was complete and a Data Object follows it.
bool ReadHeader(TStream& file, int64_t fileSize, TWMAProperty& info) {
    info.Filesize = fileSize;
    TAsfReader top(file, 0, file.Size());
    if (!IsGuid(top.Guid(), asf::HeaderObject)) return false;
    const uint64_t headerSize = top.UInt64();
    info.HeaderSize = static_cast<int64_t>(headerSize);
    const uint32_t objectCount = top.UInt32();
    top.Skip(2);  // reserved
    if (headerSize < asf::HeaderObjectFixedSize || headerSize > static_cast<uint64_t>(info.Filesize))
        return false;

    // Walked by the header's size: the objects must fill it, and their
    // number must be the count (a writer could keep no other header sound).
    TAsfReader header(file, top.Position(), info.HeaderSize);
    TWalkState state;
    TAsfObject object;
    uint64_t walked = 0;
    while (NextObject(header, object)) {
        ++walked;
        TAsfReader body(file, header.Position(), object.End);
        if (IsGuid(object.Guid, asf::FilePropertiesObject)) {
            ReadFileProperties(body, info, state);
        } else if (IsGuid(object.Guid, asf::StreamPropertiesObject)) {
            ReadStreamProperties(body, info, state);
        } else if (IsGuid(object.Guid, asf::ContentDescriptionObject)) {
            ReadContentDescription(body, info);
            state.ContentDescription = true;
        } else if (IsGuid(object.Guid, asf::ExtendedContentDescriptionObject)) {
            ReadExtendedContent(body, info);
            state.ExtendedContent = true;
        } else if (IsGuid(object.Guid, asf::StreamBitratePropertiesObject)) {
            ReadStreamBitrate(body, info);
        } else if (IsGuid(object.Guid, asf::HeaderExtensionObject)) {
            ReadHeaderExtension(body, object, info);
            state.HeaderExtension = true;
        }
        header.SeekTo(object.End);
    }
    if (walked != objectCount || header.Position() != header.End()) return false;

    if (!(state.FileProperties && state.AudioStream && state.HeaderExtension)) return false;
    TAsfReader data(file, info.HeaderSize, file.Size());
    if (!IsGuid(data.Guid(), asf::DataObject)) return false;
    if (info.Bitrate == 0) info.Bitrate = info.VBR ? state.AvgBytesPerSec * 8 : state.MaxBitrate;
    info.Valid = info.Channels >= 1 && info.Channels <= 6 && info.SampleRate >= 8000 &&
                 info.SampleRate <= 96000 && info.BitsPerSample >= 8 && info.BitsPerSample <= 32;
    return true;
}

} // namespace

// The header is read field by field; from the file that would be one read
// call per field. Headers up to this size are read into memory in one call
// first (the Data Object's header behind it too); larger ones are read from
// the file as they stand.
constexpr int64_t MaxBufferedHeader = 16 * 1024 * 1024;

namespace {
// Reads the header of the whole file in `file` into info.
bool ReadHeaderOf(TStream& file, TWMAProperty& info) {
    try {
        file.SetPosition(0);
        const int64_t fileSize = file.Size();
        const std::string fixed = file.ReadBytes(asf::HeaderObjectFixedSize);
        const uint64_t headerSize = fixed.size() == asf::HeaderObjectFixedSize ? ReadUInt64LE(fixed, 16) : 0;
        if (headerSize >= asf::HeaderObjectFixedSize &&
            headerSize <= static_cast<uint64_t>(MaxBufferedHeader)) {
            const int64_t wanted = std::min<int64_t>(fileSize, static_cast<int64_t>(headerSize + asf::ObjectHeaderSize));
            file.SetPosition(0);
            TMemoryStream head(file.ReadBytes(wanted));
            return ReadHeader(head, fileSize, info);
        }
        return ReadHeader(file, fileSize, info);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        // A truncated or damaged header: the fields read so far stay.
        info.Valid = false;
        return false;
    }
}
} // namespace

bool OpenWmaWithRetry(const std::function<void()>& Open) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Open();
            return true;
        } catch (const EStreamError& caught) {
            KeepSystemError(caught);
            if (attempt == 0) ::Sleep(OpenRetryDelayMs);
        }
    }
    return false;
}

bool ReadWmaFile(const std::wstring& FileName, TWMAProperty& Info) {
    Info.Valid = false;
    if (!WmaFileExists(FileName)) return false;
    // Nothing of an earlier file stays (the open below takes no messages,
    // so nothing can fill the record again before this file is read).
    Info.Clear();
    std::unique_ptr<TFileStream> file = OpenForReading(FileName);
    if (!file) return false;
    return ReadHeaderOf(*file, Info);
}

bool ReadWmaFile(TCachedFileStream& File, TWMAProperty& Info) {
    Info.Clear();
    try {
        // The stream keeps what it has read in memory: the header is walked
        // in it as it stands.
        return ReadHeader(File, File.Size(), Info);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        Info.Valid = false;
        return false;
    }
}

} // namespace qv

// ===========================================================================
// Writing through the metadata editor

namespace qv {

namespace {

const wchar_t SyncLyricsName[] = L"WM/Lyrics_Synchronised";
const wchar_t PictureName[] = L"WM/Picture";
constexpr uint8_t SyncLyricsTimeStampFormat = 2;   // absolute time in milliseconds
constexpr uint8_t SyncLyricsContentType = 1;       // lyrics
constexpr size_t SyncLyricsMinLength = 6;          // one terminator and one time
constexpr int SyncLyricsMinEncoded = 20;
constexpr uint32_t PictureTypeCount = 21;
constexpr size_t LyricTagLength = 11;              // [mm:ss:mmm]

// The unit's one editor and its lock, held from OpenWmaEditor to
// CloseWmaEditor.
TCriticalSection EditorLock;
std::unique_ptr<TAsfMetadataEditor> Editor;
int EditorLockDepth = 0;

// An attribute read from the open editor.
struct TReadAttribute {
    std::wstring Name;
    WMT_ATTR_DATATYPE Type = WMT_TYPE_BINARY;
    std::string Value;
};

// Sizes first, then buffers. A failure is shown.
bool ReadAttribute(uint16_t index, TReadAttribute& out) {
    uint16_t nameLen = 0, language = 0;
    uint32_t valueLen = 0;
    HRESULT hr = Editor->GetAttributeByIndexEx(AsfAnyStream, index, nullptr, &nameLen, &out.Type, &language, nullptr,
                                               &valueLen);
    if (hr == S_OK) {
        std::wstring name(nameLen, L'\0');
        out.Value.assign(valueLen, '\0');
        hr = Editor->GetAttributeByIndexEx(AsfAnyStream, index, name.data(), &nameLen, &out.Type, &language,
                                           reinterpret_cast<uint8_t*>(out.Value.data()), &valueLen);
        out.Name = name.c_str();
    }
    if (hr != S_OK) ShowWmaError(hr);
    return hr == S_OK;
}

// Indices of the named attribute on any stream, in language 0 or (language
// null) in every language. A failure is shown.
bool AttributeIndices(const std::wstring& name, const uint16_t* language, std::vector<uint16_t>& indices) {
    uint16_t count = 0;
    HRESULT hr = Editor->GetAttributeIndices(AsfAnyStream, name, language, nullptr, &count);
    indices.assign(count, 0);
    if (hr == S_OK && count > 0) hr = Editor->GetAttributeIndices(AsfAnyStream, name, language, indices.data(), &count);
    if (hr != S_OK) ShowWmaError(hr);
    return hr == S_OK;
}

bool IsNamed(const TReadAttribute& a, const wchar_t* name) {
    return a.Type == WMT_TYPE_BINARY && UpperCase(a.Name) == UpperCase(name);
}

bool AcceptableLyrics(const TReadAttribute& a, WM_SYNCHRONISED_LYRICS& lyrics) {
    return IsNamed(a, SyncLyricsName) && ParseSyncLyricsValue(a.Value, lyrics) &&
           lyrics.bTimeStampFormat == SyncLyricsTimeStampFormat && lyrics.bContentType == SyncLyricsContentType &&
           lyrics.pbLyrics.size() >= SyncLyricsMinLength;
}

bool PictureMatches(const TReadAttribute& a, uint32_t picType, const std::wstring& mime,
                    const std::wstring& description, WM_PICTURE& picture) {
    return IsNamed(a, PictureName) && ParsePictureValue(a.Value, picture) && picture.bPictureType == picType &&
           picture.pwszMIMEType == mime && (description == L"*" || picture.pwszDescription == description);
}

// Opens the editor and finds the first attribute of language 0 called
// `name` that `matches`. On success the editor stays open for the caller;
// on failure it is closed.
template <typename Match>
bool FindInFile(const std::wstring& fileName, const wchar_t* name, Match matches, bool& found, uint16_t& index) {
    found = false;
    if (!OpenWmaEditor(fileName)) return false;
    const uint16_t language = 0;
    std::vector<uint16_t> indices;
    if (!AttributeIndices(name, &language, indices)) {
        CloseWmaEditor();
        return false;
    }
    for (uint16_t i : indices) {
        TReadAttribute a;
        if (!ReadAttribute(i, a)) {
            CloseWmaEditor();
            return false;
        }
        if (matches(a)) {
            found = true;
            index = i;
            break;
        }
    }
    return true;
}

bool FindSyncLyrics(const std::wstring& fileName, const std::wstring& descriptor, bool& found, uint16_t& index) {
    return FindInFile(fileName, SyncLyricsName, [&](const TReadAttribute& a) {
        WM_SYNCHRONISED_LYRICS lyrics;
        return AcceptableLyrics(a, lyrics) && (descriptor == L"*" || lyrics.pwszContentDescriptor == descriptor);
    }, found, index);
}

bool FindPicture(const std::wstring& fileName, uint32_t picType, const std::wstring& mime,
                 const std::wstring& description, bool& found, uint16_t& index) {
    return FindInFile(fileName, PictureName, [&](const TReadAttribute& a) {
        WM_PICTURE picture;
        return PictureMatches(a, picType, mime, description, picture);
    }, found, index);
}

// Replaces the attribute at `index` (found) or adds a new one of that name,
// as a binary value on stream 0, language 0.
HRESULT StoreBinary(bool found, uint16_t index, const wchar_t* name, const std::string& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    const auto length = static_cast<uint32_t>(value.size());
    if (found) return Editor->ModifyAttribute(AsfAnyStream, index, WMT_TYPE_BINARY, 0, bytes, length);
    uint16_t added = 0;
    return Editor->AddAttribute(0, name, &added, WMT_TYPE_BINARY, 0, bytes, length);
}

// The changes reach the file: saves them, shows a failure.
bool FlushEditor() {
    const HRESULT hr = Editor->Flush();
    if (hr != S_OK) ShowWmaError(hr);
    return hr == S_OK;
}

// Ends a change in the open editor: a failed call is shown, otherwise the
// change is saved; the editor is closed in every case.
bool FinishChange(HRESULT hr) {
    if (hr != S_OK) ShowWmaError(hr);
    const bool ok = hr == S_OK && FlushEditor();
    CloseWmaEditor();
    return ok;
}

// The boundary of every public operation: an exception closes the editor
// and is shown as an error.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        CloseWmaEditor();
        ShowWmaError(E_OUTOFMEMORY);
    } catch (...) {
        CloseWmaEditor();
        ShowWmaError(E_UNEXPECTED);
    }
    return failure;
}

// One tag field: a string attribute set to Value without surrounding
// blanks, added when missing, deleted when Value is empty. An attribute that
// already holds the value is left alone, and one of another data type is
// never deleted.
bool SetStringAttribute(const std::wstring& name, const std::wstring& value) {
    const std::wstring v = Trim(value);
    std::vector<uint16_t> indices;
    if (!AttributeIndices(name, nullptr, indices)) return false;
    int index = -1;
    for (uint16_t i : indices) {
        TReadAttribute a;
        if (!ReadAttribute(i, a)) return false;
        if (a.Type == WMT_TYPE_STRING) {
            if (Trim(Utf16LEToWide(a.Value).c_str()) == v && !value.empty()) return true;  // unchanged
            index = i;
            break;
        }
    }
    if (index < 0 && !indices.empty() && !v.empty()) index = indices.front();  // a typed value the user replaced
    HRESULT hr = S_OK;
    const std::string bytes = WideToUtf16LE(v);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<uint32_t>(bytes.size());
    if (index >= 0) {
        hr = value.empty() ? Editor->DeleteAttribute(0, static_cast<uint16_t>(index))
                           : Editor->ModifyAttribute(0, static_cast<uint16_t>(index), WMT_TYPE_STRING, 0, data, length);
    } else if (!v.empty()) {
        uint16_t added = 0;
        hr = Editor->AddAttribute(0, name, &added, WMT_TYPE_STRING, 0, data, length);
    }
    if (hr != S_OK) ShowWmaError(hr);
    return hr == S_OK;
}

bool Digits(const std::wstring& text, size_t pos, size_t count, int& value) {
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        value = value * 10 + (text[i] - L'0');
    }
    return true;
}

// The next time tag [mm:ss:mmm] at or after `from`; npos when none.
size_t FindLyricTag(const std::wstring& text, size_t from, uint32_t& time) {
    size_t p = from;
    while (p + LyricTagLength <= text.size()) {
        if (text[p] == L'[' && text[p + 3] == L':' && text[p + 6] == L':' && text[p + 10] == L']') {
            int minutes, seconds, ms;
            if (Digits(text, p + 1, 2, minutes) && Digits(text, p + 4, 2, seconds) && Digits(text, p + 7, 3, ms)) {
                time = static_cast<uint32_t>((minutes * 60 + seconds) * 1000 + ms);
                return p;
            }
            p += 10;
        } else {
            ++p;
        }
    }
    return std::wstring::npos;
}

} // namespace

namespace {
// Whether ReadWmaFile takes the file (the stream over it when given).
bool ReaderAccepts(const std::wstring& fileName, TStream* source) {
    TWMAProperty info;
    if (source) return ReadHeaderOf(*source, info);
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        return ReadHeaderOf(file, info);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

// Opens the editor on FileName, reading the header from `source` when given
// (a stream over that file already open).
bool OpenEditorOn(const std::wstring& FileName, TStream* source) {
    EditorLock.lock();
    ++EditorLockDepth;
    try {
        Editor = std::make_unique<TAsfMetadataEditor>();
    } catch (const std::bad_alloc&) {
        ShowWmaMessageText(wmCouldNotLoadLibrary, L"WMVCORE.DLL");
        CloseWmaEditor();
        return false;
    }
    // The writers refuse every file that the reader refuses.
    const HRESULT hr = !ReaderAccepts(FileName, source) ? WmaErrFileOpenFailed
                       : source                         ? Editor->Open(*source, FileName)
                                                        : Editor->Open(FileName);
    if (hr != S_OK) {
        CloseWmaEditor();
        ShowMessageBox(nullptr, WmaMessage(wmFileOpenFailed) + L",\r\n\r\n" + FileName, L"Error", MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

} // namespace

bool OpenWmaEditor(const std::wstring& FileName) { return OpenEditorOn(FileName, nullptr); }

void CloseWmaEditor() {
    if (Editor) {
        Editor->Close();
        Editor.reset();
    }
    if (EditorLockDepth > 0) {
        --EditorLockDepth;
        EditorLock.unlock();
    }
}

int FindAttributeIndex(const std::wstring& Name) {
    std::vector<uint16_t> indices;
    if (!Editor || !AttributeIndices(Name, nullptr, indices) || indices.empty()) return -1;
    return indices.front();
}

uint16_t AttributeCount(const std::wstring& FileName, const std::wstring& Name) {
    if (!WmaFileExists(FileName)) return 0;
    return Guarded<uint16_t>(0, [&]() -> uint16_t {
        if (!OpenWmaEditor(FileName)) return 0;
        std::vector<uint16_t> indices;
        const bool ok = AttributeIndices(Name, nullptr, indices);
        CloseWmaEditor();
        return ok ? static_cast<uint16_t>(indices.size()) : 0;
    });
}

uint16_t SyncLyricsCount(const std::wstring& FileName) { return AttributeCount(FileName, SyncLyricsName); }

uint16_t WmaPictureCount(const std::wstring& FileName) { return AttributeCount(FileName, PictureName); }

bool WriteWmaTags(const std::wstring& FileName, const TTagsData& Tags) {
    if (!WmaFileExists(FileName)) return false;
    return Guarded(false, [&] {
        if (!OpenWmaEditor(FileName)) return false;
        const std::pair<const wchar_t*, const std::wstring*> fields[] = {
            {L"WM/EncodedBy", &Tags.Encoder}, {L"WM/Genre", &Tags.Genre},        {L"Author", &Tags.Author},
            {L"WM/Composer", &Tags.Composer}, {L"Title", &Tags.Title},           {L"WM/AlbumTitle", &Tags.Album},
            {L"WM/Year", &Tags.Year},         {L"WM/TrackNumber", &Tags.Track},  {L"WM/AuthorURL", &Tags.Url},
            {L"Copyright", &Tags.CopyRight},  {L"Description", &Tags.Comments}, {L"WM/Lyrics", &Tags.Lyrics},
        };
        bool ok = true;
        for (const auto& field : fields)
            if (!(ok = SetStringAttribute(field.first, *field.second))) break;
        ok = ok && FlushEditor();
        CloseWmaEditor();
        return ok;
    });
}

namespace {
bool ReadSyncLyricsFrom(const std::wstring& FileName, TStream* source, uint16_t Index, std::wstring& Descriptor,
                        std::wstring& Text) {
    WM_SYNCHRONISED_LYRICS lyrics;
    const bool found = Guarded(false, [&] {
        if (!OpenEditorOn(FileName, source)) return false;
        const uint16_t language = 0;
        bool ok = false;
        {
            std::vector<uint16_t> indices;
            TReadAttribute a;
            if (!AttributeIndices(SyncLyricsName, &language, indices)) {
            } else if (indices.empty()) {
                ShowWmaMessage(wmNoSyncLyrics);
            } else if (Index >= indices.size()) {
                ShowWmaMessageNum(wmInvalidSyncLyricsIndex, Index);
            } else {
                ok = ReadAttribute(indices[Index], a) && AcceptableLyrics(a, lyrics);
            }
        }
        CloseWmaEditor();
        return ok;
    });
    if (!found) return false;
    // Built once the editor is closed (its memory goes first), outside the
    // guard that would close it again.
    try {
        Descriptor = lyrics.pwszContentDescriptor;
        Text = SyncLyricsToText(lyrics.pbLyrics);
        return true;
    } catch (const std::bad_alloc&) {
        Descriptor.clear();
        Text.clear();
        ShowWmaError(E_OUTOFMEMORY);
        return false;
    }
}
} // namespace

bool ReadSyncLyrics(const std::wstring& FileName, uint16_t Index, std::wstring& Descriptor, std::wstring& Text) {
    Descriptor.clear();
    Text.clear();
    if (!WmaFileExists(FileName)) return false;
    return ReadSyncLyricsFrom(FileName, nullptr, Index, Descriptor, Text);
}

bool ReadSyncLyrics(TCachedFileStream& File, uint16_t Index, std::wstring& Descriptor, std::wstring& Text) {
    Descriptor.clear();
    Text.clear();
    return ReadSyncLyricsFrom(File.FileName(), &File, Index, Descriptor, Text);
}

namespace {
// Stores Text in the lyrics that Find names ("*": the first acceptable ones),
// or in new lyrics when there are none, under Descriptor ("*": the found
// lyrics' own); deletes the found lyrics when Text is blank. One save.
bool StoreSyncLyrics(const std::wstring& FileName, const std::wstring& Find, const std::wstring& Descriptor,
                     const std::wstring& Text) {
    if (!WmaFileExists(FileName)) return false;
    return Guarded(false, [&] {
        bool found = false;
        uint16_t index = 0;
        if (!FindSyncLyrics(FileName, Find, found, index)) return false;
        HRESULT hr = S_OK;
        if (Trim(Text).empty()) {
            if (found) hr = Editor->DeleteAttribute(AsfAnyStream, index);
        } else {
            WM_SYNCHRONISED_LYRICS lyrics;
            if (TextToSyncLyrics(Text, lyrics.pbLyrics) < SyncLyricsMinEncoded) {
                ShowWmaMessage(wmInvalidSyncLyricsData);
                CloseWmaEditor();
                return false;
            }
            lyrics.bTimeStampFormat = SyncLyricsTimeStampFormat;
            lyrics.bContentType = SyncLyricsContentType;
            // Replacing through "*" keeps the descriptor the lyrics have.
            lyrics.pwszContentDescriptor = Descriptor;
            TReadAttribute stored;
            WM_SYNCHRONISED_LYRICS old;
            if (found && Descriptor == L"*" && ReadAttribute(index, stored) && AcceptableLyrics(stored, old))
                lyrics.pwszContentDescriptor = old.pwszContentDescriptor;
            lyrics.dwLyricsLen = static_cast<uint32_t>(lyrics.pbLyrics.size());
            hr = StoreBinary(found, index, SyncLyricsName, RenderSyncLyricsValue(lyrics));
        }
        return FinishChange(hr);
    });
}
} // namespace

bool WriteSyncLyrics(const std::wstring& FileName, const std::wstring& Descriptor, const std::wstring& Text) {
    return StoreSyncLyrics(FileName, Descriptor, Descriptor, Text);
}

bool ReplaceSyncLyrics(const std::wstring& FileName, const std::wstring& Descriptor, const std::wstring& Text) {
    return StoreSyncLyrics(FileName, L"*", Descriptor, Text);
}

bool ReadWmaPicture(const std::wstring& FileName, uint32_t PicType, const std::wstring& MIME,
                    std::wstring& Description, TStream* PictureData) {
    if (!WmaFileExists(FileName) || !PictureData) return false;
    return Guarded(false, [&] {
        bool found = false;
        uint16_t index = 0;
        if (!FindPicture(FileName, PicType, MIME, Description, found, index)) return false;
        bool ok = false;
        TReadAttribute a;
        WM_PICTURE picture;
        if (found && ReadAttribute(index, a) && PictureMatches(a, PicType, MIME, Description, picture)) {
            Description = picture.pwszDescription;
            PictureData->SetPosition(0);
            PictureData->WriteBytes(picture.pbData);
            ok = true;
        }
        CloseWmaEditor();
        return ok;
    });
}

bool WriteWmaPicture(const std::wstring& FileName, uint32_t PicType, const std::wstring& MIME,
                     const std::wstring& Description, TStream* PictureData) {
    if (!WmaFileExists(FileName)) return false;
    if (PicType >= PictureTypeCount) {
        ShowWmaMessageNum(wmInvalidPictureType, PicType);
        return false;
    }
    if (Trim(MIME).empty()) {
        ShowWmaMessage(wmNoMime);
        return false;
    }
    if (MIME.size() < 8 || MIME.compare(0, 6, L"image/") != 0) {
        ShowWmaMessageText(wmInvalidMime, MIME);
        return false;
    }
    return Guarded(false, [&] {
        bool found = false;
        uint16_t index = 0;
        if (!FindPicture(FileName, PicType, MIME, Description, found, index)) return false;
        HRESULT hr = S_OK;
        if (!PictureData || PictureData->Size() == 0) {
            if (found) hr = Editor->DeleteAttribute(AsfAnyStream, index);
        } else {
            WM_PICTURE picture;
            picture.pwszMIMEType = MIME;
            picture.bPictureType = static_cast<uint8_t>(PicType);
            picture.pwszDescription = Description;
            const int64_t size = PictureData->Size();
            if (size > static_cast<int64_t>(TAsfMetadataEditor::MaxHeaderSize)) {
                hr = E_INVALIDARG;  // the editor refuses a value this large; it is not read in
            } else {
                PictureData->SetPosition(0);
                picture.pbData = PictureData->ReadBytes(size);
                hr = StoreBinary(found, index, PictureName, RenderPictureValue(picture));
            }
        }
        return FinishChange(hr);
    });
}

std::wstring SyncLyricsToText(const std::string& Data) {
    std::wstring text;
    text.reserve(Data.size());  // each entry's 6 bytes of terminator and time make its tag and line break
    const size_t n = Data.size();
    size_t i = 0;
    while (i + 4 < n) {
        const bool newLine = Data[i] == '\x0A' && Data[i + 1] == '\0';
        if (newLine) i += 2;
        const size_t start = i;
        const size_t zero = FindUtf16Zero(Data, i);
        i = zero != std::string_view::npos ? zero : i + (n - i) / 2 * 2;
        // The entry needs its terminator and its 4-byte time.
        if (i + 6 > n) break;
        if (newLine) text += L"\r\n";
        AppendMillisecondTimeTag(text, ReadUInt32BE(Data, i + 2));
        AppendUtf16LE(text, std::string_view(Data).substr(start, i - start));
        i += 6;
    }
    return text;
}

int TextToSyncLyrics(const std::wstring& Text, std::string& Buffer) {
    Buffer.clear();
    uint32_t time = 0;
    size_t tag = FindLyricTag(Text, 0, time);
    while (tag != std::wstring::npos) {
        const size_t start = tag + LyricTagLength;
        uint32_t nextTime = 0;
        const size_t next = FindLyricTag(Text, start, nextTime);
        std::wstring entry = Text.substr(start, next == std::wstring::npos ? std::wstring::npos : next - start);
        bool nextOnNewLine = false;
        if (!entry.empty() && entry.back() == L'\n') {
            entry.pop_back();
            if (!entry.empty() && entry.back() == L'\r') entry.pop_back();
            nextOnNewLine = true;
        }
        Buffer += WideToUtf16LE(entry);
        AppendUInt16LE(Buffer, 0);
        AppendUInt32BE(Buffer, time);
        if (nextOnNewLine && next != std::wstring::npos) AppendUInt16LE(Buffer, 0x000A);
        tag = next;
        time = nextTime;
    }
    if (!Buffer.empty()) AppendUInt16LE(Buffer, 0);
    return static_cast<int>(Buffer.size());
}

} // namespace qv
