// Damaged copies of MP3 files (cut short at many lengths, single bytes
// changed near the start and near the end, where the tags are) go through the
// MPEG reader and the simple tag readers, removers and writers. Every call
// must come back promptly; reading never changes the file, a save or removal
// that fails leaves it byte for byte as it was, and one that succeeds keeps
// every byte in front of the tags it replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/MPEGaudio.h"
#include "tests/support/TestSupport.h"
#include "tests/tags/ApeTagBytes.h"
#include "tests/tags/TagTestFiles.h"

using namespace qv;

namespace {

struct TDamaged {
    std::string What;
    std::string Bytes;
};

// `count` cuts over the whole file, and `count` single-byte changes (to 00,
// FF, 7F, 80, a digit, or one bit flipped) at pseudo-random places in the
// first and in the last `span` bytes.
std::vector<TDamaged> DamagedMp3(const std::string& good, size_t span, size_t count) {
    std::vector<TDamaged> out;
    span = std::min(span, good.size());
    for (size_t i = 0; i < count; ++i) {
        const size_t cut = good.size() * i / count;
        out.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    }
    uint32_t seed = 0x1B873593u;
    const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, '9'};
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t offset = (seed >> 8) % span;
        const size_t pos = i % 2 == 0 ? offset : good.size() - 1 - offset;
        std::string bytes = good;
        const uint8_t old = static_cast<uint8_t>(bytes[pos]);
        const uint8_t now = i % 6 == 5 ? static_cast<uint8_t>(old ^ (1u << (seed & 7))) : values[(seed >> 4) % 5];
        if (now == old) continue;
        bytes[pos] = static_cast<char>(now);
        out.push_back({"byte " + std::to_string(pos) + " set to " + std::to_string(now), std::move(bytes)});
    }
    return out;
}

// The fixture's audio with every kind of end tag: APE, Lyrics3, ID3v1.
std::string WithEndTags(const std::string& audio) {
    const std::string ape =
        qvtest::ApeTag(qvtest::ApeItem("Title", "Ape title") + qvtest::ApeItem("Artist", "Ape artist"), 2, true);
    const std::string lyrics3Body = "LYRICSBEGININD0000210ETT00033An extended title of 33 bytes....LYR00005la la";
    char size[8];
    snprintf(size, sizeof size, "%06u", static_cast<unsigned>(lyrics3Body.size()));
    std::string id3v1(128, '\0');
    id3v1.replace(0, 8, "TAGTitle");
    id3v1[126] = 3;
    id3v1[127] = 17;
    return audio + ape + lyrics3Body + size + "LYRICS200" + id3v1;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(DamagedMp3Files, ReadersWritersAndRemovers) {
    const std::string lame = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-id3v23-id3v1.mp3"));
    const std::string vbr = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-vbr-id3v1.mp3"));
    const std::string ffmpeg = qvtest::ReadFileBytes(qvtest::DataFile(L"mp3-ffmpeg-id3v24.mp3"));
    const std::pair<const char*, std::string> fixtures[] = {
        {"lame id3v2.3 + id3v1", lame},
        {"lame vbr + id3v1", vbr},
        {"ffmpeg id3v2.4 with APE, Lyrics3, ID3v1", WithEndTags(ffmpeg)},
    };
    qvtest::TempDir dir;
    const std::wstring path = dir.File(L"damaged.mp3");
    for (const auto& [name, good] : fixtures) {
        SCOPED_TRACE(name);
        for (const TDamaged& d : DamagedMp3(good, 1500, 120)) {
            SCOPED_TRACE(d.What);
            const int64_t size = static_cast<int64_t>(d.Bytes.size());

            // The MPEG reader (with the ID3v1 and ID3v2 readers inside).
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TMPEGaudio mpeg;
            EXPECT_TRUE(mpeg.ReadFromFile(path));
            if (mpeg.Frame().Found) {
                EXPECT_GE(mpeg.MPEGStart(), mpeg.ID3v2().Size());
                EXPECT_LT(mpeg.MPEGStart(), size);
                EXPECT_LE(mpeg.MPEGEnd(), size);
            }
            EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));

            // ID3v1 with Lyrics3: a save replaces exactly the blocks the
            // reader saw, and a removal then leaves what stood in front.
            TID3v1 v1;
            ASSERT_TRUE(v1.ReadFromFile(path));
            const std::string front = d.Bytes.substr(0, static_cast<size_t>(size - v1.TagSize()));
            v1.SetTitle("Fuzz");
            v1.Lyrics = "new lyrics";
            if (v1.SaveToFile(path)) {
                const std::string saved = qvtest::ReadFileBytes(path);
                EXPECT_TRUE(StartsWith(saved, front));
                TID3v1 back;
                ASSERT_TRUE(back.ReadFromFile(path));
                EXPECT_EQ(back.Title(), "Fuzz");
                EXPECT_EQ(back.Lyrics, "new lyrics");
                EXPECT_EQ(static_cast<int64_t>(saved.size()), static_cast<int64_t>(front.size()) + back.TagSize());
                EXPECT_TRUE(back.RemoveFromFile(path, false));
                EXPECT_TRUE(front == qvtest::ReadFileBytes(path));
            } else {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
            }

            // APE: removal keeps what stands in front of the tag and the
            // ID3v1 block behind it.
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TAPETag ape;
            const bool apeRead = ape.ReadFromFile(path);
            EXPECT_EQ(apeRead, size >= 32);
            if (!ape.RemoveTagFromFile(path) || !ape.Exists()) {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
            } else {
                // Exactly the tag (items and footer, and the header when it
                // has one) is gone from in front of the ID3v1 block.
                const std::string after = qvtest::ReadFileBytes(path);
                const int64_t cut = size - static_cast<int64_t>(after.size());
                EXPECT_TRUE(cut == ape.Size() || cut == ape.Size() + 32);
                const bool id3v1 = size >= 128 + 32 && d.Bytes.compare(d.Bytes.size() - 128, 3, "TAG") == 0;
                const size_t end = d.Bytes.size() - (id3v1 ? 128 : 0);
                EXPECT_TRUE(after == d.Bytes.substr(0, end - static_cast<size_t>(cut)) + d.Bytes.substr(end));
            }

            // Simple ID3v2: removal drops exactly the tag the reader sized.
            ASSERT_TRUE(qvtest::WriteFileBytes(path, d.Bytes));
            TID3v2 v2;
            EXPECT_EQ(v2.ReadFromFile(path), size >= 10);
            const int64_t tagSize = v2.Size();
            if (v2.RemoveFromFile(path)) {
                EXPECT_TRUE(d.Bytes.substr(static_cast<size_t>(tagSize)) == qvtest::ReadFileBytes(path));
            } else {
                EXPECT_TRUE(d.Bytes == qvtest::ReadFileBytes(path));
            }
            EXPECT_FALSE(qvtest::FileExists(path + L"~"));
        }
    }
}
