// A save of the tags at an MP3's end (ID3v1, Lyrics3, APE), stopped by a
// crash or a power cut at any point, leaves a file that reads as the old tags
// or the new ones: every state the save's traced calls can leave on the disk
// is written as a file and read back with our readers and with mutagen.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "tags/APETag.h"
#include "tags/ID3v1.h"
#include "tags/MPEGaudio.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/ApeTagBytes.h"
#include "tests/tags/ID3v1Bytes.h"
#include "tests/tags/TagTestFiles.h"
#include "tests/tags/TailSaveJournal.h"

using namespace qv;
using qvtest::TagFile;

namespace {

// Six frames (MPEG 1 Layer III, 128 kbit/s, 417 bytes): 2,502 bytes, so an
// ID3v1 block right behind them crosses the sector edge at 2,560.
std::string SixFrames() {
    const std::string frame = std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\x55');
    std::string audio;
    for (int i = 0; i < 6; ++i) audio += frame;
    return audio;
}
const std::string Audio = SixFrames();

// An ID3v1 block of the title, without a comment.
std::string ID3v1Titled(const std::string& title, uint8_t genre = 255) { return qvtest::ID3v1Block(title, "", genre); }

// A Lyrics3 block with the lyric alone.
std::string Lyrics3Lyric(const std::string& lyric) {
    char length[8];
    snprintf(length, sizeof length, "%05u", static_cast<unsigned>(lyric.size()));
    return qvtest::Lyrics3Block("IND0000210LYR" + std::string(length) + lyric);
}

std::string ApeTitleTag(const std::string& title) {
    return qvtest::ApeTag(qvtest::ApeItem("Title", title) + qvtest::ApeItem("Artist", "Band"), 2, true);
}

// What our readers make of a file: the ID3v1 block, the Lyrics3 block, the
// APE tag, and where the MPEG reader finds the audio.
std::string OurReading(const std::wstring& path) {
    std::ostringstream out;
    TID3v1 v1;
    if (!v1.ReadFromFile(path)) return "ID3v1 unreadable";
    out << "ID3v1 " << v1.Exists();
    if (v1.Exists())
        out << " [" << v1.Title() << "|" << v1.Artist() << "|" << v1.Album() << "|" << v1.Year() << "|"
            << v1.Comment() << "|" << int(v1.Track()) << "|" << int(v1.GenreID()) << "]";
    out << "; Lyrics3 " << v1.ExistsLyrics2();
    if (v1.ExistsLyrics2()) out << " [" << v1.Lyrics << "|" << v1.Writer << "|" << v1.Image() << "]";
    TAPETag ape;
    if (!ape.ReadFromFile(path)) return out.str() + "; APE unreadable";
    out << "; APE " << ape.Exists();
    for (const RField& field : ape.Fields()) out << " [" << field.Name << "=" << field.Value << "]";
    TMPEGaudio mpeg;
    if (!mpeg.ReadFromFile(path)) return out.str() + "; MPEG unreadable";
    out << "; audio " << mpeg.MPEGStart() << ".." << mpeg.MPEGEnd() << " ID3v1 " << mpeg.ID3v1().Exists() << " "
        << mpeg.ID3v1().Title();
    return out.str();
}

// What mutagen makes of every file in a folder (ID3, read from the ID3v1
// block here, and APEv2), by file name.
std::map<std::string, std::string> MutagenReadings(const qvtest::TempDir& dir) {
    const std::string out = qvtest::RunHostPython(
        "import os, sys\n"
        "from mutagen.id3 import ID3, ID3NoHeaderError\n"
        "from mutagen.apev2 import APEv2, APENoHeaderError\n"
        "def read(load, absent):\n"
        "    try:\n"
        "        return repr(sorted((k, str(v)) for k, v in load().items()))\n"
        "    except absent:\n"
        "        return 'none'\n"
        "    except Exception as e:\n"
        "        return 'error ' + type(e).__name__\n"
        "for name in sorted(os.listdir(sys.argv[1])):\n"
        "    path = os.path.join(sys.argv[1], name)\n"
        "    print(name, 'ID3', read(lambda: ID3(path), ID3NoHeaderError),\n"
        "          'APE', read(lambda: APEv2(path), APENoHeaderError))\n",
        dir.Path());
    std::map<std::string, std::string> readings;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) readings[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return readings;
}

enum class TAction { SaveID3v1, RemoveLyrics3, RemoveID3v1, WriteApe, RemoveApe };

struct Case {
    const char* Name;
    std::string Tail;   // behind the audio before the save
    TAction Action;
    std::string Title;  // SaveID3v1: the ID3v1 title; WriteApe: the APE title
    uint8_t Genre;      // SaveID3v1
    std::string Lyric;  // SaveID3v1
    bool InPlace;       // written over the old tail, not beside
};

bool RunSave(const Case& c, const std::wstring& path) {
    switch (c.Action) {
    case TAction::SaveID3v1: {
        TID3v1 tag;
        if (!tag.ReadFromFile(path)) return false;
        tag.SetTitle(c.Title);
        tag.SetArtist("Artist");
        tag.SetYear("1999");
        tag.SetGenreID(c.Genre);
        tag.Lyrics = c.Lyric;
        return tag.SaveToFile(path);
    }
    case TAction::RemoveLyrics3:
    case TAction::RemoveID3v1: {
        TID3v1 tag;
        return tag.ReadFromFile(path) && tag.RemoveFromFile(path, c.Action == TAction::RemoveLyrics3);
    }
    case TAction::WriteApe: {
        TAPETag tag;
        tag.AppendField("Title", c.Title);
        tag.AppendField("Artist", "Band");
        return tag.WriteTagInFile(path);
    }
    case TAction::RemoveApe: {
        TAPETag tag;
        return tag.RemoveTagFromFile(path);
    }
    }
    return false;
}

} // namespace

