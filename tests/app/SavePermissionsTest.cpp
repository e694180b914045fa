// What a save does to the permissions and group of the file it changes. A
// save that writes into the file where it stands keeps them; one that builds
// a new file beside it and moves that over gives the file the mode and group
// of any new file made in that folder (under Wine a program can neither read
// a file's group bits nor set its group). A read-only file stays read-only.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "app/LrcWriter.h"
#include "base/Handles.h"
#include "tags/FLACfile.h"
#include "tags/ID3v1.h"
#include "tags/Morvessel.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"
#include "tests/support/TestSupport.h"

using namespace qv;
using namespace qvtest;

namespace {

// A file's mode and group (its number), as the host tells them.
struct Permissions {
    unsigned Mode = 0;
    std::string Group;
    bool operator==(const Permissions&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Permissions& p) {
    return out << std::oct << p.Mode << std::dec << " group " << p.Group;
}

Permissions PermissionsOf(const std::wstring& file) {
    const std::string stat = HostOutput("stat -c '%a %g' " + HostQuoted(file));
    const size_t blank = stat.find(' ');
    if (blank == std::string::npos) return {};
    return {static_cast<unsigned>(std::stoul(stat.substr(0, blank), nullptr, 8)),
            stat.substr(blank + 1, stat.find_last_not_of("\r\n") - blank)};
}

// Gives the file the mode and, where this user may, a group other than its
// own (any one of the user's other groups; root takes nogroup's number).
Permissions GiveModeAndAnotherGroup(const std::wstring& file, const char* mode) {
    const std::string f = HostQuoted(file);
    HostOutput("g=$(id -G | tr ' ' '\\n' | grep -vx \"$(stat -c %g " + f + ")\" | head -n 1); "
               "if [ -z \"$g\" ] && [ \"$(id -u)\" = 0 ]; then g=65534; fi; "
               "if [ -n \"$g\" ]; then chgrp \"$g\" " + f + "; fi; chmod " + mode + " " + f);
    return PermissionsOf(file);
}

// What a file the program makes in the folder gets.
Permissions NewFilePermissions(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\new file";
    UniqueFileHandle made(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
    EXPECT_TRUE(made);
    made.reset();
    const Permissions permissions = PermissionsOf(probe);
    ::DeleteFileW(probe.c_str());
    return permissions;
}

bool ReadOnly(unsigned mode) { return (mode & 0222) == 0; }

struct Save {
    const char* Name;
    const wchar_t* Fixture;
    bool InPlace;
    // The writer saves a read-only file (it clears the attribute for its
    // write, or moves over it, and puts it back); the others refuse one.
    bool TakesReadOnly;
    std::function<bool(const std::wstring& path)> Run;
};

} // namespace

// Each save of each kind over files of a private, a group-readable, the usual
// and a group-writable mode, and read-only ones (400, 440, 555). Saved in
// place: the mode and group as they were, under any umask (a change of the
// file's attributes would give the group and others write permission where
// the umask lets new files have it: 640 became 660 under umask 002). Built
// beside: what a new file of that folder gets (under umask 022 every writable
// mode becomes 644 and every read-only one 444); read-only stays read-only.
TEST(SavePermissions, InPlaceSavesKeepThemNewFilesTakeTheFoldersDefaultsReadOnlyStaysReadOnly) {
    const Save saves[] = {
        {"ID3v1 tag changed in place", L"mp3-vbr-id3v1.mp3", true, true,
         [](const std::wstring& path) {
             TID3v1 tag;
             if (!tag.ReadFromFile(path) || !tag.Exists()) return false;
             tag.SetTitle("Changed");
             return tag.SaveToFile(path);
         }},
        {"ID3v2 tag that fits its room", L"mutagen-lyrics-v23.mp3", true, false,
         [](const std::wstring& path) {
             TID3v2Tag tag;
             if (tag.ReadFromFile(path) != MP3ERR_None) return false;
             tag.SetAlbum(L"Other");
             return tag.WriteToFile(path) == MP3ERR_None;
         }},
        {"FLAC tag within its padding", L"flac-picture.flac", true, true,
         [](const std::wstring& path) {
             TFLACfile flac;
             if (!flac.ReadFromFile(path)) return false;
             flac.Title = L"Changed";
             return flac.SaveTag();
         }},
        {"ID3v1 tag added", L"mp3-cbr-notag.mp3", false, true,
         [](const std::wstring& path) {
             TID3v1 tag;
             tag.SetTitle("Added");
             return tag.SaveToFile(path);
         }},
        {"ID3v2 tag outgrowing its room (a synchronised lyric)", L"mutagen-lyrics-v23.mp3", false, false,
         [](const std::wstring& path) {
             TID3v2Tag tag;
             if (tag.ReadFromFile(path) != MP3ERR_None) return false;
             tag.SetSyncLyrics("kor", L"long", L"[00:01:000]" + std::wstring(20000, L'x'));
             return tag.WriteToFile(path) == MP3ERR_None;
         }},
        {"FLAC tag without room", L"flac-nopadding.flac", false, true,
         [](const std::wstring& path) {
             TFLACfile flac;
             if (!flac.ReadFromFile(path)) return false;
             flac.Title = L"A title longer than any room the file has";
             return flac.SaveTag();
         }},
        {"Ogg Vorbis comments", L"ogg-oggenc.ogg", false, true,
         [](const std::wstring& path) {
             TOggVorbis ogg;
             if (!ogg.ReadFromFile(path)) return false;
             ogg.Title = L"Changed";
             return ogg.SaveTag(path);
         }},
        {"WMA tags", L"wma-ffmpeg.wma", false, false,
         [](const std::wstring& path) {
             TWMAProperty info;
             if (!ReadWmaFile(path, info)) return false;
             info.Tag.Title = L"Changed";
             return WriteWmaTags(path, info.Tag);
         }},
        {".lrc file replaced", nullptr, false, true,
         [](const std::wstring& path) {
             return WriteShownLrcFile({L"[00:01.00]new line"}, TLrcHeader{}, TDuplicateRule::SaveAsIs, UTF_8, path);
         }},
    };
    const char* const modes[] = {"600", "640", "644", "664", "400", "440", "555"};
    for (const Save& save : saves) {
        for (const char* mode : modes) {
            SCOPED_TRACE(std::string(save.Name) + ", mode " + mode);
            const bool readOnly = ReadOnly(static_cast<unsigned>(std::stoul(mode, nullptr, 8)));
            if (readOnly && !save.TakesReadOnly) continue;
            TempDir dir;
            const std::wstring path = save.Fixture ? dir.CopyFixture(save.Fixture) : dir.File(L"song.lrc");
            if (!save.Fixture) {
                ASSERT_TRUE(WriteFileBytes(path, "[00:01.00]old line\r\n[00:02.00]old line\r\n"));
            }
            const std::string before = ReadFileBytes(path);
            const Permissions given = GiveModeAndAnotherGroup(path, mode);
            ASSERT_EQ(given.Mode, std::stoul(mode, nullptr, 8));
            ASSERT_TRUE(save.Run(path));
            EXPECT_NE(ReadFileBytes(path), before);
            Permissions expected = given;
            if (!save.InPlace) {
                expected = NewFilePermissions(dir.Path());
                if (readOnly) expected.Mode &= ~0222u;
            }
            EXPECT_EQ(PermissionsOf(path), expected);
            EXPECT_EQ(FolderNames(dir.Path()).size(), 1u) << "nothing left beside";
        }
    }
}
