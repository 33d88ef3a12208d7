// The scripted demo: starts the stand-in voice changer, Focusgate and two
// applications, walks a typical use step by step, prints what the voice changer
// received at each step and saves a screenshot of the screen after each one.
//
//   Demo.exe FOLDER      screenshots (.bmp) and the stand-in's log go to FOLDER
//
// It drives Focusgate only from outside, as a user would: selecting an item,
// pressing Add, bringing windows to the front, quitting and restarting the changer.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "activation/ChangerControl.h"
#include "activation/PresenceCheck.h"
#include "core/Owners.h"
#include "resources/resource.h"

namespace {

constexpr DWORD DEADLINE_MS = 10000;
constexpr DWORD POLL_MS = 5;
// After a step the watcher has had many 10 ms passes to send anything more.
constexpr DWORD QUIET_PERIOD_MS = 400;
// Painting and Wine's flush to the X display happen on their own time; the
// screenshot waits this long so it shows the step's final state.
constexpr DWORD PAINT_SETTLE_MS = 300;
constexpr wchar_t FOCUSGATE_CAPTION[] = L"Focusgate v0.1 (Sablewren Pulgin)";
constexpr wchar_t APP_NAME[] = L"Game.exe";

// Polls the condition until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = DEADLINE_MS)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(POLL_MS);
    }
    return true;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// A process the demo started; ended on scope exit if it still runs.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    bool Start(const std::wstring& program, const std::wstring& arguments)
    {
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return false;
        CloseHandle(info.hThread);
        process = UniqueHandle(info.hProcess);
        id = info.dwProcessId;
        return true;
    }
    void Stop()
    {
        if (process && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.Get(), 1);
            WaitForSingleObject(process.Get(), 5000);
        }
        process.Reset();
    }
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode)
    {
        if (!process || WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0)
            return false;
        GetExitCodeProcess(process.Get(), exitCode);
        return true;
    }
    DWORD Id() const { return id; }

private:
    UniqueHandle process;
    DWORD id = 0;
};

struct WindowSearch {
    DWORD processId;
    const wchar_t* title; // null: any visible window of the process
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam)
{
    auto& search = *reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || !IsWindowVisible(window))
        return TRUE;
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    if (search.title && std::wstring(title) != search.title)
        return TRUE;
    search.found = window;
    return FALSE;
}

