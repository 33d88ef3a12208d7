// What the screen shows, captured as a 24-bit picture and saved as a .bmp file, and
// whether a dialog shows in it whole.
#pragma once

#include <windows.h>

#include <functional>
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

// The pixel x across and y down from the picture's top-left corner, read and written.
COLORREF PixelAt(const ScreenPicture& picture, int x, int y);
void SetPixelAt(ScreenPicture& picture, int x, int y, COLORREF colour);

// The first part of the dialog that the picture, whose top-left pixel is the screen's
// origin, does not show drawn; empty when it shows every part. A part not yet painted
// shows one colour throughout (the dialog's background, which the dialog erases under
// its controls, or what lies behind the window), while a drawn one never does: its
// caption has a title and buttons, every visible control a border, text or picture,
// judged on the pixels that no smaller control on it covers (a group box by its lines).
// The rest of the client area must show the background colour, or the dialog itself
// was not painted.
std::string UndrawnPart(HWND dialog, const ScreenPicture& picture, POINT origin, COLORREF background);

// Captures the area (screen coordinates) until the dialog shows what is wanted (shows()),
// UndrawnPart finds every part drawn, and the next capture, 50 ms later, is the same:
// equal captures alone were also seen of a half-drawn window. False when that has not
// happened by the deadline, with what was missing at the last capture.
bool CaptureWhenWhole(HWND dialog, const RECT& area, COLORREF background, const std::function<bool()>& shows,
                      ScreenPicture& picture, std::string& missing);
