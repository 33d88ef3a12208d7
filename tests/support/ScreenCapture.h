// What the screen shows, captured as a 24-bit picture and saved as a .bmp file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A bottom-up 24-bit picture, laid out as a .bmp file holds it.
struct ScreenPicture {
    BITMAPINFOHEADER header{};
    std::vector<BYTE> pixels; // empty when the capture failed
};

// The screen's pixels in the rectangle (screen coordinates).
ScreenPicture CaptureScreen(const RECT& rect);
// The whole primary screen.
ScreenPicture CaptureWholeScreen();

// Writes the picture as a .bmp file; false when there is none or it cannot be written.
bool SaveBitmap(const std::wstring& path, const ScreenPicture& picture);
