// Every kind of save leaves the user's other files alone: files under the
// names a save tries for its new file ("<file>~", "<file>~1") survive
// byte-identical, and nothing new is left beside the saved file.
#include <gtest/gtest.h>

#include <functional>

#include "base/SafeReplace.h"
#include "tags/FLACfile.h"
#include "tags/ID3v2.h"
#include "tags/Morvessel.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using namespace qvtest;

// Each case opens a fixture with its format's own reader, changes a tag and saves through the
// public API, so every writer is checked with both temporary names already taken: ID3v2 grown,
// edited and removed, FLAC, Ogg Vorbis and WMA.
TEST(SaveBesideUserFiles, EverySaveKeepsFilesUnderTheTemporaryNames) {
    struct Case {
        const char* Name;
        const wchar_t* Fixture;
        std::function<bool(const std::wstring&)> Save;
    };
    const Case cases[] = {
        {"MP3 tag rewritten", L"mp3-cbr-id3v23.mp3", [](const std::wstring& path) {
             TID3v2Tag tag;
             if (tag.ReadFromFile(path) != MP3ERR_None) return false;
             // A 20,000-byte picture makes the ID3v2 tag far larger than it was before the save.
             TMemoryStream picture(std::string(20000, 'p'));
             tag.SetPicture("image/jpeg", 3, L"", &picture);
             return tag.WriteToFile(path) == MP3ERR_None;
         }},
        {"MP3 tag in place", L"mutagen-lyrics-v23.mp3", [](const std::wstring& path) {
             TID3v2Tag tag;
             if (tag.ReadFromFile(path) != MP3ERR_None) return false;
             tag.SetAlbum(L"Other");
             return tag.WriteToFile(path) == MP3ERR_None;
         }},
        {"simple ID3v2 removal", L"mp3-cbr-id3v23.mp3", [](const std::wstring& path) {
             TID3v2 tag;
             return tag.ReadFromFile(path) && tag.RemoveFromFile(path);
         }},
        {"FLAC rewritten", L"flac-nopadding.flac", [](const std::wstring& path) {
             TFLACfile flac;
             if (!flac.ReadFromFile(path)) return false;
             // A title this long makes the metadata grow, so the saved FLAC differs in more than a
             // few changed bytes.
             flac.Title = L"A title longer than any room the file has";
             return flac.SaveTag();
         }},
        {"Ogg Vorbis comments", L"ogg-oggenc.ogg", [](const std::wstring& path) {
             TOggVorbis ogg;
             if (!ogg.ReadFromFile(path)) return false;
             ogg.Title = L"New title";
             return ogg.SaveTag(path);
         }},
        {"WMA tags", L"wma-ffmpeg.wma", [](const std::wstring& path) {
             TWMAProperty info;
             if (!ReadWmaFile(path, info)) return false;
             info.Tag.Title = L"New title";
             return WriteWmaTags(path, info.Tag);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::wstring path = dir.CopyFixture(c.Fixture);
        const std::string original = ReadFileBytes(path);
        // Both temporary names hold user files before the save; a save that overwrote, reused or
        // deleted either would show in the byte checks below.
        WriteFileBytes(TempNameBeside(path), "an editor's backup");
        WriteFileBytes(TempNameBeside(path, 1), "another file of the user");
        // The listing is taken after those files exist, so the comparison at the end proves the
        // save left no new file and removed none.
        const auto names = FolderNames(dir.Path());

        // Created just before the save so Count sees only the boxes the save showed; a save that
        // asks the user about a clash fails here even when it returns true.
        MessageBoxRecorder boxes;
        ASSERT_TRUE(c.Save(path));
        EXPECT_EQ(0u, boxes.Count());
        // The file must really change, or a save that did nothing would pass every other check.
        EXPECT_NE(original, ReadFileBytes(path));
        EXPECT_EQ("an editor's backup", ReadFileBytes(TempNameBeside(path)));
        EXPECT_EQ("another file of the user", ReadFileBytes(TempNameBeside(path, 1)));
        EXPECT_EQ(names, FolderNames(dir.Path()));
    }
}
