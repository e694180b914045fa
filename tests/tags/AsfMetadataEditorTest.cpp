/*
 * Tests the ASF attribute editor through Open, the index and attribute queries, AddAttribute,
 * ModifyAttribute, DeleteAttribute and Flush, on the ffmpeg-made fixture and on headers built byte
 * by byte with the AsfBuild helpers. Reads use two calls: the first passes null buffers to learn
 * the sizes, and the second passes buffers of exactly those sizes. Each write is checked by
 * opening the file again and by CheckAsfFile, which gets the edited file and an untouched copy and
 * reports each attribute under a location tag such as cd, ecd, md or mdl. Each failing case
 * asserts the returned runtime code and that the file on disk keeps its bytes.
 */
#include "tags/AsfMetadataEditor.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/TextConv.h"
#include "tests/support/AsfCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/AsfBuild.h"

using namespace qv;
using namespace asftest;

namespace {

// One attribute as Get returns it: Name stops at the first zero of the name buffer, Type and
// Language are copied from the editor, and Bytes holds the raw value at exactly the reported
// length.
struct TValue {
    std::wstring Name;
    WMT_ATTR_DATATYPE Type;
    uint16_t Language;
    std::string Bytes;
};

// Reads an attribute the way callers of the editor do: sizes, then buffers.
TValue Get(const TAsfMetadataEditor& e, uint16_t index, uint16_t stream = AsfAnyStream) {
    uint16_t nameLen = 0;
    uint32_t valueLen = 0;
    // Zero-initialised so that Type and Language have defined values even if the size query fails.
    TValue v{};
    // The first call passes null name and value buffers, so only nameLen (in wide characters) and
    // valueLen (in bytes) are filled in. The second call then gets buffers of exactly those sizes.
    EXPECT_EQ(S_OK, e.GetAttributeByIndexEx(stream, index, nullptr, &nameLen, &v.Type, &v.Language, nullptr, &valueLen));
    std::vector<wchar_t> name(nameLen);
    v.Bytes.resize(valueLen);
    EXPECT_EQ(S_OK, e.GetAttributeByIndexEx(stream, index, name.data(), &nameLen, &v.Type, &v.Language,
                                            reinterpret_cast<uint8_t*>(v.Bytes.data()), &valueLen));
    // Assigning from the buffer stops at the first zero, so a terminated name gives a string
    // without its terminator.
    v.Name = name.data();
    return v;
}

// Collects the matching indices with the same size-then-buffer pattern. The language pointer is
// passed through unchanged, and every caller here leaves it null.
std::vector<uint16_t> Indices(const TAsfMetadataEditor& e, const std::wstring& name, uint16_t stream = AsfAnyStream,
                              const uint16_t* language = nullptr) {
    uint16_t count = 0;
    EXPECT_EQ(S_OK, e.GetAttributeIndices(stream, name, language, nullptr, &count));
    std::vector<uint16_t> out(count);
    // When nothing matches, the second call is skipped and an empty vector comes back.
    if (count) {
        EXPECT_EQ(S_OK, e.GetAttributeIndices(stream, name, language, out.data(), &count));
    }
    return out;
}

// Adds to stream 0 with language 0 unless told otherwise and returns only the HRESULT. The index
// the editor assigns is dropped.
HRESULT Add(TAsfMetadataEditor& e, const std::wstring& name, WMT_ATTR_DATATYPE type, const std::string& bytes,
            uint16_t stream = 0, uint16_t language = 0) {
    uint16_t index = 0;
    return e.AddAttribute(stream, name, &index, type, language, reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size()));
}

// Gives four little-endian bytes; for example Dword(7) is 07 00 00 00, which is the layout the
// DWORD and BOOL values are given in.
std::string Dword(uint32_t v) { std::string o; U32(o, v); return o; }

// Fills binary values with a fixed pattern: byte i is (7i + i/251) mod 256, so i = 1 gives 7 and i
// = 251 gives 1758 mod 256 = 222. The i/251 term stops the bytes from repeating every 256, so a
// shifted or cut copy does not compare equal.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

} // namespace

