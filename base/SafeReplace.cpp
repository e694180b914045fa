#include "base/SafeReplace.h"

#include "base/Exceptions.h"

namespace qv {

std::wstring TempNameBeside(const std::wstring& target) { return target + L"~"; }

bool MoveFileOver(const std::wstring& source, const std::wstring& target) {
    // Keep the original's attributes (a read-only file stays read-only).
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool moved = ::MoveFileExW(source.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (attributes != INVALID_FILE_ATTRIBUTES && attributes != FILE_ATTRIBUTE_NORMAL)
        ::SetFileAttributesW(target.c_str(), attributes);
    return moved;
}

bool ReplaceFileSafely(const std::wstring& target, const std::function<bool(TStream& out)>& writer,
                       const std::wstring& tempName) {
    const std::wstring temp = tempName.empty() ? TempNameBeside(target) : tempName;
    bool written = false;
    try {
        TFileStream out(temp, fmCreate | fmShareExclusive);
        written = writer(out) && out.Flush();
    } catch (const std::exception&) {
        written = false;
    }
    if (written && MoveFileOver(temp, target)) return true;
    ::DeleteFileW(temp.c_str());
    return false;
}

} // namespace qv
