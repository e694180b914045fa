// Reference for the file-open benchmark, built natively on Linux by
// bench/run_bench.sh: TagLib reads the tags and stream properties of every
// file (for MP3 the SYLT frames, for WMA the synchronised-lyrics attribute,
// for FLAC the pictures), then OpenSSL's MD5 hashes the bytes the audio
// checksum covers, from the audio-data offset the reference finds itself (so
// agreeing checksums also check the program's offsets). FOLDER holds one
// subfolder of copies per tag layout; every figure is per layout.
//   taglib_open FORMAT FOLDER PASSES
// Prints "key=value" lines like qv_bench.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The largest number of bytes the checksum covers; fewer are used where the file ends sooner.
constexpr size_t ChecksumLength = 163840;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// With an even count, the two middle values are averaged, e.g. {1,2,3,4} gives 2.5.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What TagLib found, summed so the reads cannot be optimised away, and for
// MP3 the audio-data offset as TagLib sees it (its first MPEG frame).
struct TagLibRead {
    size_t Found = 0;
    // False leaves Found and Mp3Offset untouched, since no further reads happen.
    bool Valid = false;
    // Stays 0 for every format but MP3.
    long long Mp3Offset = 0;
};

TagLibRead ReadWithTagLib(const std::string& format, const char* path) {
    TagLibRead result;
    auto common = [&](TagLib::File& file) {
        result.Valid = file.isValid();
        if (!result.Valid) return false;
        if (TagLib::Tag* tag = file.tag()) result.Found += tag->artist().size() + tag->title().size();
        // Length and bitrate are added only to give the reads a visible use, not as a meaningful
        // sum.
        if (TagLib::AudioProperties* p = file.audioProperties()) result.Found += p->lengthInMilliseconds() + p->bitrate();
        return true;
    };
    if (format == "mp3") {
        TagLib::MPEG::File file(path, true, TagLib::AudioProperties::Average);
        if (common(file)) {
            if (file.hasID3v2Tag()) {
                // Only frames that cast to SynchronizedLyricsFrame contribute their lyric text
                // lengths.
                for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameListMap()["SYLT"]) {
                    auto* sylt = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(frame);
                    if (sylt)
                        for (const auto& line : sylt->synchedText()) result.Found += line.text.size();
                }
            }
            // Passed on to ReferenceChecksum as the start of the MP3 audio data.
            result.Mp3Offset = file.firstFrameOffset();
        }
    } else if (format == "wma") {
        TagLib::ASF::File file(path, true, TagLib::AudioProperties::Average);
        if (common(file)) {
            const auto& map = file.tag()->attributeListMap();
            auto it = map.find("WM/Lyrics_Synchronised");
            // Only the first attribute's byte size counts.
            if (it != map.end() && !it->second.isEmpty()) result.Found += it->second.front().toByteVector().size();
        }
    } else if (format == "ogg") {
        TagLib::Ogg::Vorbis::File file(path, true, TagLib::AudioProperties::Average);
        common(file);
    } else if (format == "flac") {
        TagLib::FLAC::File file(path, true, TagLib::AudioProperties::Average);
        if (common(file)) result.Found += file.pictureList().size();
    }
    return result;
}

uint32_t U32LE(const std::vector<unsigned char>& d, size_t pos) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | (pos + i < d.size() ? d[pos + i] : 0);
    return v;
}

