// WMA files: the tag and stream-property records, the reader that takes them
// straight from the ASF header object, and the unit's message table with the
// routines that show its messages (English, or Korean on an OEM code page of
// 949). Writing tags, synchronised lyrics and pictures goes through the
// metadata editor and builds on what is declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/CachedFileStream.h"
#include "base/Handles.h"
#include "base/Streams.h"

namespace qv {

// The tag of a WMA file.
struct TTagsData {
    std::wstring Title;      // content description: title
    std::wstring Author;     // content description: author
    std::wstring Album;      // WM/AlbumTitle
    std::wstring Track;      // WM/TrackNumber (string values only)
    std::wstring Year;       // WM/Year
    std::wstring Genre;      // WM/Genre
    std::wstring CopyRight;  // content description: copyright
    std::wstring Comments;   // content description: description
    std::wstring Composer;   // WM/Composer
    std::wstring Encoder;    // WM/EncodedBy
    std::wstring Url;        // WM/AuthorURL
    std::wstring Lyrics;     // WM/Lyrics
    uint16_t NumPictures = 0;    // byte-array "WM/Picture" attributes
    uint16_t NumSyncLyrics = 0;  // byte-array "WM/Lyrics_Synchronised" attributes

    void Clear() { *this = TTagsData(); }
};

// Stream properties and tag of one WMA file; copied whole between the main
// window and the WMA dialog.
struct TWMAProperty {
    bool Valid = false;
    int64_t Filesize = 0;       // size of the file, then the File Properties' File Size
    int64_t HeaderSize = 0;     // size of the Header Object = offset of the Data Object
    uint16_t CodecID = 0;       // format tag of the audio stream
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    uint32_t Bitrate = 0;       // bits per second
    uint16_t BitsPerSample = 0;
    bool Seekable = false;
    int64_t Duration = 0;       // milliseconds
    bool VBR = false;
    std::wstring Version;       // WMFSDKVersion
    TTagsData Tag;

