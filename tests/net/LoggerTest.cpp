#include <gtest/gtest.h>

#include <vector>

#include "net/TarnwickZylLogger.h"
#include "tests/support/TestSupport.h"

using namespace qv;

TEST(ZylLogger, FileLinesAreUtf16WithLineBreaksAndAppend) {
    qvtest::TempDir dir;
    const std::wstring file = dir.File(L"log.txt");
    {
        TZylLogger logger;
        logger.SetLogOptions({TLogOption::loDestFile});
        logger.SetLogFileName(file);
        logger.DoDebugLog(nullptr, TLogOption::loWsockInfo, L"first \uD55C");
    }
    {
        TZylLogger logger;
        logger.SetLogOptions({TLogOption::loDestFile});
        logger.SetLogFileName(file);
        logger.DoDebugLog(nullptr, TLogOption::loWsockInfo, L"second");
    }
    const std::wstring expected = L"first \uD55C\r\nsecond\r\n";
    EXPECT_EQ(qvtest::ReadFileBytes(file),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));

    TZylLogger overwrite;
    overwrite.SetLogOptions({TLogOption::loDestFile});
    overwrite.SetLogFileOption(TLogFileOption::lfoOverwrite);
    overwrite.SetLogFileName(file);
    overwrite.DoDebugLog(nullptr, TLogOption::loWsockInfo, L"x");
    EXPECT_EQ(qvtest::ReadFileBytes(file), std::string("x\0\r\0\n\0", 6));
}

TEST(ZylLogger, EventWithStampAndMissingFileName) {
    TZylLogger logger;
    std::vector<std::wstring> lines;
    logger.SetOnZylLogEvent([&](TObject*, TLogOption, const std::wstring& m) { lines.push_back(m); });
    logger.SetLogOptions({TLogOption::loDestEvent, TLogOption::loAddStamp});
    logger.SetTimeStampSeparator(L" | ");
    logger.DoDebugLog(nullptr, TLogOption::loWsockErr, L"msg");
    ASSERT_EQ(lines.size(), 1u);
    // hh:nn:ss:zzz, the separator, the text.
    ASSERT_EQ(lines[0].size(), 12u + 3u + 3u);
    EXPECT_EQ(lines[0][2], L':');
    EXPECT_EQ(lines[0].substr(12), L" | msg");

    logger.SetLogOptions({TLogOption::loDestFile});
    EXPECT_THROW(logger.DoDebugLog(nullptr, TLogOption::loWsockErr, L"msg"), ELoggerException);
}
