// Screen captures saved as .bmp files; see ScreenCapture.h.
#include "ScreenCapture.h"

#include "core/Owners.h"

ScreenPicture CaptureScreen(const RECT& rect)
{
    ScreenPicture picture;
    BITMAPINFOHEADER& header = picture.header;
    header.biSize = sizeof header;
    header.biWidth = rect.right - rect.left;
    header.biHeight = rect.bottom - rect.top;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(header.biWidth) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(header.biHeight);

    picture.pixels.resize(header.biSizeImage);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    UniqueGdiObject<HBITMAP> capture(CreateCompatibleBitmap(screen, header.biWidth, header.biHeight));
    HGDIOBJ previous = SelectObject(memory, capture.Get());
    BitBlt(memory, 0, 0, header.biWidth, header.biHeight, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, previous);
    const int lines = GetDIBits(memory, capture.Get(), 0, static_cast<UINT>(header.biHeight), picture.pixels.data(),
                                reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (lines != header.biHeight)
        picture.pixels.clear();
    return picture;
}

ScreenPicture CaptureWholeScreen()
{
    return CaptureScreen(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

bool SaveBitmap(const std::wstring& path, const ScreenPicture& picture)
{
    if (picture.pixels.empty())
        return false;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof file + sizeof picture.header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.pixels.size());
    UniqueHandle output(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (output.Get() == INVALID_HANDLE_VALUE) {
        output.Release();
        return false;
    }
    DWORD written = 0;
    return WriteFile(output.Get(), &file, sizeof file, &written, nullptr) &&
           WriteFile(output.Get(), &picture.header, sizeof picture.header, &written, nullptr) &&
           WriteFile(output.Get(), picture.pixels.data(), static_cast<DWORD>(picture.pixels.size()), &written, nullptr);
}
