// The local lyrics service (tools/lyrics_service) as a second process for a
// test: its own store, a free port of 127.0.0.1, stopped at scope end.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace qvtest {

class LyricsServiceProcess {
public:
    // The store file is created when missing. Commands may be run on the
    // store before Start (load-demo, import-lrc ...).
    explicit LyricsServiceProcess(const std::wstring& storeFile);
    // Runs one command of the service on the store; returns its exit code.
    int Command(const std::string& arguments, std::string* output = nullptr) const;
    // Imports an .lrc file into the store, under an audio checksum when one
    // is given; returns the command's exit code.
    int ImportLrc(const std::wstring& lrcFile, const std::string& checksum = std::string(),
                  std::string* output = nullptr) const;
    // Imports several .lrc files, each under its audio checksum, by one host
    // command; returns its exit code.
    int ImportLrcs(const std::vector<std::pair<std::wstring, std::string>>& lrcFilesAndChecksums,
                   std::string* output = nullptr) const;
    // Starts serving, with further options of the serve command (--delay
    // ...); false when it did not come up.
    bool Start(const std::string& serveOptions = std::string());
    // "127.0.0.1:port" once started.
    std::wstring Host() const { return FHost; }
    std::string Log() const { return FServer ? FServer->Log() : std::string(); }

private:
    std::wstring FStore;
    std::string FScript;
    std::wstring FHost;
    std::unique_ptr<HostProcess> FServer;
};

} // namespace qvtest