// The Ogg Vorbis audio-data offset, found apart from the program's reader:
// the comment fields are read straight from the file (page headers inside a
// comment packet that spans pages count as field bytes), and the offset is
// the end of that read plus 12. A short file keeps what it has of a number.
long long OggOffset(const std::vector<unsigned char>& d) {
    const size_t size = d.size();
    size_t prefix = 0;
    // A leading ID3v2 tag is skipped by its syncsafe size (7 bits from each of four bytes) plus
    // the 10-byte header.
    if (size >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3') {
        prefix = ((d[6] & 0x7Fu) << 21 | (d[7] & 0x7Fu) << 14 | (d[8] & 0x7Fu) << 7 | (d[9] & 0x7Fu)) + 10;
        // The footer flag adds another 10 bytes.
        if (d[5] & 0x10) prefix += 10;
        // A tag size past the end of the file is ignored and parsing starts at 0.
        if (prefix > size) prefix = 0;
    }
    // Any structure that does not fit falls back to an offset of 12.
    if (prefix + 27 >= size) return 12;
    // The second page begins after the first page's 27-byte header, its segment table (length in
    // byte 26) and the 30-byte identification packet.
    const size_t second = prefix + 27 + d[prefix + 26] + 30;
    if (second + 27 >= size) return 12;
    // The comment packet starts after the second page's header and segment table.
    const size_t comment = second + 27 + d[second + 26];
    static const unsigned char magic[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    if (comment + 7 > size || std::memcmp(&d[comment], magic, 7) != 0) return 12;
    size_t pos = comment + 7;
    uint32_t length = 0, fields = 0;
    auto readU32 = [&](uint32_t old) {
        const size_t got = std::min<size_t>(4, size - pos);
        uint32_t value = old;
        // Only the bytes present replace the matching low bytes of the old value, e.g. old 0 with
        // two bytes 05 01 left gives 0x0105.
        for (size_t i = 0; i < got; ++i) value = (value & ~(0xFFu << (8 * i))) | uint32_t(d[pos + i]) << (8 * i);
        pos += got;
        return value;
    };
    // Pass 0 reads the vendor length, skips the vendor string and then reads the field count;
    // passes 1 to fields each skip one field, so the loop runs fields + 1 times unless the data
    // ends first.
    for (uint64_t index = 0; index <= fields && pos < size; ++index) {
        length = readU32(length);
        pos += std::min<size_t>(length, size - pos);
        if (index == 0) fields = readU32(fields);
    }
    return static_cast<long long>(pos) + 12;
}

// Returns false only when the file cannot be opened; a short read keeps the bytes obtained.
bool ReadWhole(const char* path, std::vector<unsigned char>& data) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    data.resize(static_cast<size_t>(st.st_size));
    size_t total = 0;
    while (total < data.size()) {
        const ssize_t got = pread(fd, data.data() + total, data.size() - total, static_cast<off_t>(total));
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    // Shrinks to what was actually read, so later size checks use real bytes.
    data.resize(total);
    return true;
}

std::string Hex(const unsigned char* digest, unsigned length) {
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof(two), "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

// OpenSSL's MD5 of the checksum's bytes (at most 163,840, fewer where the
// file ends), from the reference's own audio-data offset: TagLib's first
// MPEG frame, the ASF header's size plus 24, the Ogg rule above, 0 for FLAC.
std::string ReferenceChecksum(const std::string& format, const char* path, long long mp3Offset,
                              std::vector<unsigned char>& buffer, long long& offset) {
    // FLAC and a WMA whose first 24 bytes cannot be read keep offset 0.
    offset = 0;
    if (format == "ogg") {
        // The whole Ogg file goes into the caller's buffer, so repeated calls reuse one
        // allocation.
        std::vector<unsigned char>& whole = buffer;
        if (!ReadWhole(path, whole)) return std::string();
        offset = OggOffset(whole);
        // An offset at or past the end gives an empty checksum.
        if (offset >= static_cast<long long>(whole.size())) return std::string();
        const size_t n = std::min(ChecksumLength, whole.size() - static_cast<size_t>(offset));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(whole.data() + offset, n, digest, &length, EVP_md5(), nullptr);
        return Hex(digest, length);
    }
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return std::string();
    if (format == "mp3") {
        offset = mp3Offset;
    } else if (format == "wma") {
        unsigned char head[24] = {};
        if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
            unsigned long long headerSize = 0;
            // Reads the 8 bytes at 16..23 as a little-endian header size.
            for (int i = 7; i >= 0; --i) headerSize = headerSize << 8 | head[16 + i];
            offset = static_cast<long long>(headerSize) + 24;
        }
    }
    // Reads up to ChecksumLength bytes starting at the offset, stopping early at end of file.
    buffer.resize(ChecksumLength);
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = pread(fd, buffer.data() + total, buffer.size() - total, offset + static_cast<off_t>(total));
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    // An empty file region gives an empty checksum rather than the digest of nothing.
    if (total == 0) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(buffer.data(), total, digest, &length, EVP_md5(), nullptr);
    return Hex(digest, length);
}

// Returns bare names, not full paths, sorted by byte order; stat follows links when deciding file
// or folder.
std::vector<std::string> Entries(const std::string& folder, bool folders, const std::string& suffix = "") {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (stat((folder + "/" + name).c_str(), &st) != 0) continue;
            if (folders != S_ISDIR(st.st_mode)) continue;
            // The name must be strictly longer than the suffix, so a file named exactly ".mp3" is
            // skipped.
            if (!folders && !(name.size() > suffix.size() &&
                              name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
                continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: taglib_open FORMAT FOLDER PASSES\n");
        return 2;
    }
    const std::string format = argv[1];
    const std::string folder = argv[2];
    // A non-numeric PASSES gives 0, so no timed runs happen and every median prints as 0.
    const int passes = std::atoi(argv[3]);
    // Each subfolder is one tag layout; loose files directly in FOLDER are ignored.
    const std::vector<std::string> layouts = Entries(folder, true);
    if (layouts.empty()) {
        std::fprintf(stderr, "no layouts\n");
        return 2;
    }
    std::vector<unsigned char> buffer;
    size_t found = 0;
    for (const std::string& layout : layouts) {
        std::vector<std::string> files;
        for (const std::string& name : Entries(folder + "/" + layout, false, "." + format))
            files.push_back(folder + "/" + layout + "/" + name);
        if (files.empty()) continue;
        // The first file of a layout sets the expected checksum and offset, and its validity is
        // reported.
        const TagLibRead first = ReadWithTagLib(format, files.front().c_str());
        long long offset = 0;
        // Every other copy in the layout is checked against this checksum.
        const std::string checksum =
            ReferenceChecksum(format, files.front().c_str(), first.Mp3Offset, buffer, offset);
        std::vector<double> read, hash, both;
        size_t mismatches = 0;
        // Each pass times every file, so each median is taken over passes × files samples.
        for (int pass = 0; pass < passes; ++pass) {
            for (const std::string& file : files) {
                const double t0 = NowMs();
                const TagLibRead got = ReadWithTagLib(format, file.c_str());
                const double t1 = NowMs();
                long long at = 0;
                // The hash time includes opening and reading the file, not only MD5.
                if (ReferenceChecksum(format, file.c_str(), got.Mp3Offset, buffer, at) != checksum) ++mismatches;
                const double t2 = NowMs();
                found += got.Found;
                read.push_back(t1 - t0);
                hash.push_back(t2 - t1);
                both.push_back(t2 - t0);
            }
        }
        // Keys look like "taglib.<layout>.read_median_ms".
        const std::string key = "taglib." + layout + ".";
        std::printf("%sfiles=%zu\n", key.c_str(), files.size());
        std::printf("%svalid=%d\n", key.c_str(), first.Valid ? 1 : 0);
        std::printf("%soffset=%lld\n", key.c_str(), offset);
        std::printf("%schecksum=%s\n", key.c_str(), checksum.c_str());
        std::printf("%smismatches=%zu\n", key.c_str(), mismatches);
        std::printf("%sread_median_ms=%.4f\n", key.c_str(), Median(read));
        std::printf("%smd5_median_ms=%.4f\n", key.c_str(), Median(hash));
        std::printf("%ssum_median_ms=%.4f\n", key.c_str(), Median(both));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("taglib.found=%zu\n", found);
    // On Linux, ru_maxrss is reported in kilobytes.
    std::printf("taglib.peak_rss_kb=%ld\n", usage.ru_maxrss);
    return 0;
}
