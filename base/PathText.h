// Shortening a path to a pixel width by replacing leading folders with "...",
// keeping the drive and the file name ("C:\...\Album\Song.mp3").
#pragma once

#include <string>

#include <windows.h>

namespace qv {

std::wstring MinimizeName(const std::wstring& path, HDC dc, int maxWidth);

} // namespace qv
