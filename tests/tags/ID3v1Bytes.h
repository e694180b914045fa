// ID3v1 and Lyrics3 v2.00 block bytes for the tag tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvtest {

// A 128-byte ID3v1 block from its fields (text fields zero-padded), with
// the artist "Artist" and the year 1999.
inline std::string ID3v1Block(const std::string& title, const std::string& comment30, uint8_t genre = 255) {
    std::string b(128, '\0');
    b.replace(0, 3, "TAG");
    b.replace(3, title.size(), title);
    b.replace(33, 6, "Artist");
    b.replace(93, 4, "1999");
    b.replace(97, comment30.size(), comment30);
    b[127] = static_cast<char>(genre);
    return b;
}

// A Lyrics3 block around its fields, with its size and end mark.
inline std::string Lyrics3Block(const std::string& fields) {
    std::string body = "LYRICSBEGIN" + fields;
    char size[8];
    snprintf(size, sizeof size, "%06u", static_cast<unsigned>(body.size()));
    return body + size + "LYRICS200";
}

} // namespace qvtest
