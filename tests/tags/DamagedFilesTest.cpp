// Damaged copies of each fixture (cut short at many lengths, single header
// bytes changed) go through the reader and then the writer of their format.
// Every one must come back promptly; a file that fails to read or to save
// stays byte for byte as it was, and a save that succeeds gives a file that
// reads back with the new value and the audio bytes it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "tags/AsfMetadataEditor.h"
#include "tags/FLACfile.h"
#include "tags/Morvessel.h"
#include "tags/OggVorbis.h"
#include "tags/WMATagIO.h"
#include "tests/support/TestSupport.h"

using namespace qv;

namespace {

// One damaged variant: What names the damage for SCOPED_TRACE, and Bytes is the whole damaged
// file.
struct TDamaged {
    std::string What;
    std::string Bytes;
};

// `count` cuts spread over the first `span` bytes and over the whole file,
// and `count` single-byte changes inside the first `span` bytes (to 00, FF,
// 7F, 80, or one bit flipped) at pseudo-random places.
std::vector<TDamaged> Damaged(const std::string& good, size_t span, size_t count) {
    std::vector<TDamaged> out;
    // Capped at the file size so that cuts and change positions stay inside the file.
    span = std::min(span, good.size());
    for (size_t i = 0; i < count; ++i) {
        // Even i cuts within the first span bytes, odd i across the whole file. With span 600 and
        // count 200, i = 0 gives an empty file and i = 2 cuts at 6.
        const size_t cut = i % 2 == 0 ? span * i / count : good.size() * i / count;
        out.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    }
    uint32_t seed = 0x2545F491u;
    const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80};
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential step from a fixed seed, so every run damages the same places.
        seed = seed * 1664525u + 1013904223u;
        const size_t pos = (seed >> 8) % span;
        std::string bytes = good;
        const uint8_t old = static_cast<uint8_t>(bytes[pos]);
        // Every fifth change flips bit (seed & 7) of the old byte. The others take one of the four
        // values, picked by bits 4 and 5 of the seed.
        const uint8_t now = i % 5 == 4 ? static_cast<uint8_t>(old ^ (1u << (seed & 7))) : values[(seed >> 4) % 4];
        // A change that equals the old byte is skipped, so fewer than count changes may come out.
        if (now == old) continue;
        bytes[pos] = static_cast<char>(now);
        out.push_back({"byte " + std::to_string(pos) + " set to " + std::to_string(now), std::move(bytes)});
    }
    return out;
}

// True when `after` ends with the bytes of `before` from `from` on, that is
// the audio kept its bytes.
bool EndsWithTail(const std::string& after, const std::string& before, size_t from) {
    // A start past the end cannot have a tail. A start equal to the size gives an empty tail,
    // which always matches.
    if (from > before.size()) return false;
    const size_t tail = before.size() - from;
    return after.size() >= tail && after.compare(after.size() - tail, tail, before, from, tail) == 0;
}

} // namespace

TEST(DamagedFiles, OggVorbis) {
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"damaged.ogg");
    for (const wchar_t* fixture : {L"ogg-oggenc.ogg", L"ogg-multipage-comment.ogg"}) {
        const std::string good = qvtest::ReadFileBytes(qvtest::DataFile(fixture));
        for (const TDamaged& d : Damaged(good, 600, 200)) {
            SCOPED_TRACE(d.What);
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TOggVorbis ogg;
            // The read result is checked only when the save succeeds, so a successful save of a
            // file that failed to read is an error.
            const bool read = ogg.ReadFromFile(path);
            ogg.Title = L"Fuzz";
            // A refused save must leave the damaged bytes untouched.
            if (!ogg.SaveTag(path)) {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
                continue;
            }
            EXPECT_TRUE(read);
            TOggVorbis again;
            EXPECT_TRUE(again.ReadFromFile(path));
            EXPECT_EQ(L"Fuzz", again.Title);
        }
        // No "~" file may be left after all the variants of a fixture.
        EXPECT_FALSE(qvtest::FileExists(path + L"~"));
    }
}