TEST(AsfMetadataEditor, ListsAndReadsTheAttributesOfAnFfmpegFile) {
    TAsfMetadataEditor e;
    ASSERT_EQ(S_OK, e.Open(qvtest::DataFile(L"wma-ffmpeg.wma")));
    // ffmpeg writes the title both in the Content Description ("Title") and
    // in the Extended Content Description ("title"): names match in any case.
    const std::vector<uint16_t> titles = Indices(e, L"TITLE");
    // The upper-case lookup finds two titles, so names match without regard to case. The first
    // index returned is the Content Description "Title" and the second is the lowercase "title".
    ASSERT_EQ(2u, titles.size());
    const TValue title = Get(e, titles[0]);
    EXPECT_EQ(L"Title", title.Name);
    EXPECT_EQ(WMT_TYPE_STRING, title.Type);
    // Values come back in RenderStringValue form, so comparing bytes checks both the text and its
    // terminating zero.
    EXPECT_EQ(RenderStringValue(L"Night Train"), title.Bytes);
    EXPECT_EQ(L"title", Get(e, titles[1]).Name);

    const std::vector<uint16_t> album = Indices(e, L"WM/AlbumTitle");
    ASSERT_EQ(1u, album.size());
    EXPECT_EQ(RenderStringValue(L"Demo Album"), Get(e, album[0]).Bytes);
    // A name that is not present gives an empty vector rather than an error.
    EXPECT_TRUE(Indices(e, L"WM/Picture").empty());

    // Buffers that are too small are refused with the sizes reported.
    uint16_t nameLen = 2;
    uint32_t valueLen = 4;
    wchar_t name[2];
    uint8_t value[4];
    // Both buffers are too small: 2 characters for the name and 4 bytes for the value.
    EXPECT_EQ(WmaErrValueArrayTooSmall,
              e.GetAttributeByIndexEx(AsfAnyStream, album[0], name, &nameLen, nullptr, nullptr, value, &valueLen));
    // 14 is the 13 characters of WM/AlbumTitle plus the terminating zero. 22 is the 10 characters
    // of Demo Album plus the zero, which makes 11 UTF-16 units of 2 bytes each.
    EXPECT_EQ(14u, nameLen);
    EXPECT_EQ(22u, valueLen);
    uint16_t one = 1, index = 0;
    // A one-entry index buffer for two matching titles is refused as well, and the count is set to
    // the 2 that are needed.
    EXPECT_EQ(WmaErrValueArrayTooSmall, e.GetAttributeIndices(AsfAnyStream, L"title", nullptr, &index, &one));
    EXPECT_EQ(2u, one);
}

