// Shared helpers for the test executables: paths, scoped temporary folders
// and copies of fixtures, file bytes, and the message-box recorder.
#pragma once

#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"

namespace qvtest {

std::wstring SourceDir();          // the project's source tree (a Windows path)
std::wstring DataDir();            // tests/data
std::wstring DataFile(const std::wstring& name);

// The ANSI code page this run asked for (QV_TEST_CODE_PAGE, which
// tests/CMakeLists.txt sets for every run), 0 when the run did not say (a
// test program started by hand).
unsigned RequestedCodePage();

// A fresh folder under the system temporary folder, removed with its
// contents at scope end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return FPath; }
    std::wstring File(const std::wstring& name) const { return FPath + L"\\" + name; }
    // Copies a fixture from tests/data into the folder (into a subfolder
    // such as "R.E.M." exactly as named); returns its path.
    std::wstring CopyFixture(const std::wstring& name, const std::wstring& as = std::wstring()) const;

private:
    std::wstring FPath;
};

// The "\\?\" form of a full drive path, put in front by text: the name
// reaches the disk exactly as written ("R.E.M." keeps its dot). A test makes
// and checks its own files with it, independent of the program's
// qv::ExtendedPath, which the test may be checking.
std::wstring LiteralPath(const std::wstring& fullPath);
// Creates a folder under exactly that name.
bool MakeFolder(const std::wstring& fullPath);

// Bytes as lower-case hexadecimal digits, two per byte.
std::string Hex(const std::string& bytes);

std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
// The names in a folder (no "." or ".."), sorted.
std::vector<std::wstring> FolderNames(const std::wstring& folder);

// Records every message box while it lives and answers with `answer`.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    std::vector<qv::MessageBoxRequest> Calls() const;
    size_t Count() const;
    void SetAnswer(int answer);

private:
    mutable std::mutex FLock;
    std::vector<qv::MessageBoxRequest> FCalls;
    int FAnswer;
    qv::MessageBoxHandler FPrevious;
};

// Runs a command line of the host (python3, metaflac, ...) through /bin/sh
// and returns its exit code (-1: could not start, -2: time-out); its standard
// output and error go to `output` when given.
int RunHostCommand(const std::string& commandLine, std::string* output = nullptr, unsigned timeoutMs = 120000);

// The full path of a host program, looked for on PATH and where Debian
// installs servers (/usr/sbin, /sbin: not on an ordinary user's PATH);
// empty when it is not installed.
std::string HostProgram(const std::string& name);

// The command line that runs a Python script of tests/support on the host,
// followed by a space for its arguments.
std::string SupportScript(const std::string& name);

// A host program running in the background while the object lives (a test
// server): started through /bin/sh, killed at scope end. When readyFile is
// given, the constructor waits until that file exists or the command ends.
class HostProcess {
public:
    HostProcess(const std::string& commandLine, const std::wstring& readyFile = std::wstring(),
                unsigned timeoutMs = 30000);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    bool Ready() const { return FReady; }
    // The number its ready file holds: the port of a server that binds its
    // own and says which (0 when there is none).
    int Port() const { return FPort; }
    std::string Log() const;  // its standard output and error so far

private:
    TempDir FDir;
    std::wstring FLog;
    int FPid = 0;
    bool FReady = false;
    int FPort = 0;
};

// A server of the host that a script of tests/support starts as
// "SCRIPT KIND DIR READY [ARGUMENTS]": it keeps its files in DIR and writes
// READY once it listens on a port of its own (ports.py). Up while the object
// lives; one whose program is not installed is not ready, at once, and its
// log names it.
class SupportServer {
public:
    SupportServer(const std::string& script, const std::string& kind, const std::string& arguments = std::string());
    bool Ready() const { return FProcess.Ready(); }
    std::string Log() const { return FProcess.Log(); }
    unsigned short Port() const { return static_cast<unsigned short>(FProcess.Port()); }
    // A file of its DIR.
    std::wstring File(const std::wstring& name) const { return FDir.File(L"srv\\" + name); }

private:
    TempDir FDir;
    HostProcess FProcess;
};

// Names a Linux disk holds and Windows cannot spell (tests/support/byte_names.py),
// made and read on the host. A name is its raw bytes relative to a folder,
// '/' between folders: "\xB0\xA1.mp3" (CP949), "AC\\DC - Thunder.mp3".
bool PlaceUnderByteName(const std::wstring& file, const std::wstring& folder, const std::string& name);
bool MakeFolderUnderByteName(const std::wstring& folder, const std::string& name);
// An entry of a tree made on the host: a folder, a file holding Content, or
// a symbolic link whose target is Content (raw, as the link holds it).
struct ByteNameEntry {
    enum Kind { Folder, File, Link } What;
    std::string Name;  // raw bytes relative to the tree's folder, '/' between folders
    std::string Content;
};
// Makes the entries in order, by one host command.
bool MakeTreeUnderByteNames(const std::wstring& folder, const std::vector<ByteNameEntry>& entries);
// Every file below folder whose name ends in suffix, links not followed: its
// raw path relative to folder ('/' between folders) and its bytes.
std::map<std::string, std::string> HostFilesEndingIn(const std::wstring& folder, const std::string& suffix);
// Moves file to "song.mp3" at the bottom of a chain of `levels` folders of
// 200 characters below folder: deeper than the host lets a path be. Each
// folder is named `name` (raw bytes) when one is given.
bool PlaceBelowTooDeepAPath(const std::wstring& file, const std::wstring& folder, int levels,
                            const std::string& name = "");
