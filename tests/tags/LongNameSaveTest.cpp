// The tags at an MP3's end saved into a file whose name is at the 255 bytes a
// Linux disk takes for a name: a tail of another length is built beside the
// file under a name of its own, which must fit too. Each save is read back
// with an independent reader, and nothing is left beside the file.
#include <gtest/gtest.h>

#include <functional>

#include "base/TextConv.h"
#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/ID3v1Bytes.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;
using qvtest::TagFile;

namespace {

const std::string Audio = "\xFF\xFB\x90\x00" + std::string(413, '\x55');

// The Lyrics3 lyric and the ID3v1 title, read on the host: mutagen for the
// ID3v1 block, the Lyrics3 v2.00 layout (fields of a 3-letter id and a
// 5-digit size) read by hand, as mutagen does not read it.
const char* const TailOracle = R"(import sys
from mutagen.id3 import ParseID3v1
data = open(sys.argv[1], 'rb').read()
v1 = ParseID3v1(data[-128:])
lyric = ''
if data[-137:-128] == b'LYRICS200':
    size = int(data[-143:-137])
    block = data[-143 - size:-143]
    assert block.startswith(b'LYRICSBEGIN'), block[:20]
    at = 11
    while at < len(block):
        field, length = block[at:at + 3], int(block[at + 3:at + 8])
        if field == b'LYR':
            lyric = block[at + 8:at + 8 + length].decode('latin-1')
        at += 8 + length
print(v1['TIT2'], repr(lyric), sep='|')
)";

} // namespace

TEST(LongNameSave, TailsOfAnotherLengthAreSavedIntoAFileWhoseNameIsAtTheLimit) {
    struct Case {
        const char* Name;
        std::string Before;                             // after the audio
        std::function<bool(const std::wstring&)> Save;  // through the unit the program uses
        std::string Oracle;                             // run on the saved file
        std::string Read;                               // what it prints
    };
    const Case cases[] = {
        {"a Lyrics3 lyric", qvtest::ID3v1Block("Old", ""),
         [](const std::wstring& path) {
             TID3v1 tag;
             if (!tag.ReadFromFile(path)) return false;
             tag.Lyrics = "[00:01]la la";
             return tag.SaveToFile(path);
         },
         TailOracle, "Old|'[00:01]la la'\n"},
        {"an ID3v1 block where there was none", "",
         [](const std::wstring& path) {
             TID3v1 tag;
             tag.SetTitle("New");
             return tag.SaveToFile(path);
         },
         TailOracle, "New|''\n"},
        {"an APE tag in front of the ID3v1 block", qvtest::ID3v1Block("Old", ""),
         [](const std::wstring& path) {
             TAPETag tag;
             tag.AppendField("Title", "APE title");
             return tag.WriteTagInFile(path);
         },
         "import sys\nfrom mutagen.apev2 import APEv2\nfrom mutagen.id3 import ParseID3v1\n"
         "print(APEv2(sys.argv[1])['Title'], ParseID3v1(open(sys.argv[1], 'rb').read()[-128:])['TIT2'], sep='|')\n",
         "APE title|Old\n"},
    };
    for (const std::wstring& name : qvtest::NamesAtTheLimit(L".mp3")) {
        ASSERT_EQ(WideToUtf8(name).size(), 255u);
        for (const Case& c : cases) {
            SCOPED_TRACE(WideToUtf8(name.substr(0, 1)) + ": " + c.Name);
            TagFile file(Audio + c.Before, name.c_str());
            ASSERT_EQ(file.Bytes(), Audio + c.Before);
            if (!c.Save(file.path)) {
                ADD_FAILURE() << "not saved";
                continue;
            }
            const std::string saved = file.Bytes();
            EXPECT_GT(saved.size(), Audio.size() + c.Before.size());
            EXPECT_EQ(saved.substr(0, Audio.size()), Audio);
            EXPECT_EQ(qvtest::RunHostPython(c.Oracle, file.path), c.Read);
            EXPECT_EQ(qvtest::FolderNames(file.dir.Path()), std::vector<std::wstring>{name});
        }
    }
}