// Adds each data type once, then checks which object each one was written to and reads the values
// back from a fresh editor.
TEST(AsfMetadataEditor, EveryKindOfValueIsStoredWhereAsfKeepsItAndReadBack) {
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    // A second copy that stays untouched and is passed to CheckAsfFile along with the edited file.
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    // 70,000 bytes is more than 65,535, and the check below expects a value of this size in mdl.
    const std::string big = Pattern(70000);
    const std::string guid = Guid("01234567-89AB-CDEF-0123-456789ABCDEF");
    {
        TAsfMetadataEditor e;
        ASSERT_EQ(S_OK, e.Open(file));
        EXPECT_EQ(S_OK, Add(e, L"WM/TrackNumber", WMT_TYPE_DWORD, Dword(7)));
        EXPECT_EQ(S_OK, Add(e, L"IsVBR", WMT_TYPE_BOOL, Dword(1)));
        // Bytes 01 to 08 read in little-endian order give 0x0807060504030201, which is the
        // 578437695752307201 checked below.
        EXPECT_EQ(S_OK, Add(e, L"WM/Counter", WMT_TYPE_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));
        EXPECT_EQ(S_OK, Add(e, L"WM/Small", WMT_TYPE_WORD, std::string("\x09\x00", 2)));
        EXPECT_EQ(S_OK, Add(e, L"WM/Blob", WMT_TYPE_BINARY, Pattern(300)));
        EXPECT_EQ(S_OK, Add(e, L"WM/Big", WMT_TYPE_BINARY, big));
        EXPECT_EQ(S_OK, Add(e, L"WM/Id", WMT_TYPE_GUID, guid));
        EXPECT_EQ(S_OK, Add(e, L"WM/StreamNote", WMT_TYPE_STRING, WideToUtf16LE(L"for stream 1"), 1));
        // The UTF-16 bytes carry no terminating zero. Reading back gives the RenderStringValue
        // form, so the stored value gains the zero.
        EXPECT_EQ(S_OK, Add(e, L"Copyright", WMT_TYPE_STRING, WideToUtf16LE(L"\xC800\xC791\xAD8C")));  // no zero given
        // The braces end this editor before the file is checked. The read-only test shows that an
        // add alone leaves the file unchanged until Flush.
        EXPECT_EQ(S_OK, e.Flush());
    }
    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    // Ok must hold before any Has result means anything, and Output carries the checker's report
    // into the failure message.
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("ecd", "dword", "WM/TrackNumber", "7")) << check.Output;
    EXPECT_TRUE(check.Has("ecd", "bool", "IsVBR", "1"));
    EXPECT_TRUE(check.Has("ecd", "qword", "WM/Counter", "578437695752307201"));
    EXPECT_TRUE(check.Has("ecd", "word", "WM/Small", "9"));
    // The "*" accepts any value here; the binary bytes are compared byte for byte after the file
    // is opened again.
    EXPECT_TRUE(check.Has("ecd", "binary", "WM/Blob", "*"));
    // Both this value and the GUID are expected in mdl, while the smaller values above stay in
    // ecd.
    EXPECT_TRUE(check.Has("mdl", "binary", "WM/Big", "*"));        // over 65,535 bytes
    EXPECT_TRUE(check.Has("mdl", "guid", "WM/Id", "01234567-89ab-cdef-0123-456789abcdef"));
    EXPECT_TRUE(check.Has("md", "string", "WM/StreamNote", "for stream 1"));
    EXPECT_TRUE(check.Has("cd", "string", "Copyright", "\xEC\xA0\x80\xEC\x9E\x91\xEA\xB6\x8C"));
    EXPECT_TRUE(check.Has("cd", "string", "Title", "Night Train"));   // untouched attributes stay
    EXPECT_TRUE(check.Has("ecd", "string", "WM/EncodingSettings", "Lavf59.27.100"));

    TAsfMetadataEditor e;
    ASSERT_EQ(S_OK, e.Open(file));
    // The 70,000-byte value must come back byte for byte through both calls of Get.
    const TValue bigValue = Get(e, Indices(e, L"WM/Big").at(0));
    EXPECT_EQ(WMT_TYPE_BINARY, bigValue.Type);
    EXPECT_EQ(big, bigValue.Bytes);
    EXPECT_EQ(Dword(1), Get(e, Indices(e, L"IsVBR").at(0)).Bytes);
    EXPECT_EQ(WMT_TYPE_GUID, Get(e, Indices(e, L"WM/Id").at(0)).Type);
    // The stream-1 note is found when the lookup filters by stream 1, and not when it filters by
    // stream 0.
    EXPECT_EQ(1u, Indices(e, L"WM/StreamNote", 1).size());
    EXPECT_EQ(0u, Indices(e, L"WM/StreamNote", 0).size());
    EXPECT_EQ(RenderStringValue(L"\xC800\xC791\xAD8C"), Get(e, Indices(e, L"Copyright").at(0)).Bytes);
}

