// Screen captures saved as .bmp files; see ScreenCapture.h.
#include "ScreenCapture.h"

#include <optional>

#include "Text.h"
#include "Waiting.h"
#include "core/Owners.h"

// Copies a rectangle of the screen into a picture, writes such pictures to disk, and judges from
// their pixels whether a dialog has been painted. CaptureScreen fills the header and pixels the
// other functions read, and an empty pixel vector is how a failed capture is passed on.
// CaptureWhenWhole ties this together: it captures repeatedly, hands each picture to UndrawnPart,
// and accepts one only when nothing is missing and it equals the capture before. UndrawnPart
// checks the caption, then the controls, then the background, having first moved their screen
// rectangles into picture pixels.
ScreenPicture CaptureScreen(const RECT& rect)
{
    ScreenPicture picture;
    BITMAPINFOHEADER& header = picture.header;
    header.biSize = sizeof header;
    header.biWidth = rect.right - rect.left;
    // A positive height makes GetDIBits store the bottom row first, the order PixelOffset counts
    // on.
    header.biHeight = rect.bottom - rect.top;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // A row takes a multiple of four bytes: a width of 5 gives 15 bytes of colour, and (15 + 3) &
    // ~3 makes the row 16.
    const DWORD stride = (static_cast<DWORD>(header.biWidth) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(header.biHeight);

    picture.pixels.resize(header.biSizeImage);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    UniqueGdiObject<HBITMAP> capture(CreateCompatibleBitmap(screen, header.biWidth, header.biHeight));
    HGDIOBJ previous = SelectObject(memory, capture.Get());
    BitBlt(memory, 0, 0, header.biWidth, header.biHeight, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the previous
    // one goes back before the pixels are read.
    SelectObject(memory, previous);
    const int lines = GetDIBits(memory, capture.Get(), 0, static_cast<UINT>(header.biHeight), picture.pixels.data(),
                                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // GetDIBits returns the number of rows it copied. A shortfall empties the pixels, so that no
    // half-filled picture is saved or judged.
    if (lines != header.biHeight)
        picture.pixels.clear();
    return picture;
}

ScreenPicture CaptureWholeScreen()
{
    // The primary screen's top-left corner is 0,0, so in this picture pixel and screen coordinates
    // are the same.
    return CaptureScreen(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

bool SaveBitmap(const std::wstring& path, const ScreenPicture& picture)
{
    // Checked before the file is opened, because CREATE_ALWAYS would empty a file already at that
    // path.
    if (picture.pixels.empty())
        return false;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    // A 24-bit picture has no colour table, so the pixels follow the two headers directly, at byte
    // 14 + 40 = 54.
    file.bfOffBits = sizeof file + sizeof picture.header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.pixels.size());
    UniqueHandle output(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so a null test would miss it.
    if (output.Get() == INVALID_HANDLE_VALUE) {
        output.Release();
        return false;
    }
    DWORD written = 0;
    return WriteFile(output.Get(), &file, sizeof file, &written, nullptr) &&
           WriteFile(output.Get(), &picture.header, sizeof picture.header, &written, nullptr) &&
           WriteFile(output.Get(), picture.pixels.data(), static_cast<DWORD>(picture.pixels.size()), &written, nullptr);
}

namespace {

// Where the pixel's blue, green and red bytes start: the rows are stored from the bottom
// up, each padded to four bytes.
std::size_t PixelOffset(const ScreenPicture& picture, int x, int y)
{
    const std::size_t stride = (static_cast<std::size_t>(picture.header.biWidth) * 3 + 3) & ~std::size_t{3};
    // In a picture 5 wide and 4 high, with rows of 16 bytes, pixel 2,0 starts at (4 - 1 - 0) * 16
    // + 2 * 3 = 54. Nothing checks the range: x and y must lie inside a picture that has pixels.
    return static_cast<std::size_t>(picture.header.biHeight - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
}

} // namespace

COLORREF PixelAt(const ScreenPicture& picture, int x, int y)
{
    const std::size_t at = PixelOffset(picture, x, y);
    // The bytes are stored blue, green, red, while RGB takes red first, so they are read in
    // reverse.
    return RGB(picture.pixels[at + 2], picture.pixels[at + 1], picture.pixels[at]);
}

void SetPixelAt(ScreenPicture& picture, int x, int y, COLORREF colour)
{
    const std::size_t at = PixelOffset(picture, x, y);
    picture.pixels[at] = GetBValue(colour);
    picture.pixels[at + 1] = GetGValue(colour);
    picture.pixels[at + 2] = GetRValue(colour);
}

namespace {

// A visible control of the dialog and its rectangle in the picture's pixels.
struct Part {
    HWND window;
    RECT rect;
};

long Area(const RECT& rect)
{
    return static_cast<long>(rect.right - rect.left) * (rect.bottom - rect.top);
}

// A screen rectangle in the picture's pixels, cut to what the picture holds.
RECT InPicture(RECT screen, const ScreenPicture& picture, POINT origin)
{
    // With the origin at 100,50, a control at 130,70 on the screen lands at 30,20 in the picture.
    OffsetRect(&screen, -origin.x, -origin.y);
    const RECT bounds{0, 0, picture.header.biWidth, picture.header.biHeight};
    // IntersectRect leaves this empty when nothing overlaps, and loops over it then visit no
    // pixel.
    RECT inside{};
    IntersectRect(&inside, &screen, &bounds);
    return inside;
}

// The visible children, each cut to the client area: only that part of them shows.
std::vector<Part> VisibleControls(HWND dialog, const ScreenPicture& picture, POINT origin, const RECT& client)
{
    std::vector<Part> parts;
    // Walks the direct children only, from the top of the z-order down, so the first undrawn
    // control reported is the topmost one.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT screen{};
        if (!IsWindowVisible(child) || !GetWindowRect(child, &screen))
            continue;
        Part part{child, {}};
        const RECT inPicture = InPicture(screen, picture, origin);
        // A control with no pixel in the client area is left out; judged on an empty rectangle, it
        // would count as undrawn.
        if (IntersectRect(&part.rect, &inPicture, &client))
            parts.push_back(part);
    }
    return parts;
}

// A smaller control lies on a larger one it overlaps (the labels and lists on the group
// box), so the larger one is judged without its pixels.
bool CoveredBySmaller(const std::vector<Part>& parts, const Part& judged, POINT pixel)
{
    for (const Part& other : parts) {
        // Strictly smaller, so of two overlapping controls with equal areas neither covers the
        // other, and both are judged on the shared pixels.
        if (other.window != judged.window && Area(other.rect) < Area(judged.rect) && PtInRect(&other.rect, pixel))
            return true;
    }
    return false;
}

// Compares each pixel with the first one counted and stops at the first difference. With no pixel
// to count, because the rectangle is empty or smaller controls cover it all, the answer is false,
// which UndrawnPart reports as not drawn. A null judged counts every pixel, as for the caption.
bool ShowsMoreThanOneColour(const ScreenPicture& picture, const RECT& rect, const std::vector<Part>& parts,
                            const Part* judged)
{
    std::optional<COLORREF> first;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            if (judged && CoveredBySmaller(parts, *judged, POINT{x, y}))
                continue;
            const COLORREF colour = PixelAt(picture, x, y);
            if (!first)
                first = colour;
            else if (colour != *first)
                return true;
        }
    }
    return false;
}

bool InAnyPart(const std::vector<Part>& parts, POINT pixel)
{
    for (const Part& part : parts) {
        // PtInRect leaves out the right and bottom edges, as the pixel loops do, so adjoining
        // rectangles share no pixel.
        if (PtInRect(&part.rect, pixel))
            return true;
    }
    return false;
}

// The first pixel of the client area outside every control that is not the background.
std::optional<POINT> StrayPixel(const ScreenPicture& picture, const RECT& client, const std::vector<Part>& parts,
                                COLORREF background)
{
    for (int y = client.top; y < client.bottom; ++y) {
        for (int x = client.left; x < client.right; ++x) {
            const POINT pixel{x, y};
            if (!InAnyPart(parts, pixel) && PixelAt(picture, x, y) != background)
                return pixel;
        }
    }
    return std::nullopt;
}

// Names a control for a failure message, in the form: the Button 12 "Add". Both buffers start
// zeroed, so a failed query gives an empty name or text, and a text over 255 characters is cut.
std::string Describe(HWND control)
{
    wchar_t className[64] = {};
    wchar_t text[256] = {};
    GetClassNameW(control, className, 64);
    GetWindowTextW(control, text, 256);
    return "the " + Narrow(className) + " " + std::to_string(GetDlgCtrlID(control)) + " \"" + Narrow(text) + "\"";
}

} // namespace

std::string UndrawnPart(HWND dialog, const ScreenPicture& picture, POINT origin, COLORREF background)
{
    RECT window{};
    RECT clientArea{};
    POINT clientOrigin{0, 0};
    if (picture.pixels.empty() || !GetWindowRect(dialog, &window) || !GetClientRect(dialog, &clientArea) ||
        !ClientToScreen(dialog, &clientOrigin))
        return "the window, which is gone or was not captured";
    // GetClientRect gives a rectangle starting at 0,0, so it is moved to its place on the screen
    // before InPicture takes the picture's origin off again.
    OffsetRect(&clientArea, clientOrigin.x, clientOrigin.y);
    const RECT client = InPicture(clientArea, picture, origin);
    // The strip above the client area, across the full width of the window.
    const RECT caption = InPicture(RECT{window.left, window.top, window.right, clientArea.top}, picture, origin);
    if (!ShowsMoreThanOneColour(picture, caption, {}, nullptr))
        return "the caption, which shows one colour";
    const std::vector<Part> parts = VisibleControls(dialog, picture, origin, client);
    for (const Part& part : parts) {
        if (!ShowsMoreThanOneColour(picture, part.rect, parts, &part))
            return Describe(part.window) + ", which shows one colour";
    }
    if (const std::optional<POINT> stray = StrayPixel(picture, client, parts, background))
        return "the background, which is not the dialog's colour at " + std::to_string(stray->x) + "," +
               std::to_string(stray->y) + " of the picture";
    // Empty means that every check passed; CaptureWhenWhole relies on this.
    return {};
}

bool CaptureWhenWhole(HWND dialog, const RECT& area, COLORREF background, const std::function<bool()>& shows,
                      ScreenPicture& picture, std::string& missing)
{
    // Far enough apart that a paint still under way shows as a change.
    constexpr DWORD CAPTURE_INTERVAL_MS = 50;
    std::vector<BYTE> previous;
    ULONGLONG lastCapture = 0;
    missing = "the window did not show what was wanted";
    return PumpUntil([&] {
        // lastCapture starts at 0, so the first poll normally captures at once and later ones wait
        // out the interval.
        if (GetTickCount64() - lastCapture < CAPTURE_INTERVAL_MS)
            return false;
        lastCapture = GetTickCount64();
        // Keeps the last capture's pixels before the picture is overwritten. In the first round
        // these are whatever the caller's picture held, so one passed in empty needs at least two
        // captures to succeed.
        previous.swap(picture.pixels);
        picture = CaptureScreen(area);
        // After the capture, so a state that changed meanwhile shows as a part not drawn.
        missing = shows() ? UndrawnPart(dialog, picture, POINT{area.left, area.top}, background)
                          : "the window did not show what was wanted";
        if (!missing.empty()) {
            picture.pixels.clear(); // so the next capture is not compared with this one
            return false;
        }
        // If A, B and C are all fully drawn but only B and C are equal, C is the one accepted. The
        // pixels are kept on a mismatch, since the next capture is compared with them.
        if (picture.pixels != previous) {
            missing = "it was still changing";
            return false;
        }
        return true;
    });
}
