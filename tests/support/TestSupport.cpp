/*
 * Implements the test helpers: paths into the source tree, temporary folders, file reads and
 * writes through extended paths, a message-box recorder, and the bridge to the Unix host under
 * Wine. Host commands go through SpawnHostShell, which starts /bin/sh by its Z: path. No process
 * handle comes back, so RunHostCommand and HostProcess learn of progress from files in a TempDir
 * that the shell writes and renames into place, polling for them against deadlines. HostPath turns
 * Windows paths into host paths, ShellQuote keeps each one a single shell word, and the byte-name
 * helpers pass raw names to byte_names.py as hex.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <sstream>

#include "base/ExtendedPath.h"
#include "base/Handles.h"
#include "base/TextConv.h"

namespace qvtest {

// QV_SOURCE_DIR comes from the build as a wide string literal.
std::wstring SourceDir() { return QV_SOURCE_DIR; }
std::wstring DataDir() { return SourceDir() + L"\\tests\\data"; }
std::wstring DataFile(const std::wstring& name) { return DataDir() + L"\\" + name; }

unsigned RequestedCodePage() {
    wchar_t value[16] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"QV_TEST_CODE_PAGE", value, 16);
    // A result of 16 or more is the buffer size the value would need, so a value that long counts
    // as unset; a value that is not a number also gives 0 through wcstoul.
    if (n == 0 || n >= 16) return 0;
    return static_cast<unsigned>(std::wcstoul(value, nullptr, 10));
}

namespace {
// Every call through the "\\?\" form, so folders named "R.E.M." go too.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    qv::UniqueFindHandle find(::FindFirstFileW(qv::ExtendedPath(path + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Folders are emptied depth first before their own removal below.
                RemoveTree(child);
            } else {
                ::SetFileAttributesW(qv::ExtendedPath(child).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(qv::ExtendedPath(child).c_str());
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    // The search handle is closed before the folder it searched is removed.
    find.reset();
    ::RemoveDirectoryW(qv::ExtendedPath(path).c_str());
}
} // namespace

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH, base);
    for (;;) {
        // The process id and a per-process counter keep names apart between parallel test
        // processes; a name already taken fails CreateDirectoryW and the next number is tried.
        FPath = std::wstring(base) + L"qvtest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++);
        if (::CreateDirectoryW(FPath.c_str(), nullptr)) break;
    }
}

TempDir::~TempDir() { RemoveTree(FPath); }

std::wstring TempDir::CopyFixture(const std::wstring& name, const std::wstring& as) const {
    // An empty `as` keeps the fixture's own name.
    const std::wstring target = File(as.empty() ? name : as);
    ::CopyFileW(LiteralPath(DataFile(name)).c_str(), LiteralPath(target).c_str(), FALSE);
    ::SetFileAttributesW(LiteralPath(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    return target;
}

std::wstring LiteralPath(const std::wstring& fullPath) {
    // Only a path such as "C:\x" gets the "\\?\" prefix; relative and UNC paths come back
    // unchanged.
    const bool drivePath = fullPath.size() >= 3 && fullPath[1] == L':' && fullPath[2] == L'\\';
    return drivePath ? L"\\\\?\\" + fullPath : fullPath;
}

bool MakeFolder(const std::wstring& fullPath) { return ::CreateDirectoryW(LiteralPath(fullPath).c_str(), nullptr) != FALSE; }

std::string ReadFileBytes(const std::wstring& path) {
    // Sharing write lets a file still held open for writing elsewhere be read; a file that cannot
    // be opened reads as empty, the same as an empty file.
    qv::UniqueFileHandle file(::CreateFileW(qv::ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string data;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
    return data;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    qv::UniqueFileHandle file(
        ::CreateFileW(qv::ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD put = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size();
}

bool FileExists(const std::wstring& path) {
    return ::GetFileAttributesW(qv::ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    qv::UniqueFindHandle find(::FindFirstFileW(qv::ExtendedPath(folder + L"\\*").c_str(), &found));
    if (!find) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find.get(), &found));
    // Sorted so tests can compare lists without depending on the order FindNextFileW returns.
    std::sort(names.begin(), names.end());
    return names;
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : FAnswer(answer) {
    // The previous handler is kept and put back by the destructor.
    FPrevious = qv::SetMessageBoxHandler([this](const qv::MessageBoxRequest& request) {
        // Every access to FCalls and FAnswer goes under FLock, so the handler and the test thread
        // reading Calls, Count or SetAnswer never touch them at the same time.
        std::lock_guard<std::mutex> guard(FLock);
        FCalls.push_back(request);
        return FAnswer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { qv::SetMessageBoxHandler(FPrevious); }

std::vector<qv::MessageBoxRequest> MessageBoxRecorder::Calls() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls;
}

size_t MessageBoxRecorder::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FCalls.size();
}

void MessageBoxRecorder::SetAnswer(int answer) {
    std::lock_guard<std::mutex> guard(FLock);
    FAnswer = answer;
}

std::string HostPath(const std::wstring& windowsPath) {
    std::wstring p = windowsPath;
    // The Z: drive is stripped and the backslashes are flipped below: "Z:\tmp\a" becomes "/tmp/a".
    if (p.size() >= 2 && (p[0] == L'Z' || p[0] == L'z') && p[1] == L':') p = p.substr(2);
    else {
        // Other drives: let Wine tell where they live. A full path goes in
        // its literal form: GetFullPathNameW would drop the dot of "R.E.M.".
        wchar_t buffer[MAX_PATH];
        std::wstring full = LiteralPath(windowsPath);
        // Equal means LiteralPath added nothing, so the path is not of the "C:\" form and is made
        // full first.
        if (full == windowsPath) {
            ::GetFullPathNameW(windowsPath.c_str(), MAX_PATH, buffer, nullptr);
            full = buffer;
        }
        using WineGetUnixFileName = char*(CDECL*)(LPCWSTR);
        auto fn = reinterpret_cast<WineGetUnixFileName>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
        // Without that export, or with no answer from it, the code goes on to the path below with
        // its slashes flipped and its drive letter kept.
        if (fn) {
            char* unixName = fn(full.c_str());
            if (unixName) {
                std::string result = unixName;
                ::HeapFree(::GetProcessHeap(), 0, unixName);
                return result;
            }
        }
    }
    for (auto& c : p)
        if (c == L'\\') c = L'/';
    return qv::WideToUtf8(p);
}

namespace {
// Quotes one argument by the Windows command-line rules, which Wine undoes
// when it builds the Unix program's argv.
std::wstring QuoteArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
        // "a\\\"b".
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Wine runs a Unix executable named by its path, but hands back no process
// handle: completion and the exit code come back through files. What Wine
// leaves in the process information is not ours (its thread field can hold
// a stale value that names a handle of this process), so nothing is closed.
bool SpawnHostShell(const std::string& line) {
    std::wstring cmd = L"Z:\\bin\\sh -c " + QuoteArgument(qv::Utf8ToWide(line));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    return ::CreateProcessW(L"Z:\\bin\\sh", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) !=
           FALSE;
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote closes the quoting, adds an escaped quote and reopens: it's becomes
        // 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}
} // namespace

std::string HostQuoted(const std::wstring& windowsPath) { return ShellQuote(HostPath(windowsPath)); }

std::string HostOutput(const std::string& command) {
    std::string out;
    EXPECT_EQ(0, RunHostCommand(command, &out)) << command << "\n" << out;
    return out;
}

int RunHostCommand(const std::string& commandLine, std::string* output, unsigned timeoutMs) {
    TempDir dir;
    const std::string out = HostPath(dir.File(L"out.txt"));
    const std::string code = HostPath(dir.File(L"code"));
    // The exit code goes to code.tmp and is then renamed to code, so once the code file exists it
    // is already complete.
    const std::string line = "(" + commandLine + ") > " + ShellQuote(out) + " 2>&1 </dev/null; echo $? > " +
                             ShellQuote(code + ".tmp") + "; mv " + ShellQuote(code + ".tmp") + " " +
                             ShellQuote(code);
    // -1 means the shell could not start; -2 below means the code did not come before the
    // time-out.
    if (!SpawnHostShell(line)) return -1;
    const std::wstring codeFile = dir.File(L"code");
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!FileExists(codeFile)) {
        if (::GetTickCount64() > end) return -2;
        ::Sleep(5);
    }
    if (output) *output = ReadFileBytes(dir.File(L"out.txt"));
    return std::atoi(ReadFileBytes(codeFile).c_str());
}

HostMode::HostMode(const std::wstring& path, const std::string& mode) : FPath(HostPath(path)) {
    // stat gives the old octal mode, such as "644\n"; the newline is dropped so it can go back
    // into chmod.
    RunHostCommand("stat -c %a " + ShellQuote(FPath), &FOld);
    while (!FOld.empty() && FOld.back() == '\n') FOld.pop_back();
    RunHostCommand("chmod " + mode + " " + ShellQuote(FPath));
}

HostMode::~HostMode() {
    // The mode is restored only when the old one could be read.
    if (!FOld.empty()) RunHostCommand("chmod " + FOld + " " + ShellQuote(FPath));
}

HostAppendOnly::HostAppendOnly(const std::wstring& folder)
    : FPath(HostPath(folder)), FMade(RunHostCommand("chattr +a " + ShellQuote(FPath)) == 0) {}

HostAppendOnly::~HostAppendOnly() {
    if (FMade) RunHostCommand("chattr -a " + ShellQuote(FPath));
}

bool RunsAsRoot() {
    // Computed once per process and cached.
    static const bool root = RunHostCommand("test \"$(id -u)\" = 0") == 0;
    return root;
}

bool PermissionsApply() {
    static const bool apply = [] {
        TempDir dir;
        const std::wstring file = dir.File(L"locked");
        if (!WriteFileBytes(file, "x")) return false;
        // Locals end in reverse order: the mode is restored before the TempDir removes the file.
        const HostMode locked(file, "000");
        const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // A file with mode 000 that cannot be opened for reading shows that permissions are
        // enforced; one that opens shows they are not.
        if (handle == INVALID_HANDLE_VALUE) return true;
        ::CloseHandle(handle);
        return false;
    }();
    return apply;
}

bool PermissionsPromised() {
    wchar_t value[8] = {};
    // Only the exact value "1" counts.
    return ::GetEnvironmentVariableW(L"QV_TEST_PERMISSIONS", value, 8) > 0 && std::wstring(value) == L"1";
}

std::string HostProgram(const std::string& name) {
    std::string out;
    // The sbin folders are added to PATH so that command -v finds programs kept there; a program
    // not found gives an empty string.
    if (RunHostCommand("PATH=\"$PATH:/usr/sbin:/sbin\" command -v " + ShellQuote(name), &out) != 0) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string SupportScript(const std::string& name) {
    // The trailing space lets callers append their arguments directly.
    return "/usr/bin/python3 " + ShellQuote(HostPath(SourceDir() + L"\\tests\\support\\" + qv::Utf8ToWide(name))) + " ";
}

SupportServer::SupportServer(const std::string& script, const std::string& kind, const std::string& arguments)
    : FProcess(SupportScript(script) + kind + " " + HostQuoted(FDir.File(L"srv")) + " " +
                   HostQuoted(FDir.File(L"ready")) + (arguments.empty() ? "" : " " + arguments),
               FDir.File(L"ready")) {}

HostProcess::HostProcess(const std::string& commandLine, const std::wstring& readyFile, unsigned timeoutMs) {
    const std::string pid = HostPath(FDir.File(L"pid"));
    FLog = FDir.File(L"log.txt");
    // Its own session and process group, so that the kill reaches every
    // process it started; the group's leader reports its pid.
    // A server that cannot start (missing, or refused) ends the shell: the
    // mark it leaves ends the wait for readiness at once.
    const std::wstring ended = FDir.File(L"ended");
    // The pid is written to a .tmp file and renamed so it is never read half-written. A newline,
    // not ';', comes before the final echo, so a command line ending in '&' still parses; that
    // echo leaves the ended mark once the command returns.
    const std::string inner = "echo $$ > " + ShellQuote(pid + ".tmp") + "; mv " + ShellQuote(pid + ".tmp") + " " +
                              ShellQuote(pid) + "; " + commandLine + "\necho $? > " + ShellQuote(HostPath(ended));
    // setsid makes the shell the leader of a new group whose id equals the pid it writes; the
    // trailing '&' lets the spawning shell return at once.
    const std::string line = "setsid /bin/sh -c " + ShellQuote(inner) + " > " + ShellQuote(HostPath(FLog)) +
                             " 2>&1 </dev/null &";
    if (!SpawnHostShell(line)) return;
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!FileExists(FDir.File(L"pid")) && ::GetTickCount64() < end) ::Sleep(5);
    FPid = std::atoi(ReadFileBytes(FDir.File(L"pid")).c_str());
    // No pid file before the deadline gives 0 here, and the object stays not ready.
    if (FPid <= 0) return;
    if (!readyFile.empty()) {
        while (!FileExists(readyFile) && !FileExists(ended) && ::GetTickCount64() < end) ::Sleep(10);
        FReady = FileExists(readyFile);
        if (FReady) FPort = std::atoi(ReadFileBytes(readyFile).c_str());
    } else {
        // Without a ready file, the process counts as ready as soon as its pid is known.
        FReady = true;
    }
}

HostProcess::~HostProcess() {
    // The minus before the pid sends the kill to the whole process group; "; true" makes the
    // command succeed even when the group is already gone.
    if (FPid > 0) RunHostCommand("kill -- -" + std::to_string(FPid) + " 2>/dev/null; true", nullptr, 10000);
}

std::string HostProcess::Log() const { return ReadFileBytes(FLog); }

void PumpMessages(unsigned ms) {
    // A predicate that is never true pumps for the full time.
    PumpUntil([] { return false; }, ms);
}

FileHeldOpen::FileHeldOpen(const std::wstring& file, DWORD releaseMs)
    : FHandle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {
    // With INFINITE the handle stays open until the destructor; otherwise a thread closes it after
    // releaseMs.
    if (!Holding() || releaseMs == INFINITE) return;
    FRelease = std::thread([handle = FHandle, releaseMs] {
        ::Sleep(releaseMs);
        ::CloseHandle(handle);
    });
}

FileHeldOpen::~FileHeldOpen() {
    // A joinable thread closes the handle itself, so the destructor only waits for it; otherwise
    // it closes the handle directly.
    if (FRelease.joinable())
        FRelease.join();
    else if (Holding())
        ::CloseHandle(FHandle);
}

HWND CreateMessageWindow(const wchar_t* className, WNDPROC proc, void* data) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, className, L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // The data is stored only after creation, so the messages sent while the window is being
    // created still see zero as their data.
    if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    return window;
}

std::vector<std::wstring> NamesAtTheLimit(const std::wstring& extension) {
    // fill plus the extension comes to 255 characters. For ".mp3", fill is 251; the second name is
    // 83 copies of '노' (3 bytes each in UTF-8), then "ab" (251 % 3 = 2), then ".mp3": 89
    // characters but 255 UTF-8 bytes.
    const size_t fill = 255 - extension.size();
    return {std::wstring(fill, L'a') + extension,
            std::wstring(fill / 3, L'노') + std::wstring(L"ab").substr(0, fill % 3) + extension};
}

std::vector<std::string> MutagenID3Dump(const std::wstring& path) { return MutagenID3DumpOfHostFile(HostPath(path)); }

std::vector<std::string> MutagenID3DumpOfHostFile(const std::string& hostPath) {
    const std::string script = HostPath(SourceDir() + L"\\tests\\support\\id3_dump.py");
    std::string out;
    std::vector<std::string> lines;
    // A non-zero exit gives an empty list.
    if (RunHostCommand("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(hostPath), &out) != 0) return lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        // High nibble first: byte 0xAB gives "ab".
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

namespace {

int RunByteNames(const std::string& arguments, std::string* output = nullptr) {
    const std::string script = HostPath(SourceDir() + L"\\tests\\support\\byte_names.py");
    // Names go to the script as hex so any bytes pass through the command line.
    return RunHostCommand("python3 " + ShellQuote(script) + " " + arguments, output);
}

} // namespace

bool PlaceUnderByteName(const std::wstring& file, const std::wstring& folder, const std::string& name) {
    return RunByteNames("place " + ShellQuote(HostPath(file)) + " " + ShellQuote(HostPath(folder)) + " " + Hex(name)) ==
           0;
}

bool MakeFolderUnderByteName(const std::wstring& folder, const std::string& name) {
    return RunByteNames("mkdir " + ShellQuote(HostPath(folder)) + " " + Hex(name)) == 0;
}

bool PlaceBelowTooDeepAPath(const std::wstring& file, const std::wstring& folder, int levels,
                            const std::string& name) {
    return RunByteNames("deep " + ShellQuote(HostPath(folder)) + " " + std::to_string(levels) + " " +
                        ShellQuote(HostPath(file)) + (name.empty() ? "" : " " + Hex(name))) == 0;
}

bool MakeTreeUnderByteNames(const std::wstring& folder, const std::vector<ByteNameEntry>& entries) {
    static const char* const kinds[] = {"folder", "file", "link"};
    std::string spec;
    for (const ByteNameEntry& entry : entries)
        spec += std::string(kinds[entry.What]) + " " + Hex(entry.Name) + " " + Hex(entry.Content) + "\n";
    const TempDir specDir;
    const std::wstring specFile = specDir.File(L"tree.txt");
    return WriteFileBytes(specFile, spec) &&
           RunByteNames("tree " + ShellQuote(HostPath(folder)) + " " + ShellQuote(HostPath(specFile))) == 0;
}

std::map<std::string, std::string> HostFilesEndingIn(const std::wstring& folder, const std::string& suffix) {
    const auto bytesOf = [](const std::string& hex) {
        std::string bytes;
        // Two hex digits per byte, so "61\t78" maps "a" to "x"; a trailing odd digit is dropped.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    };
    std::string out;
    std::map<std::string, std::string> files;
    if (RunByteNames("files " + ShellQuote(HostPath(folder)) + " " + ShellQuote(suffix), &out) != 0) return files;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        // Lines without a tab are skipped.
        if (tab != std::string::npos) files[bytesOf(line.substr(0, tab))] = bytesOf(line.substr(tab + 1));
    }
    return files;
}

// The glob stays outside the quotes so the shell expands it; only the contents go and the folder
// itself stays.
EmptiedByHostAtEnd::~EmptiedByHostAtEnd() { RunHostCommand("rm -rf -- " + ShellQuote(HostPath(Folder)) + "/*"); }

std::vector<std::string> HostFileList(const std::wstring& folder) {
    std::string out;
    std::vector<std::string> lines;
    if (RunByteNames("list " + ShellQuote(HostPath(folder)), &out) != 0) return lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Sorted so the result does not depend on the order the script lists entries.
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace qvtest