// Edits single attributes by index and checks that the attributes next to them, including one with
// the same name in another case, are left alone.
TEST(AsfMetadataEditor, ModifyAndDeleteChangeOnlyTheirAttribute) {
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::wstring original = dir.CopyFixture(L"wma-ffmpeg.wma", L"original.wma");
    {
        TAsfMetadataEditor e;
        ASSERT_EQ(S_OK, e.Open(file));
        const std::string title = RenderStringValue(L"Day Train");
        // Index 0 of the "Title" lookup is the Content Description entry, so the lowercase ecd
        // title must keep "Night Train".
        EXPECT_EQ(S_OK, e.ModifyAttribute(0, Indices(e, L"Title").at(0), WMT_TYPE_STRING, 0,
                                          reinterpret_cast<const uint8_t*>(title.data()), uint32_t(title.size())));
        EXPECT_EQ(S_OK, e.DeleteAttribute(0, Indices(e, L"WM/AlbumTitle").at(0)));
        // A small value read from the Metadata Library would stay there; a
        // value grown past 65,535 bytes moves there.
        const std::string big = Pattern(66000);
        // The fixture has WM/EncodingSettings in ecd. Replacing its string with 66,000 binary
        // bytes must move it to mdl.
        EXPECT_EQ(S_OK, e.ModifyAttribute(AsfAnyStream, Indices(e, L"WM/EncodingSettings").at(0), WMT_TYPE_BINARY, 0,
                                          reinterpret_cast<const uint8_t*>(big.data()), uint32_t(big.size())));
        EXPECT_EQ(S_OK, e.Flush());
    }
    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("cd", "string", "Title", "Day Train"));
    EXPECT_TRUE(check.Has("ecd", "string", "title", "Night Train"));
    EXPECT_TRUE(check.Has("cd", "string", "Author", "Quenvarel Demo"));
    // Count looks at every object, so zero means the album title is gone everywhere.
    EXPECT_EQ(0, check.Count("WM/AlbumTitle"));
    EXPECT_TRUE(check.Has("mdl", "binary", "WM/EncodingSettings", "*"));

    // Shrinking it again keeps it in the Metadata Library, as read.
    {
        TAsfMetadataEditor e;
        ASSERT_EQ(S_OK, e.Open(file));
        EXPECT_EQ(S_OK, e.ModifyAttribute(AsfAnyStream, Indices(e, L"WM/EncodingSettings").at(0), WMT_TYPE_DWORD, 0,
                                          reinterpret_cast<const uint8_t*>(Dword(3).data()), 4));
        // The lookup is repeated after each delete because indices can shift. The case-blind name
        // then finds the remaining title, so both are deleted, as the zero total below checks.
        EXPECT_EQ(S_OK, e.DeleteAttribute(AsfAnyStream, Indices(e, L"Title").at(0)));
        EXPECT_EQ(S_OK, e.DeleteAttribute(AsfAnyStream, Indices(e, L"Title").at(0)));
        EXPECT_EQ(S_OK, e.Flush());
    }
    const qvtest::TAsfCheck again = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(again.Ok) << again.Output;
    EXPECT_EQ(0, again.Count("Title") + again.Count("title"));
    EXPECT_TRUE(again.Has("ecd", "dword", "WM/EncodingSettings", "3"));
}

// An external ffprobe must parse the saved file and still report the codec, the sample rate, an
// added tag and the untouched album tag.
TEST(AsfMetadataEditor, FfprobeReadsTheWrittenFile) {
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    {
        TAsfMetadataEditor e;
        ASSERT_EQ(S_OK, e.Open(file));
        EXPECT_EQ(S_OK, Add(e, L"WM/Composer", WMT_TYPE_STRING, RenderStringValue(L"Someone Else")));
        EXPECT_EQ(S_OK, Add(e, L"WM/Big", WMT_TYPE_BINARY, Pattern(70000)));
        EXPECT_EQ(S_OK, e.Flush());
    }
    std::string out;
    // RunHostCommand's result is compared with exit code 0, and out holds the command's output for
    // the failure messages.
    ASSERT_EQ(0, qvtest::RunHostCommand("ffprobe -v error -show_entries format_tags:stream=codec_name,sample_rate "
                                        "-of default=nw=1 '" + qvtest::HostPath(file) + "'", &out)) << out;
    EXPECT_NE(std::string::npos, out.find("codec_name=wmav2")) << out;
    EXPECT_NE(std::string::npos, out.find("sample_rate=22050")) << out;
    // Only "=" and the value are matched, so the test does not depend on the key name ffprobe
    // prints for WM/Composer.
    EXPECT_NE(std::string::npos, out.find("=Someone Else")) << out;
    EXPECT_NE(std::string::npos, out.find("album=Demo Album")) << out;
}

