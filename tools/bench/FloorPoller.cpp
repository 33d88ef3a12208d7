// The reaction floor: the least program that does the watcher's job. Every 10 ms it asks
// for the foreground window; on a change it reads the owner's path (with limited query
// access, as the program does), compares it with the one monitored path and, when the
// wanted state differs from the one it last sent, sends the command to the window of
// the voice changer's class with the given title.
//
//   FloorPoller.exe MONITORED_PATH CHANGER_TITLE [timer]
//
// With "timer" it pauses on a periodic high-resolution waitable timer instead of Sleep,
// as the watcher does, so the cost of that wait can be told from the rest.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "activation/ChangerControl.h"

namespace {

bool IsMonitored(HWND window, const wchar_t* monitoredPath)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t path[1024] = {};
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)) {
        DWORD length = 1024;
        if (!QueryFullProcessImageNameW(process, 0, path, &length))
            path[0] = L'\0';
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

// Null where the system refuses the flag: Sleep then.
HANDLE CreatePeriodicTimer()
{
    constexpr DWORD HIGH_RESOLUTION = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION, TIMER_MODIFY_STATE | SYNCHRONIZE);
    LARGE_INTEGER due;
    due.QuadPart = -100000; // 10 ms
    if (timer && !SetWaitableTimer(timer, &due, 10, nullptr, nullptr, FALSE)) {
        CloseHandle(timer);
        timer = nullptr;
    }
    return timer;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 3)
        return 1;
    HANDLE timer = count > 3 && std::wcscmp(args[3], L"timer") == 0 ? CreatePeriodicTimer() : nullptr;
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
        if (timer)
            WaitForSingleObject(timer, INFINITE);
        else
            Sleep(10);
    }
}
