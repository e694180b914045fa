/*
 * Decodes a JPEG with libjpeg into a top-down 24-bit DIB section and keeps the original bytes, so
 * the picture can be drawn and also saved back unchanged. LoadFromFile reads the whole file and
 * passes it to LoadFromBytes, which checks the size and calls Decode. The image takes the bitmap
 * and bytes only after a successful decode, so any failure leaves it cleared. Decode sends
 * libjpeg's fatal errors and the scan limit through a longjmp back to its own setjmp, and Draw
 * stretches the bitmap, centred, into a rectangle.
 */
#include "tag_dialogs/JPEGImage.h"

#include <csetjmp>
#include <cstdio>

#include "base/SafeReplace.h"
#include "base/Streams.h"

extern "C" {
#include <jpeglib.h>
}

namespace qv {

namespace {

// Public must stay the first member: libjpeg hands back &Public as info->err, and the callbacks
// cast that pointer to TErrorManager to reach Jump.
struct TErrorManager {
    jpeg_error_mgr Public;
    jmp_buf Jump;
};

// A crafted progressive file can repeat its scans thousands of times, each
// one a pass over the whole picture: stop once there are more than any
// encoder writes.
void LimitScans(j_common_ptr info) {
    // libjpeg calls this progress monitor while decoding; once more than MaxScans (100) input
    // scans are read, it leaves through the same jump as an error.
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > TJPEGImage::MaxScans)
        longjmp(reinterpret_cast<TErrorManager*>(info->err)->Jump, 1);
}

// Replaces libjpeg's default fatal-error handler, which ends the program, with a jump back into
// Decode.
void ErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<TErrorManager*>(info->err)->Jump, 1);
}

void SilentMessage(j_common_ptr) {}

struct TDecodeResult {
    HBITMAP Bitmap = nullptr;
    int Width = 0;
    int Height = 0;
    bool Grayscale = false;
};

// Plain C-style decoding: nothing with a destructor lives across setjmp.
bool Decode(const unsigned char* data, unsigned long size, TDecodeResult* result) {
    jpeg_decompress_struct info;
    TErrorManager errors;
    info.err = jpeg_std_error(&errors.Public);
    errors.Public.error_exit = ErrorExit;
    errors.Public.output_message = SilentMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = LimitScans;
    // Reached a second time, with a nonzero value, from ErrorExit or LimitScans: the decompressor
    // is freed, and any bitmap already created for the scanlines is deleted so that no partial
    // picture is returned.
    if (setjmp(errors.Jump)) {
        jpeg_destroy_decompress(&info);
        if (result->Bitmap) ::DeleteObject(result->Bitmap);
        result->Bitmap = nullptr;
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The pixel count is taken in 64 bits so large sides cannot overflow; for example 8000 × 6000
    // = 48,000,000 exceeds MaxPixels and is refused before any bitmap is allocated.
    const uint64_t pixels = uint64_t(info.image_width) * info.image_height;
    if (info.image_width == 0 || info.image_height == 0 || pixels > TJPEGImage::MaxPixels ||
        info.image_width > 65500 || info.image_height > 65500) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Read from the source before the output is forced to BGR, so a grey picture still reports 8
    // bits per pixel although its bitmap holds three bytes per pixel.
    result->Grayscale = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = JCS_EXT_BGR;  // the byte order of a 24-bit DIB
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top-down rows
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap is stored in result before any scanline is read, so the error path above can
    // delete it.
    result->Bitmap = ::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!result->Bitmap || !bits) {
        jpeg_destroy_decompress(&info);
        result->Bitmap = nullptr;
        return false;
    }
    // DIB rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
    // 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(bits) + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result->Width = width;
    result->Height = height;
    return true;
}

} // namespace

// Clearing first means every failed load leaves the image empty, and the MaxFileSize bound keeps
// the length within what is cast to unsigned long for libjpeg.
bool TJPEGImage::LoadFromBytes(const std::string& bytes) {
    Clear();
    if (bytes.empty() || bytes.size() > static_cast<size_t>(MaxFileSize)) return false;
    TDecodeResult result;
    if (!Decode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                &result))
        return false;
    FBitmap.reset(result.Bitmap);
    FWidth = result.Width;
    FHeight = result.Height;
    FGrayscale = result.Grayscale;
    FBytes = bytes;
    return true;
}

bool TJPEGImage::LoadFromFile(const std::wstring& fileName) {
    Clear();
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
        const int64_t size = file.Size();
        // Empty or oversized files are refused before the buffer is allocated, and a short read
        // fails rather than decoding part of a picture.
        if (size <= 0 || size > MaxFileSize) return false;
        std::string bytes(static_cast<size_t>(size), '\0');
        if (file.Read(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) return false;
        return LoadFromBytes(bytes);
    } catch (...) {
        return false;
    }
}

bool TJPEGImage::SaveToFile(const std::wstring& fileName) const {
    if (FBytes.empty()) return false;
    return ReplaceFileSafely(fileName, [this](TStream& out) {
        out.WriteBuffer(FBytes.data(), FBytes.size());
        return true;
    });
}

void TJPEGImage::Clear() {
    FBitmap.reset();
    FBytes.clear();
    FWidth = FHeight = 0;
    FGrayscale = false;
}

void TJPEGImage::Draw(HDC dc, const RECT& area) const {
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    if (Empty() || areaWidth <= 0 || areaHeight <= 0) return;
    // Scale to fit, never beyond the picture's own size.
    int w = FWidth, h = FHeight;
    // Example: an 800 × 600 picture in a 400 × 400 area compares 800·400 = 320,000 with 600·400 =
    // 240,000, so the width limits it: w = 400, h = 300, drawn 50 pixels below the top; a picture
    // that already fits keeps its own size.
    if (w > areaWidth || h > areaHeight) {
        if (int64_t(FWidth) * areaHeight > int64_t(FHeight) * areaWidth) {
            w = areaWidth;
            h = static_cast<int>(int64_t(FHeight) * areaWidth / FWidth);
        } else {
            h = areaHeight;
            w = static_cast<int>(int64_t(FWidth) * areaHeight / FHeight);
        }
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    const int x = area.left + (areaWidth - w) / 2;
    const int y = area.top + (areaHeight - h) / 2;
    UniqueDC memory(::CreateCompatibleDC(dc));
    if (!memory) return;
    ScopedSelectObject select(memory.get(), FBitmap.get());
    // HALFTONE stretching needs the brush origin set after the mode is chosen; the previous mode
    // is put back once the copy is done.
    const int oldMode = ::SetStretchBltMode(dc, HALFTONE);
    ::SetBrushOrgEx(dc, 0, 0, nullptr);
    ::StretchBlt(dc, x, y, w, h, memory.get(), 0, 0, FWidth, FHeight, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
}

} // namespace qv