TEST(DamagedFiles, FLAC) {
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"damaged.flac");
    for (const wchar_t* fixture : {L"flac-picture.flac", L"flac-nopadding.flac"}) {
        const std::string good = qvtest::ReadFileBytes(qvtest::DataFile(fixture));
        TFLACfile reference;
        ASSERT_TRUE(reference.ReadFromFile(qvtest::DataFile(fixture)));
        // The end of the last metadata block in the undamaged fixture, plus 8 bytes, limits where
        // single bytes are changed.
        const TBlockRec& last = reference.BlockTable().back();
        const size_t metadataEnd = static_cast<size_t>(last.BlockPos + last.BlockSize);
        for (const TDamaged& d : Damaged(good, metadataEnd + 8, 200)) {
            SCOPED_TRACE(d.What);
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TFLACfile flac;
            // A file that fails to read must refuse both the tag save and the picture delete and
            // keep its bytes.
            if (!flac.ReadFromFile(path)) {
                EXPECT_FALSE(flac.SaveTag());
                EXPECT_FALSE(flac.DeletePicture(0));
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
                continue;
            }
            const TBlockRec& end = flac.BlockTable().back();
            // Taken from the damaged file's own block table, because a changed size byte can move
            // the audio start.
            const size_t audio = static_cast<size_t>(end.BlockPos + end.BlockSize);
            flac.Title = L"Fuzz";
            if (!flac.SaveTag()) {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
                continue;
            }
            TFLACfile again;
            ASSERT_TRUE(again.ReadFromFile(path));
            EXPECT_EQ(L"Fuzz", again.Title);
            // Everything from the audio start on must follow the new metadata unchanged.
            EXPECT_TRUE(EndsWithTail(qvtest::ReadFileBytes(path), d.Bytes, audio));
        }
        EXPECT_FALSE(qvtest::FileExists(path + L"~"));
    }
}

TEST(DamagedFiles, WMA) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"damaged.wma");
    for (const wchar_t* fixture : {L"wma-ffmpeg.wma", L"wma-sync-lyrics.wma"}) {
        const std::string good = qvtest::ReadFileBytes(qvtest::DataFile(fixture));
        TWMAProperty reference;
        ASSERT_TRUE(ReadWmaFile(qvtest::DataFile(fixture), reference));
        // Damage is aimed at the header plus 50 bytes, with the header size taken from reading the
        // fixture.
        for (const TDamaged& d : Damaged(good, static_cast<size_t>(reference.HeaderSize) + 50, 200)) {
            SCOPED_TRACE(d.What);
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TWMAProperty info;
            const bool read = ReadWmaFile(path, info);
            TAsfMetadataEditor e;
            const HRESULT opened = e.Open(path);
            const std::string year = RenderStringValue(L"1999");
            uint16_t index = 0;
            // Short-circuit order: the add runs only after a successful Open, and Flush only after
            // a successful add. Any failure must leave the bytes as they were.
            if (opened != S_OK ||
                e.AddAttribute(0, L"WM/Year", &index, WMT_TYPE_STRING, 0, reinterpret_cast<const uint8_t*>(year.data()),
                               static_cast<uint32_t>(year.size())) != S_OK ||
                e.Flush() != S_OK) {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
                continue;
            }
            // The editor wrote a new header: the reader finds the value, and
            // everything from the Data Object on kept its bytes.
            if (read) {
                TWMAProperty after;
                EXPECT_TRUE(ReadWmaFile(path, after));
                EXPECT_EQ(L"1999", after.Tag.Year);
            }
            EXPECT_TRUE(EndsWithTail(qvtest::ReadFileBytes(path), d.Bytes,
                                     static_cast<size_t>(ReadUInt64LE(d.Bytes, 16))));
        }
        EXPECT_FALSE(qvtest::FileExists(path + L"~"));
    }
}

TEST(DamagedFiles, ID3v2) {
    qvtest::MessageBoxRecorder boxes;
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"damaged.mp3");
    for (const wchar_t* fixture : {L"mp3-ffmpeg-id3v24.mp3", L"mp3-cbr-id3v23.mp3", L"mutagen-lyrics-v23.mp3"}) {
        const std::string good = qvtest::ReadFileBytes(qvtest::DataFile(fixture));
        TID3v2Tag reference;
        ASSERT_EQ(MP3ERR_None, reference.ReadFromFile(qvtest::DataFile(fixture)));
        // Damage is limited to the tag plus 8 bytes.
        for (const TDamaged& d : Damaged(good, reference.Size() + 8, 200)) {
            SCOPED_TRACE(d.What);
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TID3v2Tag tag;
            const TMP3Error read = tag.ReadFromFile(path);
            // The old tag length to skip when checking the kept bytes, or 0 when the read failed.
            const size_t oldTag = read == MP3ERR_None ? tag.Size() : 0;
            tag.SetTitle(L"Fuzz");
            if (tag.WriteToFile(path) != MP3ERR_None) {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
                continue;
            }
            TID3v2Tag again;
            EXPECT_EQ(MP3ERR_None, again.ReadFromFile(path));
            EXPECT_EQ(L"Fuzz", again.Title());
            // For these three read results, the bytes from oldTag on (the whole file when no tag
            // was read) must follow the new tag unchanged.
            if (read == MP3ERR_None || read == ID3ERR_NoTag || read == ID3ERR_Invalid_Header) {
                EXPECT_TRUE(EndsWithTail(qvtest::ReadFileBytes(path), d.Bytes, oldTag));
            }
        }
    }
}
