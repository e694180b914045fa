// The pictures of the folder page's file tree and of the search summary: one
// per node state, drawn in code at any size (12 pixels in the tree, 16 in
// the summary).
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace qv {

// A node's picture; from niFoundNotSaved on it is a file node.
enum TFileNodeImage : int {
    niDrive = 0,            // root node of a drive's root folder
    niFolder = 1,           // folder without audio files of its own
    niFolderWithFiles = 2,  // folder holding at least one audio file
    niFoundNotSaved = 3,    // lyrics found, no file written
    niNoLyrics = 4,         // no lyrics found
    niSaved = 5,            // lyrics found and .lrc file written
    niPending = 6,          // not yet searched, or skipped
    niNoTagTitle = 7,       // not found, and the file has no title in its tag
};
constexpr int NodeImageCount = 8;

inline bool IsFileNodeImage(int image) { return image >= niFoundNotSaved; }

// Draws picture `image` filling `area` (a square works best).
void DrawNodePicture(HDC dc, const RECT& area, int image);

// An image list of the eight pictures, `size` pixels square, in the order of
// TFileNodeImage. The caller destroys it (ImageList_Destroy).
HIMAGELIST CreateNodeImageList(int size);

// The colour that marks each picture (its centre is drawn in it), for tests
// and for anyone who wants to tell the pictures apart.
COLORREF NodePictureColor(int image);

} // namespace qv