// Before any Open, every call reports WmaErrNoFileOpened, and opening a path that does not exist
// reports WmaErrFileOpenFailed.
TEST(AsfMetadataEditor, ErrorsCarryTheRuntimeCodes) {
    TAsfMetadataEditor e;
    uint16_t count = 0, index = 0;
    EXPECT_EQ(WmaErrNoFileOpened, e.GetAttributeIndices(AsfAnyStream, L"Title", nullptr, nullptr, &count));
    EXPECT_EQ(WmaErrNoFileOpened, e.DeleteAttribute(0, 0));
    EXPECT_EQ(WmaErrNoFileOpened, e.Flush());
    EXPECT_EQ(WmaErrFileOpenFailed, e.Open(L"Z:\\no\\such\\file.wma"));

    ASSERT_EQ(S_OK, e.Open(qvtest::DataFile(L"wma-ffmpeg.wma")));
    const std::string dword = Dword(1);
    const auto* v = reinterpret_cast<const uint8_t*>(dword.data());
    struct Case { const char* what; HRESULT expected; HRESULT actual; };
    // Each actual result is computed while the array is built, so all eleven calls run on the same
    // editor in the listed order before any check is made.
    const Case cases[] = {
        {"index past the end", WmaErrNoAttributeAtIndex, e.DeleteAttribute(AsfAnyStream, 500)},
        {"attribute of another stream", WmaErrNoAttributeAtIndex, e.DeleteAttribute(1, 0)},
        {"stream that does not exist", WmaErrInvalidStreamNumber, e.GetAttributeIndices(5, L"", nullptr, nullptr, &count)},
        {"add to any stream", WmaErrInvalidStreamNumber, e.AddAttribute(AsfAnyStream, L"X", &index, WMT_TYPE_DWORD, 0, v, 4)},
        {"value shorter than its type", WmaErrLengthTooSmall, e.AddAttribute(0, L"X", &index, WMT_TYPE_DWORD, 0, v, 2)},
        {"computed attribute", WmaErrAttributeReadOnly, e.AddAttribute(0, L"Duration", &index, WMT_TYPE_QWORD, 0, v, 8)},
        {"unknown type", E_INVALIDARG, e.AddAttribute(0, L"X", &index, static_cast<WMT_ATTR_DATATYPE>(9), 0, v, 4)},
        {"language not in the list", E_INVALIDARG, e.AddAttribute(0, L"X", &index, WMT_TYPE_DWORD, 3, v, 4)},
        {"empty name", E_INVALIDARG, e.AddAttribute(0, L"", &index, WMT_TYPE_DWORD, 0, v, 4)},
        {"no index pointer", E_POINTER, e.AddAttribute(0, L"X", nullptr, WMT_TYPE_DWORD, 0, v, 4)},
        {"no value", E_POINTER, e.AddAttribute(0, L"X", &index, WMT_TYPE_BINARY, 0, nullptr, 4)},
    };
    // The case text is printed with a failure so the failing call can be identified.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
    // The refused calls left no trace: the editor still holds six attributes.
    EXPECT_EQ(6u, e.Attributes().size());
}

// Uses one editor for three cases: a read-only file, a file changed on disk after Open, and a
// Flush with nothing pending.
TEST(AsfMetadataEditor, AFileThatCannotBeWrittenIsLeftAsItWas) {
    qvtest::TempDir dir;
    const std::wstring file = dir.CopyFixture(L"wma-ffmpeg.wma");
    const std::string before = qvtest::ReadFileBytes(file);

    // Read-only file.
    TAsfMetadataEditor e;
    ASSERT_EQ(S_OK, e.Open(file));
    EXPECT_EQ(S_OK, Add(e, L"WM/Year", WMT_TYPE_STRING, RenderStringValue(L"2026")));
    // Uses the Windows file-attribute call. The pending WM/Year add makes the following Flush try
    // to write.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(WmaErrFileWrite, e.Flush());
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(before, qvtest::ReadFileBytes(file));

    // A file changed by someone else since it was opened is not overwritten.
    std::string changed = before;
    // Flipping the byte at 0x100 makes the file on disk differ from what the editor opened, while
    // the WM/Year add is still pending.
    changed[0x100] ^= 0x55;
    ASSERT_TRUE(qvtest::WriteFileBytes(file, changed));
    EXPECT_EQ(WmaErrFileWrite, e.Flush());
    EXPECT_EQ(changed, qvtest::ReadFileBytes(file));
    // No file named with a trailing "~" is left next to the target after the refused save.
    EXPECT_FALSE(qvtest::FileExists(file + L"~"));

    // Without a change Flush writes nothing.
    ASSERT_TRUE(qvtest::WriteFileBytes(file, before));
    // Opening again drops the pending add, so this Flush has nothing to write and must leave the
    // bytes alone.
    ASSERT_EQ(S_OK, e.Open(file));
    EXPECT_EQ(S_OK, e.Flush());
    EXPECT_EQ(before, qvtest::ReadFileBytes(file));
}