    void Clear() { *this = TWMAProperty(); }
};

// Reads stream properties and tags from the file's ASF header. True when the
// header was complete (file and audio stream properties, header extension and
// a Data Object behind the header); Info.Valid says whether the stream values
// lie in the accepted ranges.
bool ReadWmaFile(const std::wstring& FileName, TWMAProperty& Info);
// The same from a file already open (its name is the stream's).
bool ReadWmaFile(TCachedFileStream& File, TWMAProperty& Info);

// Runs Open, which opens a WMA file for reading and throws EStreamError when
// it cannot. A file another program holds open for writing for a moment (a
// tagger, a copy, a player) is tried once more 200 ms later, as every read
// of a WMA header does. The wait takes no messages: a message handled there
// would run inside the caller's command, with the caller's reader half
// read. False when the second try failed too.
bool OpenWmaWithRetry(const std::function<void()>& Open);

// The offset the audio checksum of a WMA file starts from: the header size
// plus the 24 bytes of the Data Object's GUID and size. When that checksum
// finds nothing the caller tries again from offset 0.
inline int64_t WmaAudioDataOffset(const TWMAProperty& Info) { return Info.HeaderSize + 24; }

// ---------------------------------------------------------------------------
// ASF object identifiers, as the 16 bytes stored in the file.

namespace asf {
std::string GuidBytes(const GUID& guid);

extern const GUID HeaderObject;
extern const GUID DataObject;
extern const GUID FilePropertiesObject;
extern const GUID StreamPropertiesObject;
extern const GUID HeaderExtensionObject;
extern const GUID ContentDescriptionObject;
extern const GUID ExtendedContentDescriptionObject;
extern const GUID StreamBitratePropertiesObject;
extern const GUID MetadataObject;
extern const GUID MetadataLibraryObject;
extern const GUID AudioMedia;
extern const GUID Reserved1;  // the Header Extension's first reserved field
extern const GUID LanguageListObject;

constexpr uint64_t ObjectHeaderSize = 24;  // GUID and 64-bit size
constexpr uint64_t HeaderObjectFixedSize = 30;
constexpr uint64_t HeaderExtensionFixedSize = 46;
} // namespace asf

// Attribute data types of the extended content description and metadata
// objects.
enum : uint16_t {
    WmaTypeUnicode = 0,
    WmaTypeBytes = 1,
    WmaTypeBool = 2,
    WmaTypeDword = 3,
    WmaTypeQword = 4,
    WmaTypeWord = 5,
    WmaTypeGuid = 6,
};

// ---------------------------------------------------------------------------
// Messages. Rows of the unit's table, in English or Korean by the OEM code
// page; captions "Error", "Success" and "Confirm" in both.

enum TWmaMessage : int {
    wmMethodSucceeded = 0,
    wmValueArrayTooSmall = 1,
    wmNoFileOpened = 2,
    wmNoAttributeAtIndex = 3,
    wmIllegalParameter = 4,
    wmNotImplemented = 5,
    wmOutOfMemory = 6,
    wmInvalidPointer = 7,
    wmUnexpected = 8,
    wmAttributeReadOnly = 9,
    wmFileWrite = 10,
    wmInvalidStreamNumber = 11,
    wmLengthTooSmall = 12,
    wmFileOpenFailed = 13,
    wmUnknownFailure = 14,
    wmFileNotFound = 15,
    wmNoSyncLyrics = 16,
    wmNoPicture = 17,
    wmInvalidSyncLyricsIndex = 18,
    wmInvalidPictureIndex = 19,
    wmInvalidSyncLyricsData = 20,
    wmInvalidPictureType = 21,
    wmNoMime = 22,
    wmCouldNotLoadLibrary = 23,
    wmInvalidMime = 24,
};
constexpr int WmaMessageCount = 25;

// HRESULTs the table knows besides the common E_ codes (the editor returns
// these).
constexpr HRESULT WmaErrValueArrayTooSmall = static_cast<HRESULT>(0xC00D07D1);
constexpr HRESULT WmaErrNoFileOpened = static_cast<HRESULT>(0xC00D07F5);
constexpr HRESULT WmaErrNoAttributeAtIndex = static_cast<HRESULT>(0xC00D07F0);
constexpr HRESULT WmaErrAttributeReadOnly = static_cast<HRESULT>(0xC00D0BD6);
constexpr HRESULT WmaErrFileWrite = static_cast<HRESULT>(0xC00D0018);
constexpr HRESULT WmaErrInvalidStreamNumber = static_cast<HRESULT>(0xC00D002B);
constexpr HRESULT WmaErrLengthTooSmall = static_cast<HRESULT>(0xC00D0BD4);
constexpr HRESULT WmaErrFileOpenFailed = static_cast<HRESULT>(0xC00D001D);

// True when messages are shown in Korean (GetOEMCP() == 949).
bool WmaMessagesInKorean();
// The row's text in the current language ("" for an index outside the table).
std::wstring WmaMessage(int Index);
// The row ShowWmaError uses for an HRESULT (14 for any value not listed).
int WmaErrorRow(HRESULT hr);

// Message boxes without an owner, through the program's message-box seam.
void ShowWmaError(HRESULT hr);                             // row + "($%X)."; "Error" or "Success"
void ShowWmaMessage(int Index);                            // "Confirm"
void ShowWmaMessageNum(int Index, int64_t N);              // row + " (N)."
void ShowWmaMessageText(int Index, const std::wstring& S); // row + " (S)."
// True when the file exists; otherwise shows the file name and row 15.
bool WmaFileExists(const std::wstring& FileName);

// ---------------------------------------------------------------------------
// Writing tags, synchronised lyrics and pictures through the metadata editor
// (tags/AsfMetadataEditor.h). Every public operation checks the file exists,
// opens the editor, and closes it again before it returns; failures are shown
// with the messages above and give False (0 for the counts). No exception
// leaves these operations.

// Opens the unit's editor on the file and takes the editor lock (re-entrant,
// held until CloseWmaEditor). On failure the message is shown, the editor is
// closed and the lock released.
bool OpenWmaEditor(const std::wstring& FileName);
void CloseWmaEditor();
// The first index of the named attribute in the open editor (any stream, any
// language), or -1.
int FindAttributeIndex(const std::wstring& Name);

uint16_t AttributeCount(const std::wstring& FileName, const std::wstring& Name);
uint16_t SyncLyricsCount(const std::wstring& FileName);   // "WM/Lyrics_Synchronised" attributes
uint16_t WmaPictureCount(const std::wstring& FileName);   // "WM/Picture" attributes

// Writes the twelve string fields and saves. A field whose attribute already
// holds that value is left alone, and an attribute of another data type (a
// numeric track number) is never deleted.
bool WriteWmaTags(const std::wstring& FileName, const TTagsData& Tags);

// The Index-th synchronised lyrics of language 0: content descriptor and text
// form ([mm:ss:mmm] tags, CR LF before an entry that begins a new line).
bool ReadSyncLyrics(const std::wstring& FileName, uint16_t Index, std::wstring& Descriptor, std::wstring& Text);
// The same from a file already open.
bool ReadSyncLyrics(TCachedFileStream& File, uint16_t Index, std::wstring& Descriptor, std::wstring& Text);
// Replaces the lyrics with that descriptor ("*": the first acceptable ones),
// adds them when there are none, deletes them when Text is blank.
bool WriteSyncLyrics(const std::wstring& FileName, const std::wstring& Descriptor, const std::wstring& Text);
// Puts Text in place of the first acceptable lyrics (or adds it when there are
// none) under Descriptor, in one save: a failure leaves the old lyrics.
bool ReplaceSyncLyrics(const std::wstring& FileName, const std::wstring& Descriptor, const std::wstring& Text);

// Copies the data of the picture of that type, MIME type and description
// ("*": any) into PictureData from position 0; Description receives the
// stored description.
bool ReadWmaPicture(const std::wstring& FileName, uint32_t PicType, const std::wstring& MIME,
                    std::wstring& Description, TStream* PictureData);
// Replaces or adds that picture, or deletes it when PictureData is null or
// empty.
bool WriteWmaPicture(const std::wstring& FileName, uint32_t PicType, const std::wstring& MIME,
                     const std::wstring& Description, TStream* PictureData);

// The stored lyric bytes and the text form, both ways. Decoding stops at an
// entry without its terminator and 4-byte time; encoding ignores text before
// the first time tag and returns the number of bytes written.
std::wstring SyncLyricsToText(const std::string& Data);
int TextToSyncLyrics(const std::wstring& Text, std::string& Buffer);

} // namespace qv
