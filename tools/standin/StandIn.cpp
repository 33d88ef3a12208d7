// Stand-in for the voice changer, for tests and demos: a top-level window with the
// voice changer's class and title that shows the last state it was told and logs
// every WM_COPYDATA it receives, one flushed line each.
//
//   StandIn.exe [--log FILE] [--block MS] [--exit-after MS] [--crash-on-command N]
//               [--vanish-on-command N] [--window-on EVENT]
//
// --log FILE      append the log to FILE instead of standard output
// --block MS      sleep MS milliseconds inside every WM_COPYDATA (a hung peer)
// --exit-after MS close the window and exit after MS milliseconds (a peer that goes away)
// --crash-on-command N     log the Nth command, then end the process inside its handler,
//                          without answering (a peer that crashes while handling it)
// --vanish-on-command N    end the process once the Nth command has been sent to it,
//                          before handling it (a peer gone between the sender's lookup
//                          of its window and the send)
// --window-on EVENT        create the window only once the named event is set (a
//                          restart whose slow part, the process start, was paid before)
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "StandInLog.h"
// The class, title, tag and payloads come from the program itself.
#include "activation/ChangerControl.h"
#include "core/CrashOnFault.h"
#include "core/Owners.h"

namespace {

constexpr UINT_PTR EXIT_TIMER = 1;
// Posted to itself: wait for the next sent message without handling it, then end.
constexpr UINT UM_VANISH_ON_NEXT_SEND = WM_APP + 1;
constexpr UINT CRASH_EXIT_CODE = 3;

struct Options {
    std::wstring logPath;
    DWORD blockMs = 0;
    DWORD exitAfterMs = 0;
    DWORD crashOnCommand = 0;   // 0: never
    DWORD vanishOnCommand = 0;  // 0: never
    std::wstring windowOnEvent; // empty: the window comes up at once
};

Options options;
HANDLE logFile = INVALID_HANDLE_VALUE; // owned for the whole run, closed at exit
std::wstring lastState = L"nothing received yet";
DWORD commandsReceived = 0;

Options ParseOptions()
{
    Options parsed;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; args && i + 1 < count; i += 2) {
        const std::wstring name = args[i];
        const wchar_t* value = args[i + 1];
        if (name == L"--log")
            parsed.logPath = value;
        else if (name == L"--block")
            parsed.blockMs = static_cast<DWORD>(_wtoi(value));
        else if (name == L"--exit-after")
            parsed.exitAfterMs = static_cast<DWORD>(_wtoi(value));
        else if (name == L"--crash-on-command")
            parsed.crashOnCommand = static_cast<DWORD>(_wtoi(value));
        else if (name == L"--vanish-on-command")
            parsed.vanishOnCommand = static_cast<DWORD>(_wtoi(value));
        else if (name == L"--window-on")
            parsed.windowOnEvent = value;
    }
    LocalFree(args);
    return parsed;
}

HANDLE OpenLog(const std::wstring& path)
{
    if (path.empty())
        return GetStdHandle(STD_OUTPUT_HANDLE);
    // Shared for reading, so a test can follow the log while the stand-in runs.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void WriteLogLine(const std::string& line)
{
    if (logFile == INVALID_HANDLE_VALUE || logFile == nullptr)
        return;
    DWORD written = 0;
    WriteFile(logFile, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    FlushFileBuffers(logFile);
}

std::string DescribeCommand(const COPYDATASTRUCT& data)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatLogLine(now, data);
}

std::wstring StateFor(const COPYDATASTRUCT& data)
{
    const auto* bytes = static_cast<const char*>(data.lpData);
    const std::string payload(bytes ? bytes : "", bytes ? data.cbData : 0);
    if (data.dwData == CHANGER_COPYDATA_TAG && payload == SWITCH_ON_PAYLOAD)
        return L"ON";
    if (data.dwData == CHANGER_COPYDATA_TAG && payload == SWITCH_OFF_PAYLOAD)
        return L"OFF";
    return L"unknown command";
}

void Paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);

    RECT banner = client;
    banner.bottom = banner.top + 40;
    DrawTextW(dc, L"STAND-IN for tests: not the real voice changer", -1, &banner,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    LOGFONTW big{};
    big.lfHeight = -56;
    big.lfWeight = FW_BOLD;
    wcscpy_s(big.lfFaceName, L"Tahoma");
    HFONT font = CreateFontIndirectW(&big);
    HGDIOBJ previous = SelectObject(dc, font);
    RECT state = client;
    state.top += 40;
    DrawTextW(dc, lastState.c_str(), -1, &state, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, previous);
    DeleteObject(font);
    EndPaint(window, &paint);
}

// The next command to arrive is the one to vanish on: stop pumping until it is sent.
void ArmVanishIfNext(HWND window)
{
    if (options.vanishOnCommand && commandsReceived + 1 == options.vanishOnCommand)
        PostMessageW(window, UM_VANISH_ON_NEXT_SEND, 0, 0);
}

// A thread waiting here handles no sent message: the sender's command stays pending
// until the process is gone.
void VanishOnNextSend()
{
    // GetQueueStatus only reports: unlike a message wait, it never handles a sent message.
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE))
        Sleep(1);
    WriteLogLine("vanished with a command pending\r\n");
    ExitProcess(0);
}

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COPYDATA: {
        const auto& data = *reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        WriteLogLine(DescribeCommand(data));
        ++commandsReceived;
        if (commandsReceived == options.crashOnCommand)
            ExitProcess(CRASH_EXIT_CODE);
        lastState = StateFor(data);
        InvalidateRect(window, nullptr, TRUE);
        if (options.blockMs)
            Sleep(options.blockMs);
        ArmVanishIfNext(window);
        return TRUE;
    }
    case UM_VANISH_ON_NEXT_SEND:
        VanishOnNextSend();
        return 0;
    case WM_TIMER:
        if (wParam == EXIT_TIMER)
            DestroyWindow(window);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Says in the log that it waits, then waits for the named event; false when there is
// no such event, so a mistyped name ends the stand-in instead of leaving it waiting.
bool AwaitWindowCue(const std::wstring& eventName)
{
    const UniqueHandle cue(OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str()));
    if (!cue)
        return false;
    WriteLogLine(std::string(STANDIN_WAITING_LINE) + "\r\n");
    return WaitForSingleObject(cue.Get(), INFINITE) == WAIT_OBJECT_0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    CrashOnFaultInOwnCode();
    options = ParseOptions();
    logFile = OpenLog(options.logPath);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = StandInProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = CHANGER_WINDOW_CLASS;
    if (!RegisterClassW(&windowClass))
        return 1;
    if (!options.windowOnEvent.empty() && !AwaitWindowCue(options.windowOnEvent))
        return 1;
    HWND window = CreateWindowExW(0, CHANGER_WINDOW_CLASS, CHANGER_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 40, 40, 420, 200,
                                  nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    if (options.exitAfterMs)
        SetTimer(window, EXIT_TIMER, options.exitAfterMs, nullptr);
    // Shown without activation, so starting it never moves the foreground.
    ShowWindow(window, showCommand == SW_HIDE ? SW_HIDE : SW_SHOWNOACTIVATE);
    WriteLogLine(std::string(STANDIN_READY_LINE) + "\r\n");
    ArmVanishIfNext(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (!options.logPath.empty())
        CloseHandle(logFile);
    return 0;
}