// A name of 32,767 characters without its terminating zero reads, but with
// the zero it no longer fits the 16-bit length it is written with: a save
// is refused rather than written with a wrong length.
TEST(AsfMetadataEditor, NameTooLongToWriteBackRefusesTheSave) {
    // 32,767 N characters as UTF-16 without a zero take 65,534 bytes, which fits in 16 bits.
    // Adding the 2-byte zero would make 65,536, which does not.
    const std::string longName = W(std::string(0x7FFF, 'N'), false);
    std::string ecd;
    // Extended Content body: one descriptor, the name length, the name, type 0, value length 4 and
    // the 4 bytes of "x" with its zero.
    U16(ecd, 1); U16(ecd, uint32_t(longName.size())); ecd += longName; U16(ecd, 0); U16(ecd, 4); ecd += W("x");
    std::string ml;
    // Metadata Library body: one record, two zero 16-bit fields, the name length, type 0 and a
    // 32-bit data length of 4, followed by the name and the value.
    U16(ml, 1); U16(ml, 0); U16(ml, 0); U16(ml, uint32_t(longName.size())); U16(ml, 0); U32(ml, 4);
    ml += longName + W("x");
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"long-name.wma");
    // The same long name is tried once in each kind of object. Each file holds the audio stream
    // plus that object, so the count is 2.
    for (const std::string& bytes : {File(AudioStream(1) + Obj(kExtendedContent, ecd), 2),
                                     File(AudioStream(1) + HeaderExtension(Obj(kMetadataLibrary, ml)), 2)}) {
        ASSERT_TRUE(qvtest::WriteFileBytes(file, bytes));
        TAsfMetadataEditor e;
        ASSERT_EQ(S_OK, e.Open(file));
        // The long name reads and can be looked up, so Open accepts the file.
        ASSERT_EQ(1u, Indices(e, std::wstring(0x7FFF, L'N')).size());
        EXPECT_EQ(S_OK, Add(e, L"Title", WMT_TYPE_STRING, RenderStringValue(L"New")));
        EXPECT_EQ(WmaErrFileWrite, e.Flush());
        // The refused save leaves the file byte for byte as it was.
        EXPECT_TRUE(bytes == qvtest::ReadFileBytes(file));
        EXPECT_FALSE(qvtest::FileExists(file + L"~"));
    }
}

// The built file has a Content Description with the title "Hi" and no Header Extension, yet a
// 65,536-byte value must still reach mdl.
TEST(AsfMetadataEditor, BuiltFileWithoutHeaderExtensionGetsOneForLargeValues) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"plain.wma");
    std::string cd;
    // Content Description lengths: the title is 6 bytes ("Hi" plus its zero in UTF-16), and the
    // four other lengths are 0.
    U16(cd, 6); U16(cd, 0); U16(cd, 0); U16(cd, 0); U16(cd, 0);
    cd += W("Hi");
    ASSERT_TRUE(qvtest::WriteFileBytes(file, File(AudioStream(1) + Obj(kContentDescription, cd), 2)));
    const std::wstring original = dir.File(L"original.wma");
    ASSERT_TRUE(qvtest::WriteFileBytes(original, qvtest::ReadFileBytes(file)));
    // The built file must pass the checker before the edit, so a later failure comes from the
    // editor.
    ASSERT_TRUE(qvtest::CheckAsfFile(file).Ok);
    {
        TAsfMetadataEditor e;
        ASSERT_EQ(S_OK, e.Open(file));
        // 65,536 is one byte more than 65,535.
        EXPECT_EQ(S_OK, Add(e, L"WM/Big", WMT_TYPE_BINARY, Pattern(65536)));
        EXPECT_EQ(S_OK, Add(e, L"WM/Genre", WMT_TYPE_STRING, RenderStringValue(L"Test")));
        EXPECT_EQ(S_OK, e.Flush());
    }
    const qvtest::TAsfCheck check = qvtest::CheckAsfFile(file, original);
    ASSERT_TRUE(check.Ok) << check.Output;
    EXPECT_TRUE(check.Has("cd", "string", "Title", "Hi"));
    EXPECT_TRUE(check.Has("ecd", "string", "WM/Genre", "Test"));
    EXPECT_TRUE(check.Has("mdl", "binary", "WM/Big", "*"));
}