TEST(TailSave, EveryStateACutCanLeaveReadsAsTheOldTagsOrTheNew) {
    const std::string longLyric(700, 'l');  // the block spans two sectors
    const Case cases[] = {
        {"same-size ID3v1 edit in one sector", ID3v1Titled("Old"), TAction::SaveID3v1, "New", 255, "", true},
        {"same-size ID3v1 edit across the sector edge", ID3v1Titled("Old"), TAction::SaveID3v1, "New", 17, "", false},
        {"ID3v1 added", "", TAction::SaveID3v1, "New", 255, "", false},
        {"ID3v1 removed", ID3v1Titled("Old"), TAction::RemoveID3v1, "", 0, "", false},
        {"Lyrics3 block added", ID3v1Titled("Old"), TAction::SaveID3v1, "Old", 255, "la la", false},
        {"Lyrics3 lyric made longer", Lyrics3Lyric("la") + ID3v1Titled("Old"), TAction::SaveID3v1, "Old", 255, longLyric,
         false},
        {"Lyrics3 lyric made shorter", Lyrics3Lyric(longLyric) + ID3v1Titled("Old"), TAction::SaveID3v1, "Old", 255,
         "la", false},
        {"Lyrics3 lyric of the same length", Lyrics3Lyric("la la") + ID3v1Titled("Old"), TAction::SaveID3v1, "Old", 255,
         "lo lo", true},
        {"Lyrics3 block removed", Lyrics3Lyric(longLyric) + ID3v1Titled("Old"), TAction::RemoveLyrics3, "", 0, "", false},
        {"Lyrics3 and ID3v1 removed", Lyrics3Lyric("la la") + ID3v1Titled("Old"), TAction::RemoveID3v1, "", 0, "", false},
        {"APE tag added", ID3v1Titled("Old"), TAction::WriteApe, "New", 0, "", false},
        {"APE tag made longer", ApeTitleTag("Old") + ID3v1Titled("Old"), TAction::WriteApe, std::string(600, 'N'), 0, "",
         false},
        {"APE tag made shorter", ApeTitleTag(std::string(600, 'O')) + ID3v1Titled("Old"), TAction::WriteApe, "N", 0, "",
         false},
        {"APE tag of the same size", ApeTitleTag("Old") + ID3v1Titled("Old"), TAction::WriteApe, "New", 0, "", true},
        {"APE tag removed", ApeTitleTag("Old") + ID3v1Titled("Old"), TAction::RemoveApe, "", 0, "", false},
        {"APE tag removed, no ID3v1", ApeTitleTag("Old"), TAction::RemoveApe, "", 0, "", false},
    };
    qvtest::TailSaveJournal journal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        journal.Clear();
        const std::string before = Audio + c.Tail;
        TagFile file(before);
        ASSERT_TRUE(RunSave(c, file.path));
        const std::string after = file.Bytes();
        // The trace holds every change the save made to the file.
        ASSERT_EQ(journal.Finished(before), after);
        int moves = 0;
        for (const qvtest::TFileCall& call : journal.Calls()) moves += call.Kind == qvtest::TFileCall::Move;
        EXPECT_EQ(moves, c.InPlace ? 0 : 1);

        const std::vector<std::string> states = journal.CutStates(before);
        qvtest::TempDir dir;
        qvtest::WriteFileBytes(dir.File(L"old"), before);
        qvtest::WriteFileBytes(dir.File(L"new"), after);
        std::vector<std::wstring> names;
        for (size_t i = 0; i < states.size(); ++i) {
            names.push_back(L"state" + std::to_wstring(1000 + i));
            qvtest::WriteFileBytes(dir.File(names.back()), states[i]);
        }
        const std::map<std::string, std::string> mutagen = MutagenReadings(dir);
        const auto reading = [&](const std::wstring& name) {
            const auto found = mutagen.find(std::string(name.begin(), name.end()));
            return OurReading(dir.File(name)) + "\nmutagen: " + (found == mutagen.end() ? "no reading" : found->second);
        };
        const std::string oldReading = reading(L"old"), newReading = reading(L"new");
        ASSERT_NE(oldReading, newReading);
        int bad = 0;
        for (size_t i = 0; i < states.size(); ++i) {
            EXPECT_EQ(states[i].compare(0, Audio.size(), Audio), 0) << "the audio changed in state " << i;
            const std::string read = reading(names[i]);
            if (read != oldReading && read != newReading) {
                ++bad;
                ADD_FAILURE() << "a cut can leave " << states[i].size() << " bytes that read as\n"
                              << read << "\nthe old file reads as\n"
                              << oldReading << "\nthe new as\n"
                              << newReading;
            }
        }
        EXPECT_EQ(bad, 0) << "of " << states.size() << " states";
    }
}
