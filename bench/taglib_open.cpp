// Reference for the file-open benchmark, built natively on Linux by
// bench/run_bench.sh: TagLib reads the tags and stream properties of every
// file (for MP3 the SYLT frames, for WMA the synchronised-lyrics attribute,
// for FLAC the pictures), then OpenSSL's MD5 hashes the same 163,840 bytes
// that the audio checksum covers.
//   taglib_open FORMAT FOLDER OFFSET PASSES
// Prints "key=value" lines like qv_bench.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t ChecksumLength = 163840;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What TagLib found, summed so the reads cannot be optimised away.
size_t ReadWithTagLib(const std::string& format, const char* path) {
    size_t found = 0;
    auto common = [&](TagLib::File& file) {
        if (!file.isValid()) return false;
        if (TagLib::Tag* tag = file.tag()) found += tag->artist().size() + tag->title().size();
        if (TagLib::AudioProperties* p = file.audioProperties()) found += p->lengthInMilliseconds() + p->bitrate();
        return true;
    };
    if (format == "mp3") {
        TagLib::MPEG::File file(path, true, TagLib::AudioProperties::Average);
        if (common(file) && file.hasID3v2Tag()) {
            for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameListMap()["SYLT"]) {
                auto* sylt = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(frame);
                if (sylt)
                    for (const auto& line : sylt->synchedText()) found += line.text.size();
            }
            found += static_cast<size_t>(file.firstFrameOffset());
        }
    } else if (format == "wma") {
        TagLib::ASF::File file(path, true, TagLib::AudioProperties::Average);
        if (common(file)) {
            const auto& map = file.tag()->attributeListMap();
            auto it = map.find("WM/Lyrics_Synchronised");
            if (it != map.end() && !it->second.isEmpty()) found += it->second.front().toByteVector().size();
        }
    } else if (format == "ogg") {
        TagLib::Ogg::Vorbis::File file(path, true, TagLib::AudioProperties::Average);
        common(file);
    } else if (format == "flac") {
        TagLib::FLAC::File file(path, true, TagLib::AudioProperties::Average);
        if (common(file)) found += file.pictureList().size();
    }
    return found;
}

// OpenSSL's MD5 of the checksum's bytes (zeros where the file ends).
std::string Md5OfBlock(const char* path, long long offset, std::vector<unsigned char>& buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return std::string();
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = pread(fd, buffer.data() + total, buffer.size() - total, offset + total);
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(buffer.data(), buffer.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof(two), "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: taglib_open FORMAT FOLDER OFFSET PASSES\n");
        return 2;
    }
    const std::string format = argv[1];
    const std::string folder = argv[2];
    const long long offset = std::atoll(argv[3]);
    const int passes = std::atoi(argv[4]);

    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > format.size() && name.compare(name.size() - format.size(), format.size(), format) == 0)
                files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "no files\n");
        return 2;
    }

    std::vector<unsigned char> buffer(ChecksumLength);
    std::vector<double> read, hash, both;
    size_t found = 0;
    const std::string checksum = Md5OfBlock(files.front().c_str(), offset, buffer);
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string& file : files) {
            const double t0 = NowMs();
            found += ReadWithTagLib(format, file.c_str());
            const double t1 = NowMs();
            if (Md5OfBlock(file.c_str(), offset, buffer) != checksum) found = 0;
            const double t2 = NowMs();
            read.push_back(t1 - t0);
            hash.push_back(t2 - t1);
            both.push_back(t2 - t0);
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("taglib.files=%zu\n", files.size());
    std::printf("taglib.found=%zu\n", found);
    std::printf("taglib.checksum=%s\n", checksum.c_str());
    std::printf("taglib.read_median_ms=%.4f\n", Median(read));
    std::printf("taglib.md5_median_ms=%.4f\n", Median(hash));
    std::printf("taglib.sum_median_ms=%.4f\n", Median(both));
    std::printf("taglib.peak_rss_kb=%ld\n", usage.ru_maxrss);
    return 0;
}