// Each crafted file must fail Open with WmaErrFileOpenFailed, leave the editor closed so that
// Flush reports WmaErrNoFileOpened, and keep its bytes.
TEST(AsfMetadataEditor, CraftedHeadersAreRefusedAndLeftUnchanged) {
    std::string cd;                                  // Content Description, title length past the object
    // The title length says 400 bytes, but the object holds only the 6 bytes of "Hi".
    U16(cd, 400); U16(cd, 0); U16(cd, 0); U16(cd, 0); U16(cd, 0);
    cd += W("Hi");
    std::string ecd;                                 // one descriptor whose value runs past the object
    // The value length says 50, but only the 6 bytes of "xy" with its zero follow.
    U16(ecd, 1); U16(ecd, 4); ecd += W("A"); U16(ecd, 0); U16(ecd, 50); ecd += W("xy");
    std::string ecdType;                             // a descriptor of an unknown type
    // Type 9 is the value the error test calls an unknown type, and the value length here is 0.
    U16(ecdType, 1); U16(ecdType, 4); ecdType += W("A"); U16(ecdType, 9); U16(ecdType, 0);
    std::string ml;                                  // a record whose data length runs past the object
    // The record's data length says 100,000, but only 2 bytes follow the name.
    U16(ml, 1); U16(ml, 0); U16(ml, 0); U16(ml, 4); U16(ml, 1); U32(ml, 100000); ml += W("A") + "xx";
    // The valid base file with one audio stream. File adds one for File Properties, so the header
    // count is 2.
    const std::string good = File(AudioStream(1), 1);
    std::string many;                                // more records than the editor keeps
    U16(many, 40000);
    // 40,000 records of type 1, each with an empty name and an empty value. Two such objects hold
    // 80,000 records, more than a 16-bit index can reach.
    for (int i = 0; i < 40000; ++i) { U16(many, 0); U16(many, 0); U16(many, 0); U16(many, 1); U32(many, 0); }
    const std::string manyRecords = Obj(kMetadataLibrary, many);

    struct Case { const char* what; std::string bytes; };
    // Offsets into good: byte 24 is the low byte of the header's object count, which follows the
    // 16-byte GUID and the 8-byte size. Byte 17 is the second byte of the header size, so 0x7F
    // there makes the size at least 0x7F00. good.size() - 114 is the first byte of the Data
    // Object's GUID, since that object is 16 + 8 + 16 + 8 + 2 bytes plus the 64-byte payload.
    std::vector<Case> cases = {
        {"30 bytes of header only", good.substr(0, 30)},
        {"object size past the header", File(Obj(kStreamProperties, "", 5000), 1)},
        {"object size below 24", File(Obj(kStreamProperties, "", 8), 1)},
        {"object count past the header", [&] { std::string s = good; s[24] = 9; return s; }()},
        {"object count below the objects", [&] { std::string s = good; s[24] = 1; return s; }()},
        {"bytes behind the last object", File(AudioStream(1) + std::string(10, '\0'), 1)},
        {"content description lengths past the object", File(AudioStream(1) + Obj(kContentDescription, cd), 2)},
        {"descriptor value past the object", File(AudioStream(1) + Obj(kExtendedContent, ecd), 2)},
        {"descriptor of an unknown type", File(AudioStream(1) + Obj(kExtendedContent, ecdType), 2)},
        {"record data past the object", File(AudioStream(1) + HeaderExtension(Obj(kMetadataLibrary, ml)), 2)},
        {"extension data size wrong", File(AudioStream(1) + HeaderExtension("", 4), 2)},
        {"sub-object past the extension", File(AudioStream(1) + HeaderExtension(Obj(kMetadataLibrary, "", 900)), 2)},
        {"no Data Object behind the header", [&] { std::string s = good; s[good.size() - 114] ^= 1; return s; }()},
        {"too many attributes", File(AudioStream(1) + HeaderExtension(manyRecords + manyRecords), 2)},
        {"header size past the file", [&] { std::string s = good; s[17] = 0x7F; return s; }()},
    };
    qvtest::TempDir dir;
    for (const Case& c : cases) {
        const std::wstring file = dir.File(L"crafted.wma");
        ASSERT_TRUE(qvtest::WriteFileBytes(file, c.bytes));
        TAsfMetadataEditor e;
        EXPECT_EQ(WmaErrFileOpenFailed, e.Open(file)) << c.what;
        EXPECT_EQ(WmaErrNoFileOpened, e.Flush()) << c.what;
        EXPECT_EQ(c.bytes, qvtest::ReadFileBytes(file)) << c.what;
    }
    // The well-formed one opens.
    const std::wstring file = dir.File(L"good.wma");
    // The unchanged base file opens, so each failure above comes from its one change.
    ASSERT_TRUE(qvtest::WriteFileBytes(file, good));
    TAsfMetadataEditor e;
    EXPECT_EQ(S_OK, e.Open(file));
}

