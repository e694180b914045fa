#include "tags/APETag.h"
#include "tags/CommonQMT.h"

#include <algorithm>

#include "base/ByteOrder.h"
#include "base/Exceptions.h"
#include "base/Streams.h"
#include "base/TextConv.h"
#include "tags/AnsiStringStream.h"

namespace qv {

namespace {

constexpr int64_t FooterSize = 32;
constexpr int64_t ID3v1Size = 128;
constexpr size_t MaxValueKept = 250;
constexpr uint32_t MaxItemCount = 10000;
constexpr uint32_t FlagHasHeader = 0x80000000u;
constexpr uint32_t FlagIsHeader = 0x20000000u;
const std::string Preamble = "APETAGEX";

struct Footer {
    bool Read = false;       // 32 bytes could be read
    bool IsApe = false;      // they begin with "APETAGEX"
    uint32_t Version = 0;
    uint32_t Size = 0;       // items plus footer
    uint32_t Count = 0;
    uint32_t Flags = 0;
    int64_t DataShift = 0;   // bytes behind the tag: 128 for an ID3v1 block
    int64_t FileSize = 0;

    int64_t TagLength() const { return Size + ((Flags & FlagHasHeader) ? FooterSize : 0); }
    // Where the tag (its header, when it has one) begins; -1 when the sizes
    // do not fit in the file.
    int64_t TagStart() const {
        const int64_t start = FileSize - DataShift - TagLength();
        return (Size < FooterSize || start < 0) ? -1 : start;
    }
};

Footer ReadFooter(TStream& file) {
    Footer f;
    f.FileSize = file.Size();
    if (f.FileSize > ID3v1Size) {
        file.SetPosition(f.FileSize - ID3v1Size);
        if (file.ReadBytes(3) == "TAG") f.DataShift = ID3v1Size;
    }
    if (f.FileSize - f.DataShift < FooterSize) return f;
    file.SetPosition(f.FileSize - f.DataShift - FooterSize);
    const std::string b = file.ReadBytes(FooterSize);
    if (b.size() < static_cast<size_t>(FooterSize)) return f;
    f.Read = true;
    f.IsApe = b.compare(0, 8, Preamble) == 0;
    f.Version = ReadUInt32LE(b, 8);
    f.Size = ReadUInt32LE(b, 12);
    f.Count = ReadUInt32LE(b, 16);
    f.Flags = ReadUInt32LE(b, 20);
    return f;
}

std::string HeaderOrFooter(uint32_t size, uint32_t count, uint32_t flags) {
    std::string s = Preamble;
    AppendUInt32LE(s, 2000);
    AppendUInt32LE(s, size);
    AppendUInt32LE(s, count);
    AppendUInt32LE(s, flags);
    s.append(8, '\0');
    return s;
}

// The ID3v1 block behind the tag (empty without one).
std::string TrailingID3v1(TStream& file, const Footer& f) {
    if (f.DataShift <= 0) return {};
    file.SetPosition(f.FileSize - ID3v1Size);
    return file.ReadBytes(ID3v1Size);
}

// How many bytes at the file's end the tag and a following ID3v1 block take.
int64_t TagAndID3v1Length(const Footer& f) {
    if (!f.IsApe) return f.DataShift > 0 ? ID3v1Size : 0;
    const int64_t start = f.TagStart();
    if (start < 0) throw EReadError("APE tag larger than its file");
    return f.FileSize - start;
}

// What a save replaces at the file's end, read through an open of its own
// that is closed before the save (a new file may take the file's place).
struct OldTail {
    Footer Foot;
    int64_t Length = 0;  // the tag and an ID3v1 block behind it
    std::string ID3v1;   // that block (empty without one)
};

OldTail ReadOldTail(const std::wstring& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    OldTail tail;
    tail.Foot = ReadFooter(file);
    tail.Length = TagAndID3v1Length(tail.Foot);
    tail.ID3v1 = TrailingID3v1(file, tail.Foot);
    return tail;
}

} // namespace

void TAPETag::ResetData() {
    pField.clear();
    pExists = false;
    pVersion = 0;
    pSize = 0;
}

bool TAPETag::ReadFromFile(const std::wstring& fileName) {
    ResetData();
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        const Footer f = ReadFooter(file);
        if (!f.Read) return false;
        if (!f.IsApe) return true;
        pExists = true;
        pVersion = static_cast<int>(f.Version);
        pSize = f.Size;
        // Items lie between the tag's start (without header) and its footer.
        const int64_t itemsStart = f.FileSize - f.DataShift - static_cast<int64_t>(f.Size);
        if (f.Size < FooterSize || itemsStart < 0) return true;
        file.SetPosition(itemsStart);
        const std::string items = file.ReadBytes(static_cast<int64_t>(f.Size) - FooterSize);
        TByteReader r(items);
        for (uint32_t i = 0; i < std::min(f.Count, MaxItemCount) && r.Remaining() >= 9; ++i) {
            const uint32_t length = r.UInt32LE();
            r.UInt32LE();  // item flags
            const size_t keyEnd = items.find('\0', r.Position());
            if (keyEnd == std::string::npos) break;
            RField field;
            field.Name = Trim(r.Bytes(keyEnd - r.Position()));
            r.Skip(1);
            if (length > r.Remaining()) break;
            field.Value = Trim(r.Bytes(length).substr(0, MaxValueKept));
            pField.push_back(std::move(field));
        }
        return true;
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TAPETag::RemoveTagFromFile(const std::wstring& fileName) {
    try {
        const OldTail old = ReadOldTail(fileName);
        if (!old.Foot.Read) return false;
        if (!old.Foot.IsApe) return true;
        // The tag goes; an ID3v1 block behind it moves up to where it began.
        return ReplaceFileTail(fileName, old.Length, old.ID3v1);
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

bool TAPETag::WriteTagInFile(const std::wstring& fileName) {
    try {
        const OldTail old = ReadOldTail(fileName);
        int64_t size = FooterSize;
        for (const RField& field : pField)
            size += 9 + static_cast<int64_t>(field.Name.size() + field.Value.size());
        const uint32_t count = static_cast<uint32_t>(pField.size());
        TAnsiStringStream tag;
        tag.WriteString(HeaderOrFooter(static_cast<uint32_t>(size), count, FlagHasHeader | FlagIsHeader));
        for (const RField& field : pField) {
            std::string item;
            AppendUInt32LE(item, static_cast<uint32_t>(field.Value.size()));
            AppendUInt32LE(item, 0);
            tag.WriteString(item + field.Name + std::string(1, '\0') + field.Value);
        }
        tag.WriteString(HeaderOrFooter(static_cast<uint32_t>(size), count, FlagHasHeader));
        // The new tag goes in front of the ID3v1 block, replacing the old
        // tag in one step.
        tag.WriteString(old.ID3v1);
        return ReplaceFileTail(fileName, old.Length, tag.DataString());
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
        return false;
    }
}

void TAPETag::InsertField(int index, const std::string& name, const std::string& value) {
    if (index < 0 || index >= static_cast<int>(pField.size())) return;
    pField.insert(pField.begin() + index, RField{name, value});
}

void TAPETag::RemoveField(int index) {
    if (index < 0 || index >= static_cast<int>(pField.size())) return;
    pField.erase(pField.begin() + index);
}

void TAPETag::AppendField(const std::string& name, const std::string& value) {
    pField.push_back(RField{name, value});
}

void TAPETag::SwapFields(int index1, int index2) {
    const int n = static_cast<int>(pField.size());
    if (index1 < 0 || index1 >= n || index2 < 0 || index2 >= n) return;
    std::swap(pField[static_cast<size_t>(index1)], pField[static_cast<size_t>(index2)]);
}

std::string TAPETag::SeekField(const std::string& name) const {
    for (const RField& field : pField)
        if (AsciiUpperCase(field.Name) == AsciiUpperCase(name)) return field.Value;
    return std::string();
}

} // namespace qv