HWND WaitForWindow(DWORD processId, const wchar_t* title)
{
    WindowSearch search{processId, title, nullptr};
    WaitFor([&] {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// Under Wine a window shown a moment ago can take the foreground back from a single
// SetForegroundWindow, so this asks again until the window has stayed in front.
bool BringToFront(HWND window)
{
    constexpr ULONGLONG ASK_AGAIN_MS = 100;
    constexpr ULONGLONG STEADY_MS = 100;
    ULONGLONG asked = 0;
    ULONGLONG inFrontSince = 0;
    return WaitFor([&] {
        const ULONGLONG now = GetTickCount64();
        if (GetForegroundWindow() == window) {
            if (!inFrontSince)
                inFrontSince = now;
            return now - inFrontSince >= STEADY_MS;
        }
        inFrontSince = 0;
        if (now - asked >= ASK_AGAIN_MS) {
            SetForegroundWindow(window);
            asked = now;
        }
        return false;
    });
}

// The stand-in voice changer with its log in the demo folder; restarting it keeps
// appending to the same log, so the demo remembers how many commands it has shown.
class VoiceChanger {
public:
    explicit VoiceChanger(std::wstring logPath) : logPath(std::move(logPath)) { DeleteFileW(this->logPath.c_str()); }

    bool Start(const std::wstring& folder)
    {
        if (!process.Start(folder + L"StandIn.exe", L"--log \"" + logPath + L"\""))
            return false;
        window = WaitForWindow(process.Id(), CHANGER_WINDOW_TITLE);
        return window != nullptr;
    }
    void Quit() { process.Stop(); }
    HWND Window() const { return window; }

    // Every payload logged so far, in arrival order.
    std::vector<std::string> Payloads() const
    {
        std::vector<std::string> payloads;
        std::ifstream log(Narrow(logPath));
        std::string line;
        while (std::getline(log, line)) {
            const auto start = line.find("text=\"");
            if (line.find(" dwData=42 ") == std::string::npos || start == std::string::npos)
                continue;
            const auto end = line.find('"', start + 6);
            payloads.push_back(line.substr(start + 6, end - start - 6));
        }
        return payloads;
    }
    // The payloads that arrived since the last call, joined: "2|0", or "nothing".
    std::string TakeNew()
    {
        const auto all = Payloads();
        std::string text;
        for (std::size_t i = shown; i < all.size(); ++i)
            text += (text.empty() ? "" : ", ") + all[i];
        shown = all.size();
        return text.empty() ? "nothing" : text;
    }
    bool WaitForNew(std::size_t count) const
    {
        return WaitFor([&] { return Payloads().size() >= shown + count; });
    }

private:
    std::wstring logPath;
    Child process;
    HWND window = nullptr;
    std::size_t shown = 0;
};

bool OffShows(HWND dialog)
{
    return IsWindowVisible(GetDlgItem(dialog, IDC_IMAGE_OFF)) != FALSE;
}

bool WarningShows(HWND dialog)
{
    return IsWindowVisible(GetDlgItem(dialog, WARNING_LABEL_ID)) != FALSE;
}

std::vector<std::wstring> MonitoredLines(HWND dialog)
{
    HWND listBox = GetDlgItem(dialog, IDC_MONITORED_APPS);
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring text(static_cast<std::size_t>(SendMessageW(listBox, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(SendMessageW(listBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
        lines.push_back(text);
    }
    return lines;
}

bool SelectApp(HWND dialog, const std::wstring& name)
{
    HWND selector = GetDlgItem(dialog, IDC_RUNNING_APPS);
    const LRESULT index = SendMessageW(selector, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(name.c_str()));
    return index != CB_ERR && SendMessageW(selector, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == index;
}

// Writes a 24-bit bottom-up .bmp of the whole screen.
bool SaveScreenshot(const std::wstring& path)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    UniqueGdiObject<HBITMAP> bitmap(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bool copied = false;
    if (bitmap.Get() && memory) {
        HGDIOBJ previous = SelectObject(memory, bitmap.Get());
        copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, previous);
    }
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied)
        return false;

    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageBytes;
    info.bmiHeader.biSizeImage = imageBytes;
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        file.Release();
        return false;
    }
    DWORD written = 0;
    return WriteFile(file.Get(), &header, sizeof header, &written, nullptr) &&
           WriteFile(file.Get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
           WriteFile(file.Get(), bits, imageBytes, &written, nullptr);
}

class Demo {
public:
    explicit Demo(std::wstring outputFolder)
        : output(std::move(outputFolder)), programs(OwnFolder()), changer(output + L"standin.log")
    {
    }

    bool Run()
    {
        Say("Focusgate demo: the road of a typical use");
        if (!StartEverything())
            return false;
        const bool walked = StartUp() && AddApplication() && SwitchToIt() && SwitchAway() && QuitAndRestart();
        Finish();
        return walked;
    }

private:
    bool Fail(const std::string& what)
    {
        Say("  FAILED: " + what);
        return false;
    }

    void Picture(const std::string& stepFile)
    {
        Say(std::string("  picture: ") + (OffShows(dialog) ? "OFF" : "ON") +
            ", warning label: " + (WarningShows(dialog) ? "shown" : "hidden"));
        Sleep(PAINT_SETTLE_MS);
        const std::wstring path = output + std::wstring(stepFile.begin(), stepFile.end()) + L".bmp";
        Say("  screenshot: " + (SaveScreenshot(path) ? Narrow(path) : "could not be taken"));
    }

    void Received() { Say("  voice changer received: " + changer.TakeNew()); }

    bool StartEverything()
    {
        // Game.exe is a copy of TestApp under its own name, so the selector lists it apart.
        const std::wstring gamePath = output + APP_NAME;
        CopyFileW((programs + L"TestApp.exe").c_str(), gamePath.c_str(), FALSE);
        if (!changer.Start(programs))
            return Fail("the stand-in voice changer did not start");
        if (!game.Start(gamePath, L"--title Game") || !(gameWindow = WaitForWindow(game.Id(), L"Game")))
            return Fail("Game.exe did not start");
        if (!notepad.Start(L"C:\\windows\\system32\\notepad.exe", L"") ||
            !(notepadWindow = WaitForWindow(notepad.Id(), nullptr)))
            return Fail("notepad did not start");
        // Side by side below Focusgate's centred window, so every screenshot shows all.
        SetWindowPos(gameWindow, nullptr, 80, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(notepadWindow, nullptr, 840, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
        if (!focusgate.Start(programs + L"Focusgate.exe", L"") ||
            !(dialog = WaitForWindow(focusgate.Id(), FOCUSGATE_CAPTION)))
            return Fail("Focusgate did not start");
        Say("Started: the stand-in voice changer, Game.exe (a TestApp copy), notepad, then Focusgate.exe");
        return true;
    }

    bool StartUp()
    {
        Say("Step 1. Start-up with the voice changer running");
        if (!changer.WaitForNew(1))
            return Fail("no command arrived");
        WaitFor([&] { return !WarningShows(dialog); });
        Received();
        Picture("step1-start-up");
        return true;
    }

    bool AddApplication()
    {
        Say("Step 2. Select Game.exe and press Add (in Focusgate's window)");
        BringToFront(dialog);
        if (!SelectApp(dialog, APP_NAME))
            return Fail("Game.exe is not in the selector");
        SendMessageW(GetDlgItem(dialog, IDC_ADD), BM_CLICK, 0, 0);
        if (!WaitFor([&] { return MonitoredLines(dialog) == std::vector<std::wstring>{APP_NAME}; }))
            return Fail("Game.exe did not appear in the monitored list");
        Sleep(QUIET_PERIOD_MS);
        Say("  monitored list: Game.exe");
        Received();
        Picture("step2-add");
        return true;
    }

    bool SwitchToIt()
    {
        Say("Step 3. Switch to Game.exe");
        BringToFront(gameWindow);
        if (!changer.WaitForNew(1) || !WaitFor([&] { return !OffShows(dialog); }))
            return Fail("the voice changer was not switched on");
        Received();
        Picture("step3-switch-to-game");
        return true;
    }

    bool SwitchAway()
    {
        Say("Step 4. Switch to notepad");
        BringToFront(notepadWindow);
        if (!changer.WaitForNew(1) || !WaitFor([&] { return OffShows(dialog); }))
            return Fail("the voice changer was not switched off");
        Received();
        Picture("step4-switch-to-notepad");
        return true;
    }

    bool QuitAndRestart()
    {
        Say("Step 5. Quit the voice changer, then start it again with notepad in front");
        changer.Quit();
        if (!WaitFor([&] { return WarningShows(dialog); }, 3000))
            return Fail("the warning did not show");
        ULONGLONG last = GetTickCount64();
        std::string intervals;
        for (int change = 0; change < 3; ++change) {
            const bool shown = WarningShows(dialog);
            if (!WaitFor([&] { return WarningShows(dialog) != shown; }, 3000))
                return Fail("the warning did not blink");
            const ULONGLONG now = GetTickCount64();
            intervals += (intervals.empty() ? "" : ", ") + std::to_string(now - last) + " ms";
            last = now;
        }
        Say("  the warning blinks: it changed after " + intervals + " (counted from when it first showed)");
        WaitFor([&] { return WarningShows(dialog); }, 3000);
        Picture("step5a-changer-quit");
        Received();
        if (!changer.Start(programs))
            return Fail("the stand-in did not start again");
        if (!changer.WaitForNew(1))
            return Fail("no command after the restart");
        WaitFor([&] { return !WarningShows(dialog); });
        Say("  started again:");
        Received();
        Picture("step5b-changer-restarted");
        return true;
    }

    void Finish()
    {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        DWORD exitCode = 0;
        if (focusgate.WaitForExit(5000, &exitCode))
            Say("Closed Focusgate: exit code " + std::to_string(exitCode));
        else
            Say("Focusgate did not close in time");
        focusgate.Stop();
        notepad.Stop();
        game.Stop();
        changer.Quit();
        Say("Stopped everything the demo started");
    }

    std::wstring output;
    std::wstring programs;
    VoiceChanger changer;
    Child game;
    Child notepad;
    Child focusgate;
    HWND gameWindow = nullptr;
    HWND notepadWindow = nullptr;
    HWND dialog = nullptr;
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        Say("usage: Demo.exe FOLDER   (screenshots and the stand-in's log go to FOLDER)");
        return 2;
    }
    std::wstring folder = argv[1];
    if (folder.back() != L'\\')
        folder += L'\\';
    CreateDirectoryW(folder.c_str(), nullptr);
    return Demo(folder).Run() ? 0 : 1;
}
