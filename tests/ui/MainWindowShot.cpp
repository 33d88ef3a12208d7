// Stages the main window as it looks in use and saves what the screen shows of it:
// notepad.exe is monitored and the OFF picture shows; the stand-in voice changer runs,
// so no warning shows, unless --changer-absent leaves it out, and then the picture is
// taken while the blinking warning is shown. With --commands-refused the stand-in runs
// but the commands are refused, as Windows refuses them to a voice changer that runs as
// administrator, and the picture shows what the warning label then says. Each picture is
// saved only once the window is drawn whole; it fails, saving none, when the window never
// is. Not a test; it makes the pictures of the window for the docs.
//
//   MainWindowShot.exe OUTPUT.bmp [--changer-absent | --commands-refused]
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

#include "FocusgateWindow.h"
#include "InProcessDialog.h"
#include "ScreenCapture.h"
#include "Stage.h"
#include "TestSupport.h"
#include "activation/ChangerControl.h"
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

// Adds notepad.exe through the selector and Add, as a user does.
bool AddNotepad(HWND dialog)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_REFRESH, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_REFRESH)));
    if (!SelectApp(dialog, MONITORED_NAME))
        return false;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ADD)));
    HWND listBox = GetDlgItem(dialog, IDC_MONITORED_APPS);
    return PumpUntil([&] { return SendMessageW(listBox, LB_GETCOUNT, 0, 0) == 1; });
}

// Saved only once the window is drawn whole (CaptureWhenWhole); a window that never is
// fails the shot, and nothing is saved.
bool SaveWhenWhole(HWND dialog, const wchar_t* output, const std::function<bool()>& shows)
{
    RECT window{};
    GetWindowRect(dialog, &window);
    ScreenPicture picture;
    std::string missing;
    if (!CaptureWhenWhole(dialog, window, FOCUSGATE_BACKGROUND, shows, picture, missing)) {
        std::fprintf(stderr, "MainWindowShot: the window was not drawn whole within %lu s, so no picture: %s\n",
                     DEFAULT_DEADLINE_MS / 1000, missing.c_str());
        return false;
    }
    if (!SaveBitmap(output, picture)) {
        std::fprintf(stderr, "MainWindowShot: cannot write the picture\n");
        return false;
    }
    std::printf("saved %ldx%ld at %ld,%ld\n", picture.header.biWidth, picture.header.biHeight, window.left, window.top);
    return true;
}

bool ShowsText(HWND control, const wchar_t* text)
{
    wchar_t shown[128] = {};
    GetWindowTextW(control, shown, 128);
    return std::wstring(shown) == text;
}

// Delivers nothing and fails as SendMessageW fails for a window of an elevated program.
LRESULT WINAPI RefuseSend(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

// Windows refuses the commands only to a program of fewer rights than the voice
// changer's, and Wine never does: so the dialog runs in this process, as wWinMain
// creates it, with its commands sent through a sender that refuses them.
int ShootCommandsRefused(const wchar_t* output)
{
    Stage stage; // the stand-in only: Focusgate is the dialog in this process
    if (!stage.StartChanger())
        return Fail("the stand-in did not start");
    HiddenNotepad notepad;
    if (!notepad)
        return Fail("notepad did not start");
    commandSender = RefuseSend;
    InProcessDialog mainDialog;
    if (!mainDialog.Create())
        return Fail("the dialog was not created");
    const HWND dialog = mainDialog.Get();
    HWND label = GetDlgItem(dialog, -1);
    // The start-up switch-off is refused, and the label says why.
    const bool staged = AddNotepad(dialog) && SaveWhenWhole(dialog, output, [&] {
                            return WarningShows(dialog) && ShowsText(label, L"" COMMANDS_REFUSED_TEXT);
                        });
    return staged ? 0 : Fail("the refused commands were not shown");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring option = argc == 3 ? argv[2] : L"";
    if (argc == 3 && option == L"--commands-refused")
        return ShootCommandsRefused(argv[1]);
    const bool changerAbsent = option == L"--changer-absent";
    if (argc != 2 && !changerAbsent)
        return Fail("usage: MainWindowShot.exe OUTPUT.bmp [--changer-absent | --commands-refused]");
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
    if (!AddNotepad(focusgate.Dialog()))
        return Fail("notepad.exe was not added");

    // Without the voice changer, only captures while the blinking warning is shown count.
    if (!SaveWhenWhole(focusgate.Dialog(), argv[1], [&] { return !changerAbsent || WarningShows(focusgate.Dialog()); }))
        return 1;

    DWORD exitCode = 1;
    focusgate.CloseAndWait(DEFAULT_DEADLINE_MS, &exitCode);
    return 0;
}
