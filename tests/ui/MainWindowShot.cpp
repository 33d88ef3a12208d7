// Stages the main window as it looks in use and saves what the screen shows of it:
// notepad.exe is monitored and the OFF picture shows; the stand-in voice changer runs,
// so no warning shows, unless --changer-absent leaves it out, and then the picture is
// taken while the blinking warning is shown. Not a test; it makes the pictures of the
// window for the docs.
//
//   MainWindowShot.exe OUTPUT.bmp [--changer-absent]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FocusgateWindow.h"
#include "ScreenCapture.h"
#include "Stage.h"
#include "TestSupport.h"
#include "resources/resource.h"

namespace {

constexpr wchar_t MONITORED_NAME[] = L"notepad.exe";

// Notepad, started hidden so it covers nothing; ended on scope exit.
class HiddenNotepad {
public:
    HiddenNotepad()
    {
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring program = std::wstring(system) + L"\\notepad.exe";
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            process = UniqueHandle(info.hProcess);
            WaitForInputIdle(process.Get(), DEFAULT_DEADLINE_MS);
        }
    }
    ~HiddenNotepad()
    {
        if (process)
            TerminateProcess(process.Get(), 0);
    }
    HiddenNotepad(const HiddenNotepad&) = delete;
    HiddenNotepad& operator=(const HiddenNotepad&) = delete;
    explicit operator bool() const { return static_cast<bool>(process); }

private:
    UniqueHandle process;
};

int Fail(const char* what)
{
    std::fprintf(stderr, "MainWindowShot: %s\n", what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool changerAbsent = argc == 3 && std::wstring(argv[2]) == L"--changer-absent";
    if (argc != 2 && !changerAbsent)
        return Fail("usage: MainWindowShot.exe OUTPUT.bmp [--changer-absent]");
    Stage stage;
    if (!changerAbsent && !stage.StartChanger())
        return Fail("the stand-in did not start");
    HiddenNotepad notepad;
    if (!notepad)
        return Fail("notepad did not start");
    if (!stage.StartFocusgate())
        return Fail("Focusgate's window did not appear");
    FocusgateProcess& focusgate = stage.focusgate;
    // The start-up recheck switches the voice changer off; then nothing moves.
    if (!changerAbsent && !stage.changer.WaitForPayloadCount(1))
        return Fail("the start-up switch-off never came");

    focusgate.Command(IDC_REFRESH);
    HWND selector = focusgate.Control(IDC_RUNNING_APPS);
    if (SendMessageW(selector, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(MONITORED_NAME)) < 0)
        return Fail("notepad.exe is not in the selector");
    focusgate.Command(IDC_ADD);
    HWND listBox = focusgate.Control(IDC_MONITORED_APPS);
    if (!PumpUntil([&] { return SendMessageW(listBox, LB_GETCOUNT, 0, 0) == 1; }))
        return Fail("notepad.exe was not added");

    // Taken once two captures in a row agree: the window has finished painting. Without
    // the voice changer, only captures while the blinking warning is shown count.
    RECT window{};
    GetWindowRect(focusgate.Dialog(), &window);
    ScreenPicture picture;
    std::vector<BYTE> previous;
    const bool held = PumpUntil([&] {
        if (changerAbsent && !WarningShows(focusgate.Dialog())) {
            previous.clear();
            return false;
        }
        picture = CaptureScreen(window);
        const bool settled = picture.pixels == previous;
        previous = picture.pixels;
        return settled;
    });
    if (!held)
        return Fail("the window never held still");
    if (!SaveBitmap(argv[1], picture))
        return Fail("cannot write the picture");
    std::printf("saved %ldx%ld at %ld,%ld\n", picture.header.biWidth, picture.header.biHeight, window.left, window.top);

    DWORD exitCode = 1;
    focusgate.CloseAndWait(DEFAULT_DEADLINE_MS, &exitCode);
    return 0;
}
