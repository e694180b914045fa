#include "tests/tags/TailSaveJournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/SafeReplace.h"
#include "base/Streams.h"
#include "tags/CommonQMT.h"

namespace qvtest {

namespace {

constexpr int64_t SectorSize = 512;
// More states than any tail save of the tests can leave: a guard against a
// trace that would take too long to enumerate.
constexpr size_t MaxStates = 100000;

// A stream over a file that adds every write and size change made through it
// to the trace.
class TracingStream : public qv::TStream {
public:
    TracingStream(qv::TStream& inner, bool newFile, std::vector<TFileCall>& calls)
        : FInner(inner), FNewFile(newFile), FCalls(calls) {}

    int64_t Read(void* buffer, int64_t count) override { return FInner.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override {
        const int64_t at = FInner.Position();
        const int64_t written = FInner.Write(buffer, count);
        if (written > 0)
            FCalls.push_back({TFileCall::Write, FNewFile, at,
                              std::string(static_cast<const char*>(buffer), static_cast<size_t>(written))});
        return written;
    }
    int64_t Seek(int64_t offset, qv::TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
    int64_t Size() override { return FInner.Size(); }
    void SetSize(int64_t newSize) override {
        FInner.SetSize(newSize);
        FCalls.push_back({TFileCall::SetSize, FNewFile, newSize, {}});
    }

private:
    qv::TStream& FInner;
    bool FNewFile;
    std::vector<TFileCall>& FCalls;
};

// bytes with data written at `at` up to `end` (a gap behind the old end reads as zeros).
void WriteInto(std::string& bytes, int64_t at, const std::string& data, int64_t end) {
    if (end <= at) return;
    if (static_cast<int64_t>(bytes.size()) < end) bytes.resize(static_cast<size_t>(end), '\0');
    bytes.replace(static_cast<size_t>(at), static_cast<size_t>(end - at), data, 0, static_cast<size_t>(end - at));
}

// A call not yet flushed; a move carries the content it moves.
struct Pending {
    const TFileCall* Call;
    std::string Moved;
};

// Every content a file can hold after a call reached the disk in some way
// (not at all, in part, or whole).
std::vector<std::string> Outcomes(const std::string& before, const Pending& pending) {
    const TFileCall& call = *pending.Call;
    std::vector<std::string> out{before};
    if (call.Kind == TFileCall::SetSize) {
        out.push_back(before);
        out.back().resize(static_cast<size_t>(call.Offset), '\0');
    } else if (call.Kind == TFileCall::Move) {
        out.push_back(pending.Moved);
    } else if (call.Kind == TFileCall::Write) {
        const int64_t end = call.Offset + static_cast<int64_t>(call.Bytes.size());
        const bool grows = end > static_cast<int64_t>(before.size());
        for (int64_t sectorEnd = (call.Offset / SectorSize + 1) * SectorSize;; sectorEnd += SectorSize) {
            std::string part = before;
            WriteInto(part, call.Offset, call.Bytes, std::min(sectorEnd, end));
            if (grows && static_cast<int64_t>(part.size()) < end) {
                out.push_back(part);
                part.resize(static_cast<size_t>(end), '\0');  // the size landed, the bytes not
            }
            out.push_back(part);
            if (sectorEnd >= end) break;
        }
        if (grows) {  // not one sector written, the size landed
            out.push_back(before);
            out.back().resize(static_cast<size_t>(end), '\0');
        }
    }
    return out;
}

std::string DoneWhole(std::string bytes, const Pending& pending) {
    const TFileCall& call = *pending.Call;
    if (call.Kind == TFileCall::Write)
        WriteInto(bytes, call.Offset, call.Bytes, call.Offset + static_cast<int64_t>(call.Bytes.size()));
    else if (call.Kind == TFileCall::SetSize)
        bytes.resize(static_cast<size_t>(call.Offset), '\0');
    else if (call.Kind == TFileCall::Move)
        bytes = pending.Moved;
    return bytes;
}

// A file of the model disk: what surely reached it, and the calls since its
// last flush.
struct ModelFile {
    std::string Durable;
    std::vector<Pending> Unflushed;

    std::string Whole() const {
        std::string bytes = Durable;
        for (const Pending& p : Unflushed) bytes = DoneWhole(std::move(bytes), p);
        return bytes;
    }
};

void AddCombinations(const std::string& bytes, const std::vector<Pending>& unflushed, size_t next,
                     std::set<std::string>& states) {
    if (states.size() > MaxStates) return;
    if (next == unflushed.size()) {
        states.insert(bytes);
        return;
    }
    for (const std::string& outcome : Outcomes(bytes, unflushed[next]))
        AddCombinations(outcome, unflushed, next + 1, states);
}

} // namespace

TailSaveJournal::TailSaveJournal() {
    qv::SetTailStreamHook([this](qv::TStream& file) {
        return std::unique_ptr<qv::TStream>(std::make_unique<TracingStream>(file, false, FCalls));
    });
    qv::SetNewFileStreamHook([this](qv::TStream& file) {
        return std::unique_ptr<qv::TStream>(std::make_unique<TracingStream>(file, true, FCalls));
    });
    // Called once the new file reached the disk, just before the move.
    qv::SetBeforeReplaceHook([this](const std::wstring&, const std::wstring&) {
        FCalls.push_back({TFileCall::Flush, true, 0, {}});
        FCalls.push_back({TFileCall::Move, true, 0, {}});
    });
}

TailSaveJournal::~TailSaveJournal() {
    qv::SetTailStreamHook(nullptr);
    qv::SetNewFileStreamHook(nullptr);
    qv::SetBeforeReplaceHook(nullptr);
}

std::string TailSaveJournal::Finished(const std::string& original) const {
    std::string target = original, beside;
    for (const TFileCall& call : FCalls) {
        if (call.Kind == TFileCall::Move) {
            target = beside;
        } else if (call.Kind != TFileCall::Flush) {
            std::string& file = call.NewFile ? beside : target;
            file = DoneWhole(std::move(file), {&call, {}});
        }
    }
    return target;
}

std::vector<std::string> TailSaveJournal::CutStates(const std::string& original) const {
    ModelFile target{original, {}}, beside;
    std::set<std::string> states;
    AddCombinations(target.Durable, target.Unflushed, 0, states);
    for (const TFileCall& call : FCalls) {
        ModelFile& file = call.NewFile && call.Kind != TFileCall::Move ? beside : target;
        if (call.Kind == TFileCall::Flush) {
            file.Durable = file.Whole();
            file.Unflushed.clear();
        } else if (call.Kind == TFileCall::Move) {
            if (!beside.Unflushed.empty()) {
                ADD_FAILURE() << "a new file was moved over the original before its writes were flushed";
                break;
            }
            target.Unflushed.push_back({&call, beside.Durable});
        } else {
            file.Unflushed.push_back({&call, {}});
        }
        AddCombinations(target.Durable, target.Unflushed, 0, states);
    }
    EXPECT_LE(states.size(), MaxStates) << "too many states to read back";
    return {states.begin(), states.end()};
}

} // namespace qvtest
