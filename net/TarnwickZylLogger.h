// Debug logger the sockets may be given: lines go to an event, to the
// debugger output and/or to a UTF-16 log file. Safe to use from several
// threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Component.h"
#include "base/Exceptions.h"
#include "base/Handles.h"
#include "base/Streams.h"

namespace qv {

class ELoggerException : public Exception { using Exception::Exception; };

enum class TLogOption {
    loDestEvent, loDestFile, loDestOutDebug, loAddStamp,
    loWsockErr, loWsockInfo, loWsockDump, loSslErr, loSslInfo, loSslDump,
    loProtSpecErr, loProtSpecInfo, loProtSpecDump
};

using TLogOptions = TEnumSet<TLogOption>;

enum class TLogFileOption { lfoAppend, lfoOverwrite };

using TZylLogEvent = std::function<void(TObject* Sender, TLogOption LogOption, const std::wstring& Msg)>;

class TZylLogger : public TObject {
public:
    TZylLogger();
    ~TZylLogger() override;

    void DoDebugLog(TObject* Sender, TLogOption LogOption, const std::wstring& Msg);

    std::wstring TimeStampFormatString() const { return FTimeStampFormatString; }
    void SetTimeStampFormatString(const std::wstring& v) { FTimeStampFormatString = v; }
    std::wstring TimeStampSeparator() const { return FTimeStampSeparator; }
    void SetTimeStampSeparator(const std::wstring& v) { FTimeStampSeparator = v; }
    TLogFileOption LogFileOption() const { return FLogFileOption; }
    void SetLogFileOption(TLogFileOption v);
    std::wstring LogFileName() const { return FLogFileName; }
    void SetLogFileName(const std::wstring& v);
    TLogOptions LogOptions() const { return FLogOptions; }
    void SetLogOptions(const TLogOptions& v);
    void SetOnZylLogEvent(TZylLogEvent handler);

private:
    void WriteToFile(const std::wstring& line);
    // Formats the current local time by the stamp format (hh nn ss zzz).
    std::wstring TimeStamp() const;

    TCriticalSection FLock;
    bool FDestroying = false;
    std::wstring FTimeStampFormatString = L"hh:nn:ss:zzz";
    std::wstring FTimeStampSeparator = L" ";
    TLogFileOption FLogFileOption = TLogFileOption::lfoAppend;
    std::wstring FLogFileName;
    TLogOptions FLogOptions;
    TZylLogEvent FOnZylLogEvent;
    std::unique_ptr<TFileStream> FFile;
};

} // namespace qv
