/*
 * Drives the lyrics service script through the host shell. Every command line begins with the
 * prefix built once in the constructor: the Python call, the quoted script path and the store
 * option. Commands run one at a time and return exit codes. Start launches the serve command as a
 * HostProcess, which is handed a ready file named after the store and is asked for the port.
 */
#include "tests/support/LyricsServiceProcess.h"

namespace qvtest {

LyricsServiceProcess::LyricsServiceProcess(const std::wstring& storeFile)
    : FStore(storeFile),
      FScript("/usr/bin/python3 " + HostQuoted(SourceDir() + L"\\tools\\lyrics_service\\lyrics_service.py") + " --db " +
              HostQuoted(storeFile) + " ") {}

int LyricsServiceProcess::Command(const std::string& arguments, std::string* output) const {
    return RunHostCommand(FScript + arguments, output);
}

int LyricsServiceProcess::ImportLrc(const std::wstring& lrcFile, const std::string& checksum,
                                   std::string* output) const {
    // The checksum is appended only when one is given, and it is not quoted.
    return Command("import-lrc " + HostQuoted(lrcFile) + (checksum.empty() ? "" : " --checksum " + checksum), output);
}

int LyricsServiceProcess::ImportLrcs(const std::vector<std::pair<std::wstring, std::string>>& lrcFilesAndChecksums,
                                    std::string* output) const {
    // Starting from true lets every file be appended as " && ..." in the same way. The chain stops
    // at the first failing import, and an empty list exits with 0.
    std::string commands = "true";
    for (const auto& [file, checksum] : lrcFilesAndChecksums)
        commands += " && " + FScript + "import-lrc " + HostQuoted(file) + " --checksum " + checksum;
    return RunHostCommand(commands, output);
}

bool LyricsServiceProcess::Start(const std::string& serveOptions) {
    const std::wstring ready = FStore + L".port";
    // The ready file is the store path plus ".port" and is passed to HostProcess as well; Port is
    // read only after Ready succeeds.
    FServer = std::make_unique<HostProcess>(FScript + "serve --host 127.0.0.1 --port 0 --quiet --ready-file " +
                                                HostQuoted(ready) + " " + serveOptions,
                                            ready);
    if (!FServer->Ready()) return false;
    const int port = FServer->Port();
    // A port of zero or less counts as not up and leaves FHost empty.
    if (port <= 0) return false;
    FHost = L"127.0.0.1:" + std::to_wstring(port);
    return true;
}

} // namespace qvtest
