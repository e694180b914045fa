/*
 * Draws each node-state picture with GDI on a 16 by 16 grid scaled to the square that fits the
 * area, and builds an image list from them. Each picture is painted onto a magenta background and
 * added masked, so the magenta turns transparent. Colors is indexed by TFileNodeImage, and every
 * picture gets a small centre dot in its own colour, which NodePictureColor reports.
 */
#include "app/NodePictures.h"

#include <algorithm>
#include <initializer_list>

#include "base/Handles.h"

namespace qv {

namespace {

// ImageList_AddMasked turns every pixel of this colour transparent, so no picture may draw in it;
// it is also what NodePictureColor returns for an out-of-range image.
constexpr COLORREF Transparent = RGB(255, 0, 255);
constexpr COLORREF Outline = RGB(64, 64, 64);

// Entries must stay in the order of the TFileNodeImage values 0 to 7.
constexpr COLORREF Colors[NodeImageCount] = {
    RGB(150, 150, 160),  // drive: grey box
    RGB(240, 200, 60),   // folder: yellow
    RGB(240, 200, 60),   // folder with files: yellow, with a blue mark
    RGB(40, 110, 220),   // found, not saved: blue disc
    RGB(210, 40, 40),    // no lyrics: red cross
    RGB(30, 160, 60),    // saved: green disc with a tick
    RGB(200, 200, 200),  // pending: light grey ring
    RGB(240, 140, 20),   // no title: orange triangle
};

void FillRect(HDC dc, int l, int t, int r, int b, COLORREF color) {
    RECT rc{l, t, r, b};
    UniqueGdiObject brush(::CreateSolidBrush(color));
    ::FillRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
}

// Brush and pen are selected for the draw call and put back in reverse order before both are
// deleted, so no deleted object stays selected in the DC.
void Shape(HDC dc, COLORREF fill, COLORREF line, int width, auto draw) {
    UniqueGdiObject brush(::CreateSolidBrush(fill));
    UniqueGdiObject pen(::CreatePen(PS_SOLID, width, line));
    ScopedSelectObject b(dc, brush.get());
    ScopedSelectObject p(dc, pen.get());
    draw();
}

// Polyline uses only the pen, so lines are never filled.
void Line(HDC dc, COLORREF color, int width, std::initializer_list<POINT> points) {
    UniqueGdiObject pen(::CreatePen(PS_SOLID, width, color));
    ScopedSelectObject p(dc, pen.get());
    ::Polyline(dc, points.begin(), static_cast<int>(points.size()));
}

} // namespace

COLORREF NodePictureColor(int image) {
    return image >= 0 && image < NodeImageCount ? Colors[image] : Transparent;
}

void DrawNodePicture(HDC dc, const RECT& area, int image) {
    if (image < 0 || image >= NodeImageCount) return;
    // The picture uses the shorter side, centred in the area. Example: a 20 by 16 area gives s =
    // 16, x = left + 2, y = top; below 4 pixels nothing is drawn.
    const int s = std::min(area.right - area.left, area.bottom - area.top);
    if (s < 4) return;
    const int x = area.left + (area.right - area.left - s) / 2;
    const int y = area.top + (area.bottom - area.top - s) / 2;
    // Grid units are sixteenths with integer division: at s = 12, X(15) = x + 180 / 16 = x + 11.
    auto X = [&](int sixteenths) { return x + sixteenths * s / 16; };
    auto Y = [&](int sixteenths) { return y + sixteenths * s / 16; };
    // From 16 pixels up the lines are 2 wide; the cross adds one more.
    const int pen = s >= 16 ? 2 : 1;
    const COLORREF color = Colors[image];

    switch (image) {
    case niDrive:
        Shape(dc, color, Outline, 1, [&] { ::Rectangle(dc, X(1), Y(5), X(15), Y(12)); });
        FillRect(dc, X(11), Y(6), X(13), Y(8), RGB(60, 200, 60));
        break;
    case niFolder:
    case niFolderWithFiles:
        Shape(dc, color, Outline, 1, [&] {
            const POINT folder[] = {{X(1), Y(3)}, {X(6), Y(3)}, {X(7), Y(5)}, {X(15), Y(5)}, {X(15), Y(14)}, {X(1), Y(14)}};
            ::Polygon(dc, folder, 6);
        });
        if (image == niFolderWithFiles)
            Shape(dc, RGB(40, 110, 220), RGB(40, 110, 220), 1, [&] { ::Ellipse(dc, X(10), Y(10), X(15), Y(15)); });
        break;
    case niFoundNotSaved:
        Shape(dc, color, Outline, 1, [&] { ::Ellipse(dc, X(1), Y(1), X(15), Y(15)); });
        break;
    case niNoLyrics:
        Line(dc, color, pen + 1, {{X(3), Y(3)}, {X(13), Y(13)}});
        Line(dc, color, pen + 1, {{X(13), Y(3)}, {X(3), Y(13)}});
        break;
    case niSaved:
        Shape(dc, color, Outline, 1, [&] { ::Ellipse(dc, X(1), Y(1), X(15), Y(15)); });
        Line(dc, RGB(255, 255, 255), pen, {{X(4), Y(8)}, {X(7), Y(11)}, {X(12), Y(5)}});
        break;
    case niPending:
        Shape(dc, RGB(245, 245, 245), RGB(120, 120, 120), 1, [&] { ::Ellipse(dc, X(3), Y(3), X(13), Y(13)); });
        FillRect(dc, X(6), Y(6), X(10), Y(10), color);
        break;
    case niNoTagTitle:
        Shape(dc, color, Outline, 1, [&] {
            const POINT triangle[] = {{X(8), Y(1)}, {X(15), Y(14)}, {X(1), Y(14)}};
            ::Polygon(dc, triangle, 3);
        });
        break;
    default:
        break;
    }
    // The centre always shows the picture's own colour (the folders' body).
    const int cx = area.left + (area.right - area.left) / 2, cy = area.top + (area.bottom - area.top) / 2;
    // The centre comes from the whole area, not the square. FillRect leaves out the right and
    // bottom edges, so this is 2 by 2: for a 12-pixel area, cx = 6 fills columns 5 and 6.
    FillRect(dc, cx - 1, cy - 1, cx + 1, cy + 1, color);
}

HIMAGELIST CreateNodeImageList(int size) {
    // ILC_MASK is needed for the masked add below; space is reserved for all eight pictures, with
    // growth 0.
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, NodeImageCount, 0);
    if (!list) return nullptr;
    UniqueDC screen(::CreateCompatibleDC(nullptr));
    HDC desktop = ::GetDC(nullptr);
    for (int image = 0; image < NodeImageCount; ++image) {
        // Made compatible with the screen DC, not the memory DC, because a bitmap compatible with
        // a fresh memory DC is monochrome.
        UniqueGdiObject bitmap(::CreateCompatibleBitmap(desktop, size, size));
        {
            // The selection ends before the bitmap is passed to the list, since the list must not
            // get a bitmap still selected into a DC.
            ScopedSelectObject select(screen.get(), bitmap.get());
            FillRect(screen.get(), 0, 0, size, size, Transparent);
            const RECT area{0, 0, size, size};
            DrawNodePicture(screen.get(), area, image);
        }
        ImageList_AddMasked(list, static_cast<HBITMAP>(bitmap.get()), Transparent);
    }
    ::ReleaseDC(nullptr, desktop);
    return list;
}

} // namespace qv
