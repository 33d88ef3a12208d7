// The reaction floor: the least program that does the watcher's job. Every 10 ms it asks
// for the foreground window; on a change it reads the owner's path, compares it with the
// one monitored path and, when the wanted state differs from the one it last sent, sends
// the command to the window of the voice changer's class with the given title.
//
//   FloorPoller.exe MONITORED_PATH CHANGER_TITLE
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cwchar>

#include "activation/ChangerControl.h"

namespace {

bool IsMonitored(HWND window, const wchar_t* monitoredPath)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t path[1024] = {};
    if (HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId)) {
        K32GetModuleFileNameExW(process, nullptr, path, 1024);
        CloseHandle(process);
    }
    return std::wcscmp(path, monitoredPath) == 0;
}

void Send(const wchar_t* changerTitle, bool on)
{
    COPYDATASTRUCT command{};
    command.dwData = CHANGER_COPYDATA_TAG;
    command.cbData = PAYLOAD_SIZE;
    command.lpData = const_cast<char*>(on ? SWITCH_ON_PAYLOAD : SWITCH_OFF_PAYLOAD);
    if (HWND changer = FindWindowW(CHANGER_WINDOW_CLASS, changerTitle))
        SendMessageW(changer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&command));
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 3)
        return 1;
    HWND last = nullptr;
    bool sentOn = false;
    for (;;) {
        HWND foreground = GetForegroundWindow();
        if (foreground != last) {
            last = foreground;
            const bool wanted = IsMonitored(foreground, args[1]);
            if (wanted != sentOn) {
                sentOn = wanted;
                Send(args[2], wanted);
            }
        }
        Sleep(10);
    }
}