// Checks the typed-value helpers against layouts written out byte by byte, then parses whole and
// cut-short bytes back.
TEST(AsfMetadataEditor, TypedValuesRenderAndParse) {
    WM_PICTURE picture;
    picture.pwszMIMEType = L"image/png";
    picture.bPictureType = 3;
    picture.pwszDescription = L"Front";
    picture.pbData = "PNGDATA";
    // Layout: the picture type byte, a 32-bit data length, the MIME type and the description each
    // in UTF-16 with a zero, then the data.
    const std::string bytes = RenderPictureValue(picture);
    std::string expected;
    expected += '\x03';                       // picture type
    U32(expected, 7);                         // data length
    expected += W("image/png") + W("Front");  // MIME type, description
    expected += "PNGDATA";
    EXPECT_EQ(expected, bytes);
    WM_PICTURE back;
    ASSERT_TRUE(ParsePictureValue(bytes, back));
    EXPECT_EQ(L"Front", back.pwszDescription);
    EXPECT_EQ("PNGDATA", back.pbData);
    EXPECT_FALSE(ParsePictureValue(bytes.substr(0, bytes.size() - 1), back));   // data cut short
    // 12 bytes are the 5-byte prefix plus 7 bytes of the MIME type, which stops before its zero.
    EXPECT_FALSE(ParsePictureValue(bytes.substr(0, 12), back));                 // MIME not terminated

    WM_SYNCHRONISED_LYRICS lyrics;
    lyrics.bTimeStampFormat = 2;
    lyrics.bContentType = 1;
    lyrics.pwszContentDescriptor = L"d";
    lyrics.pbLyrics = std::string("A\0\0\0\0\0\x10\0\0", 9);
    // Layout: the timestamp format, the content type, the descriptor with its zero, a 32-bit
    // length of 9, then the 9 lyric bytes.
    std::string lyricBytes = RenderSyncLyricsValue(lyrics);
    std::string expectedLyrics = "\x02\x01" + W("d");
    U32(expectedLyrics, 9);
    EXPECT_EQ(expectedLyrics + lyrics.pbLyrics, lyricBytes);
    // A stated length past the value is cut to the bytes present.
    lyricBytes.resize(lyricBytes.size() - 4);
    WM_SYNCHRONISED_LYRICS cut;
    ASSERT_TRUE(ParseSyncLyricsValue(lyricBytes, cut));
    EXPECT_EQ(9u, cut.dwLyricsLen);
    EXPECT_EQ(5u, cut.pbLyrics.size());
}
