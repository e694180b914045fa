// What a crash or a power cut during one save of a file's tail (ID3v1,
// Lyrics3, APE) can leave on the disk. While a TailSaveJournal lives, the
// save's file calls are traced: writes and size changes made in the file
// itself, writes into the new file built beside it, and the move of that file
// over the original (after its flush). From the trace come every content of
// the saved file a cut can leave, under the rules a disk keeps:
// - a cut may fall between any two calls;
// - a write may reach the disk in part: any first whole 512-byte sectors of
//   it (sectors counted from the file's start), and when it reaches past the
//   file's end the new size may land without the bytes (zeros then);
// - writes and size changes since the file's last flush reach the disk in
//   any combination, each of them whole, in part or not at all;
// - a move is one step, done or not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct TFileCall {
    enum TKind { Write, SetSize, Flush, Move };
    TKind Kind;
    bool NewFile;        // on the file built beside (the move: of it over the original)
    int64_t Offset = 0;  // where a write starts; the size a size change sets
    std::string Bytes;   // what a write writes
};

class TailSaveJournal {
public:
    TailSaveJournal();
    ~TailSaveJournal();
    TailSaveJournal(const TailSaveJournal&) = delete;
    TailSaveJournal& operator=(const TailSaveJournal&) = delete;

    void Clear() { FCalls.clear(); }
    const std::vector<TFileCall>& Calls() const { return FCalls; }

    // The saved file once every traced call is done (what the save left
    // when nothing stopped it), from its content before the save.
    std::string Finished(const std::string& original) const;
    // Every distinct content the saved file can hold after a cut, the
    // original and the finished one included. Adds a test failure (and
    // leaves those states out) when a file was moved over the original
    // before its writes were flushed.
    std::vector<std::string> CutStates(const std::string& original) const;

private:
    std::vector<TFileCall> FCalls;
};

} // namespace qvtest
