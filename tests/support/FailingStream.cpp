/*
 * Wraps a stream so tests can inject a partial write failure or short reads. While a
 * FailingNewFiles object lives, it also installs such a wrapper on every new file the safe replace
 * opens.
 */
#include "tests/support/FailingStream.h"

#include <memory>

#include "base/Exceptions.h"
#include "base/SafeReplace.h"

namespace qvtest {

int64_t FailingStream::Read(void* buffer, int64_t count) {
    // Halving 1 gives 0, so a one-byte read asks the inner stream for nothing.
    if (ShortReads && count > 0) count /= 2;
    return FInner.Read(buffer, count);
}

int64_t FailingStream::Write(const void* buffer, int64_t count) {
    // Example: FailAfterWriting 10, 8 bytes written, a write of 5. Since 5 > 2, 2 bytes reach the
    // inner stream, FWritten becomes 10 and the error is thrown. FFailed then lets later writes
    // through.
    if (!FFailed && FailAfterWriting >= 0 && count > FailAfterWriting - FWritten) {
        const int64_t part = FailAfterWriting - FWritten;
        if (part > 0) FInner.Write(buffer, part);
        FWritten += part;
        FFailed = true;
        // As a failed WriteFile leaves it, and as the stream's throw carries it.
        ::SetLastError(ERROR_DISK_FULL);
        throw qv::EWriteError("Injected write failure", ERROR_DISK_FULL);
    }
    const int64_t written = FInner.Write(buffer, count);
    FWritten += written;
    return written;
}

FailingNewFiles::FailingNewFiles(int64_t failAfter) {
    // The hook captures this, so the object must outlive every file written while the hook is set;
    // the destructor clears it.
    qv::SetNewFileStreamHook([this, failAfter](qv::TStream& newFile) {
        ++FFiles;
        auto stream = std::make_unique<FailingStream>(newFile);
        stream->FailAfterWriting = failAfter;
        return std::unique_ptr<qv::TStream>(std::move(stream));
    });
}

FailingNewFiles::~FailingNewFiles() { qv::SetNewFileStreamHook(nullptr); }

} // namespace qvtest
