// The second-start floor: the least program that brings a running Focusgate's window to
// the front and ends, with no claim on a name and no look at anyone's rights.
#include <windows.h>

#include "resources/resource.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (HWND window = FindWindowW(WC_DIALOG, L"" MAIN_CAPTION))
        SetForegroundWindow(window);
    return 0;
}
