// A JPEG picture as the tag dialogs show it: the file's bytes kept as they
// are (so saving or writing them back loses nothing) and decoded at once
// into a bitmap for the screen.
#pragma once

#include <cstdint>
#include <string>

#include "base/Handles.h"

namespace qv {

class TJPEGImage {
public:
    // Pictures larger than this are refused before anything is allocated.
    static constexpr uint64_t MaxPixels = 40'000'000;
    // A picture file larger than this is not read.
    static constexpr int64_t MaxFileSize = 64 * 1024 * 1024;
    // A progressive picture with more scans than this is not readable
    // (encoders write about ten).
    static constexpr int MaxScans = 100;

    TJPEGImage() = default;
    TJPEGImage(const TJPEGImage&) = delete;
    TJPEGImage& operator=(const TJPEGImage&) = delete;
    TJPEGImage(TJPEGImage&&) = default;
    TJPEGImage& operator=(TJPEGImage&&) = default;

    // Decodes the bytes; on failure the image is left empty and false is
    // returned.
    bool LoadFromBytes(const std::string& bytes);
    bool LoadFromFile(const std::wstring& fileName);
    // Writes the picture's bytes unchanged (built beside, then replaces).
    bool SaveToFile(const std::wstring& fileName) const;
    void Clear();

    bool Empty() const { return !FBitmap; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // 8 for a picture of one grey channel, else 24.
    int BitsPerPixel() const { return FGrayscale ? 8 : 24; }
    const std::string& Bytes() const { return FBytes; }
    // A top-down 24-bit DIB section owned by the image.
    HBITMAP Bitmap() const { return static_cast<HBITMAP>(FBitmap.get()); }

    // Draws the picture into `area` keeping its proportions, centred.
    void Draw(HDC dc, const RECT& area) const;

private:
    std::string FBytes;
    UniqueGdiObject FBitmap;
    int FWidth = 0;
    int FHeight = 0;
    bool FGrayscale = false;
};

} // namespace qv
