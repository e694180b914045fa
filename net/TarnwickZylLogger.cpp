/*
 * Writes log lines to the chosen destinations. Each setter and DoDebugLog take the same lock, so
 * one line is formatted and written out whole before another thread's. The file is opened only on
 * the first file write.
 */
#include "net/TarnwickZylLogger.h"

#include <mutex>

#include "base/ExtendedPath.h"
#include "base/TextConv.h"

namespace qv {

TZylLogger::TZylLogger() = default;

TZylLogger::~TZylLogger() {
    std::lock_guard<TCriticalSection> guard(FLock);
    // The flag is set under the lock, so a DoDebugLog waiting for the lock returns without writing
    // once the file is gone.
    FDestroying = true;
    FFile.reset();
}

void TZylLogger::SetLogFileOption(TLogFileOption v) {
    std::lock_guard<TCriticalSection> guard(FLock);
    FLogFileOption = v;
}

void TZylLogger::SetLogFileName(const std::wstring& v) {
    std::lock_guard<TCriticalSection> guard(FLock);
    if (v == FLogFileName) return;
    // A new name closes the open file, and the next write opens the new one. Setting the same name
    // keeps the file open.
    FFile.reset();
    FLogFileName = v;
}

void TZylLogger::SetLogOptions(const TLogOptions& v) {
    std::lock_guard<TCriticalSection> guard(FLock);
    FLogOptions = v;
}

void TZylLogger::SetOnZylLogEvent(TZylLogEvent handler) {
    std::lock_guard<TCriticalSection> guard(FLock);
    FOnZylLogEvent = std::move(handler);
}

std::wstring TZylLogger::TimeStamp() const {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    std::wstring out;
    const std::wstring& f = FTimeStampFormatString;
    auto two = [](unsigned v) { return (v < 10 ? L"0" : L"") + std::to_wstring(v); };
    // The format is scanned left to right, trying "zzz" before the two-letter tokens and copying
    // any other character. For example, "hh:nn:ss:zzz" at 9:05:03.007 gives "09:05:03:007".
    for (size_t i = 0; i < f.size();) {
        if (f.compare(i, 3, L"zzz") == 0) {
            std::wstring ms = std::to_wstring(t.wMilliseconds);
            out += std::wstring(3 - ms.size(), L'0') + ms;
            i += 3;
        } else if (f.compare(i, 2, L"hh") == 0) {
            out += two(t.wHour);
            i += 2;
        } else if (f.compare(i, 2, L"nn") == 0) {
            out += two(t.wMinute);
            i += 2;
        } else if (f.compare(i, 2, L"ss") == 0) {
            out += two(t.wSecond);
            i += 2;
        } else {
            out += f[i++];
        }
    }
    return out;
}

void TZylLogger::WriteToFile(const std::wstring& line) {
    if (!FFile) {
        if (FLogFileName.empty()) throw ELoggerException("File name empty");
        // A missing file is created empty first, because the read-write open that follows expects
        // an existing file.
        if (::GetFileAttributesW(ExtendedPath(FLogFileName).c_str()) == INVALID_FILE_ATTRIBUTES)
            TFileStream(FLogFileName, fmCreate);
        FFile = std::make_unique<TFileStream>(FLogFileName, fmOpenReadWrite | fmShareDenyWrite);
        // Append or overwrite applies only when the file is opened, not on each line.
        if (FLogFileOption == TLogFileOption::lfoAppend) FFile->Seek(0, TSeekOrigin::soEnd);
        else FFile->SetSize(0);
    }
    const std::wstring text = line + L"\r\n";
    // Lines are written as raw UTF-16 ending in CR LF, with no byte order mark.
    FFile->WriteBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(wchar_t)));
}

void TZylLogger::DoDebugLog(TObject* Sender, TLogOption LogOption, const std::wstring& Msg) {
    std::lock_guard<TCriticalSection> guard(FLock);
    if (FDestroying) return;
    const std::wstring line =
        FLogOptions.Contains(TLogOption::loAddStamp) ? TimeStamp() + FTimeStampSeparator + Msg : Msg;
    if (FLogOptions.Contains(TLogOption::loDestEvent) && FOnZylLogEvent) FOnZylLogEvent(Sender, LogOption, line);
    if (FLogOptions.Contains(TLogOption::loDestOutDebug)) ::OutputDebugStringW(line.c_str());
    if (FLogOptions.Contains(TLogOption::loDestFile)) WriteToFile(line);
}

} // namespace qv
