#include <gtest/gtest.h>

#include "base/ProgramFolder.h"

using namespace qv;

// A colon inside a name (a Linux disk's "12:30 Live.mp3", which Wine opens)
// is part of the name: the folder of such a song is the folder it stands in.
TEST(ProgramFolder, AFilesFolderAndExtensionKeepAColonInsideAName) {
    struct Case {
        const wchar_t* Name;
        const wchar_t* Folder;
        const wchar_t* Extension;
    };
    const Case cases[] = {
        {L"C:\\Music\\song.mp3", L"C:\\Music\\", L".mp3"},
        {L"Z:\\Music\\12:30 Live.mp3", L"Z:\\Music\\", L".mp3"},
        {L"Z:\\Music\\Re: Why Not\\song.mp3", L"Z:\\Music\\Re: Why Not\\", L".mp3"},
        {L"Z:/Music/a:b.lrc", L"Z:/Music/", L".lrc"},
        {L"C:song.mp3", L"C:", L".mp3"},
        {L"12:30 Live.mp3", L"", L".mp3"},
        {L"\\\\server\\share\\x:y", L"\\\\server\\share\\", L""},
        {L"Z:\\R.E.M.\\Drive", L"Z:\\R.E.M.\\", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Name)));
        EXPECT_EQ(ExtractFilePath(c.Name), c.Folder);
        EXPECT_EQ(ExtractFileExt(c.Name), c.Extension);
    }
}
