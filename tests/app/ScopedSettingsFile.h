// A settings file of a test's own.
#pragma once

#include <string>

#include "app/TagSettings.h"

namespace qvtest {

// Points the program at `path` for its settings while it lives, then back at
// the file it used before: the one beside the test program is shared with
// the run of the same tests under the other code page. Declared before the
// program's forms, it outlives them, so whatever they write on closing goes
// to the test's own file.
class ScopedSettingsFile {
public:
    explicit ScopedSettingsFile(const std::wstring& path) : FPrevious(qv::SettingsFilePath()) { qv::SetSettingsFilePath(path); }
    ~ScopedSettingsFile() { qv::SetSettingsFilePath(FPrevious); }
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

private:
    std::wstring FPrevious;
};

} // namespace qvtest