// A file or folder given a mode on the host ("000", "555") while the object
// lives; the mode it had comes back at scope end, before its temporary
// folder is removed.
class HostMode {
public:
    HostMode(const std::wstring& path, const std::string& mode);
    ~HostMode();
    HostMode(const HostMode&) = delete;
    HostMode& operator=(const HostMode&) = delete;

private:
    std::string FPath, FOld;
};

// A folder made append-only on the host (chattr +a: it takes new files and
// lets none be removed or renamed) while the object lives. Only root can
// (CAP_LINUX_IMMUTABLE, which the test command keeps): Made() tells.
class HostAppendOnly {
public:
    explicit HostAppendOnly(const std::wstring& folder);
    ~HostAppendOnly();
    HostAppendOnly(const HostAppendOnly&) = delete;
    HostAppendOnly& operator=(const HostAppendOnly&) = delete;
    bool Made() const { return FMade; }

private:
    std::string FPath;
    bool FMade = false;
};
// True when the test runs as root on the host (with or without the
// capabilities that pass file modes).
bool RunsAsRoot();

// True when file permissions refuse this run as they refuse an ordinary
// user: the test command drops the capabilities that let root pass them. A
// test of what the program says about a refusal needs real refusals.
bool PermissionsApply();
// The test command runs every test as permissions refuse an ordinary user
// (QV_TEST_PERMISSIONS=1): there a run where they refuse nothing is a fault.
bool PermissionsPromised();

} // namespace qvtest

// Starts a test of what the program says about a refusal: skipped where
// file permissions refuse nothing (a test program started by hand as root),
// failed where the test command promised they would.
#define QV_NEEDS_PERMISSIONS()                                                                               \
    if (!qvtest::PermissionsApply()) {                                                                       \
        if (qvtest::PermissionsPromised()) FAIL() << "file permissions refuse nothing, though the test command " \
                                                     "dropped what passes them";                              \
        GTEST_SKIP() << "file permissions refuse nothing here (root with every capability)";               \
    }

// Goes on with an append-only folder (a HostAppendOnly): skipped for an
// ordinary user, who cannot make one; failed where root could not.
#define QV_NEEDS_APPEND_ONLY(appendOnly)                                                \
    if (!(appendOnly).Made()) {                                                         \
        if (qvtest::RunsAsRoot()) FAIL() << "root could not make an append-only folder"; \
        GTEST_SKIP() << "an append-only folder needs root (chattr +a)";                 \
    }

namespace qvtest {

// Empties a folder through the host at scope end: Wine cannot name every
// entry such names leave there.
struct EmptiedByHostAtEnd {
    std::wstring Folder;
    ~EmptiedByHostAtEnd();
};
// Every file below folder, sorted, as "relative/path<TAB>sha256"; bytes of a
// name that are not UTF-8 are spelt "\xb0".
std::vector<std::string> HostFileList(const std::wstring& folder);

// Two names of 255 bytes in UTF-8, the most a Linux disk takes for one name
// (as a tagger that cuts long titles to the limit makes them), ending in the
// given ASCII extension: letters alone, and as many Hangul syllables (3
// bytes each) as fit, topped up with letters ("노노…노ab.mp3").
std::vector<std::wstring> NamesAtTheLimit(const std::wstring& extension);

// Converts a Windows path (Z:\...) to the host's Unix path for RunHostCommand.
std::string HostPath(const std::wstring& windowsPath);
// The same as one quoted word of a host command line.
std::string HostQuoted(const std::wstring& windowsPath);
// Runs a host command that must succeed (else the test fails, naming it and
// what it printed) and gives what it printed.
std::string HostOutput(const std::string& command);

// The ID3v2 frames of a file as mutagen (an independent reader) sees them,
// one JSON line per frame after a version line (tests/support/id3_dump.py);
// empty when mutagen finds no tag.
std::vector<std::string> MutagenID3Dump(const std::wstring& path);
// The same for a file named by its host path (a name Windows forbids, which
// HostPath cannot convert).
std::vector<std::string> MutagenID3DumpOfHostFile(const std::string& hostPath);

// Pumps this thread's messages for up to `ms` milliseconds, or until `done`.
template <typename Pred>
bool PumpUntil(Pred done, unsigned ms);
void PumpMessages(unsigned ms);

// A message-only window of this thread with its own class (registered once
// per name) whose GWLP_USERDATA is `data`; for a test's small window
// procedures.
HWND CreateMessageWindow(const wchar_t* className, WNDPROC proc, void* data);

// Another program's handle open for reading and writing on a file (sharing
// both), as a tagger, a copy or a player holds one: closed ReleaseMs after it
// was opened, from a thread of its own, or (INFINITE) when this goes.
class FileHeldOpen {
public:
    FileHeldOpen(const std::wstring& file, DWORD releaseMs);
    ~FileHeldOpen();
    FileHeldOpen(const FileHeldOpen&) = delete;
    FileHeldOpen& operator=(const FileHeldOpen&) = delete;
    bool Holding() const { return FHandle != INVALID_HANDLE_VALUE; }

private:
    HANDLE FHandle;
    std::thread FRelease;
};

// The two holds a reader that tries once more must tell apart: released a
// little later (the second try reads the file) and held through both tries.
struct FileHoldCase {
    const char* Name;
    DWORD ReleaseMs;  // for FileHeldOpen
    bool Read;        // whether the file is read
};
inline constexpr FileHoldCase FileHoldCases[] = {{"released a little later", 40, true},
                                                 {"never released", INFINITE, false}};

} // namespace qvtest

#include <windows.h>

template <typename Pred>
bool qvtest::PumpUntil(Pred done, unsigned ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!done()) {
        if (::GetTickCount64() >= end) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (done()) break;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}
