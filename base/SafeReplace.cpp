#include "base/SafeReplace.h"

#include <memory>

#include "base/Exceptions.h"
#include "base/ExtendedPath.h"
#include "base/ProgramFolder.h"

namespace qv {

namespace {

// Enough tries for any number of leftovers a user keeps beside one file.
constexpr unsigned MaxTempAttempts = 1000;

// The most a Linux file system takes for one name, in bytes: Wine hands it
// names in UTF-8. Each UTF-16 unit takes at least one byte there, so a name
// within this bound is within Windows' 255 units too.
constexpr size_t MaxNameBytes = 255;

struct TCharacter {
    size_t Units;  // UTF-16 units
    size_t Bytes;  // UTF-8 bytes
};

// The character at text[at]: a surrogate pair is one of four bytes, never
// cut; a lone surrogate counts as the U+FFFD it would become.
TCharacter CharacterAt(const std::wstring& text, size_t at) {
    const wchar_t c = text[at];
    if (c < 0x80) return {1, 1};
    if (c < 0x800) return {1, 2};
    if (IS_HIGH_SURROGATE(c) && at + 1 < text.size() && IS_LOW_SURROGATE(text[at + 1])) return {2, 4};
    return {1, 3};
}

TBeforeReplaceHook BeforeReplace;
TNewFileStreamHook NewFileStream;

// Creates a file that did not exist under the first free name beside target;
// an empty handle when every name is taken or the folder refuses the file.
UniqueFileHandle CreateNewFileBeside(const std::wstring& target, std::wstring& created) {
    for (unsigned attempt = 0; attempt < MaxTempAttempts; ++attempt) {
        const std::wstring name = TempNameBeside(target, attempt);
        // A name cut to fit can come out as the target's own (one of 255
        // bytes ending in "~1"): never the file to build beside it.
        if (name == target) continue;
        UniqueFileHandle handle(::CreateFileW(ExtendedPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle) {
            created = name;
            return handle;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return UniqueFileHandle();
}

// Moves source over target in one step (never delete-then-rename, so a failed
// move leaves target as it was), keeping target's attributes. Only a file is
// replaced: where the system answers no attributes (nothing there, or a FIFO,
// a socket or a device on a Linux disk) or names a folder, the move only
// creates target and fails with ERROR_ALREADY_EXISTS when anything stands
// under the name.
bool MoveFileOver(const std::wstring& sourcePath, const std::wstring& targetPath) {
    const std::wstring source = ExtendedPath(sourcePath), target = ExtendedPath(targetPath);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool isFile = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (isFile && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool moved = ::MoveFileExW(source.c_str(), target.c_str(),
                                     (isFile ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH) != FALSE;
    const DWORD error = ::GetLastError();
    if (isFile && attributes != FILE_ATTRIBUTE_NORMAL) ::SetFileAttributesW(target.c_str(), attributes);
    ::SetLastError(error);
    return moved;
}

} // namespace

std::wstring TempNameBeside(const std::wstring& target, unsigned attempt) {
    const std::wstring mark = attempt == 0 ? L"~" : L"~" + std::to_wstring(attempt);
    const size_t room = MaxNameBytes - mark.size();  // the mark is ASCII
    size_t keep = ExtractFilePath(target).size(), bytes = 0;  // where its last name begins
    while (keep < target.size()) {
        const TCharacter next = CharacterAt(target, keep);
        if (bytes + next.Bytes > room) break;
        bytes += next.Bytes;
        keep += next.Units;
    }
    return target.substr(0, keep) + mark;
}

bool ReplaceFileSafely(const std::wstring& target, const std::function<bool(TStream& out)>& writer) {
    std::wstring temp;
    UniqueFileHandle handle = CreateNewFileBeside(target, temp);
    if (!handle) return false;
    bool written = false;
    DWORD error = ERROR_SUCCESS;
    try {
        TFileStream out(temp, std::move(handle));
        const std::unique_ptr<TStream> through = NewFileStream ? NewFileStream(out) : nullptr;
        written = writer(through ? *through : out) && out.Flush();
    } catch (const std::exception& caught) {
        KeepSystemError(caught);
    } catch (...) {
    }
    if (!written) error = ::GetLastError();
    if (written && BeforeReplace) {
        try {
            BeforeReplace(temp, target);
        } catch (...) {
            written = false;
        }
    }
    if (written) {
        if (MoveFileOver(temp, target)) return true;
        error = ::GetLastError();
    }
    ::DeleteFileW(ExtendedPath(temp).c_str());
    ::SetLastError(error);
    return false;
}

void SetBeforeReplaceHook(TBeforeReplaceHook hook) { BeforeReplace = std::move(hook); }

void SetNewFileStreamHook(TNewFileStreamHook hook) { NewFileStream = std::move(hook); }

bool ReplaceFileWithBytes(const std::wstring& target, const std::string& bytes) {
    return ReplaceFileSafely(target, [&](TStream& out) {
        out.WriteBytes(bytes);
        return true;
    });
}

} // namespace qv
