// APE tags (APEv1 and APEv2 items with an "APETAGEX" footer) at the end of a
// file, in front of an ID3v1 block when one is there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct RField {
    std::string Name;
    std::string Value;
};
using AField = std::vector<RField>;

class TAPETag {
public:
    TAPETag() { ResetData(); }

    void ResetData();
    // True when the 32 bytes where a footer would stand could be read,
    // whether or not they are an APE footer.
    bool ReadFromFile(const std::wstring& fileName);
    // Removes the tag, keeping an ID3v1 block behind it.
    bool RemoveTagFromFile(const std::wstring& fileName);
    // Replaces the file's APE tag by one built from Fields (APEv2 with a
    // header), in front of the file's ID3v1 block.
    bool WriteTagInFile(const std::wstring& fileName);

    void InsertField(int index, const std::string& name, const std::string& value);
    void RemoveField(int index);
    void AppendField(const std::string& name, const std::string& value);
    void SwapFields(int index1, int index2);
    std::string SeekField(const std::string& name) const;

    bool Exists() const { return pExists; }
    int Version() const { return pVersion; }
    const AField& Fields() const { return pField; }
    int64_t Size() const { return pSize; }

private:
    AField pField;
    bool pExists;
    int pVersion;
    int64_t pSize;  // the footer's tag size: items and footer, no header
};

} // namespace qv
