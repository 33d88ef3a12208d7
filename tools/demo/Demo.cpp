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
#include <string>
#include <utility>
#include <vector>

#include "FocusgateWindow.h"
#include "ScreenCapture.h"
#include "TestApps.h"
#include "TestSupport.h"
#include "resources/resource.h"

namespace {

// Painting and Wine's flush to the X display happen on their own time; the
// screenshot waits this long so it shows the step's final state.
constexpr DWORD PAINT_SETTLE_MS = 300;
constexpr wchar_t APP_NAME[] = L"Game.exe";

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The stand-in's commands as the demo shows them, step by step. Its log lies in the
// demo folder and a restart appends to it, so the count shown carries over.
class ShownCommands {
public:
    explicit ShownCommands(const StandInChanger& changer) : changer(changer) {}

    // The payloads that arrived since the last call, joined: "2|0", or "nothing".
    std::string TakeNew()
    {
        const auto all = changer.ReceivedPayloads();
        std::string text;
        for (std::size_t i = shown; i < all.size(); ++i)
            text += (text.empty() ? "" : ", ") + all[i];
        shown = all.size();
        return text.empty() ? "nothing" : text;
    }
    bool WaitForNew(std::size_t count) const { return changer.WaitForPayloadCount(shown + count); }

private:
    const StandInChanger& changer;
    std::size_t shown = 0;
};

class Demo {
public:
    explicit Demo(std::wstring outputFolder)
        : output(std::move(outputFolder)), changer(output + L"standin.log"), commands(changer)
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
    static bool Fail(const std::string& what)
    {
        Say("  FAILED: " + what);
        return false;
    }

    void Picture(const std::string& stepFile)
    {
        const HWND dialog = focusgate.Dialog();
        Say(std::string("  picture: ") + (OffPictureShows(dialog) ? "OFF" : "ON") +
            ", warning label: " + (WarningShows(dialog) ? "shown" : "hidden"));
        PumpFor(PAINT_SETTLE_MS);
        const std::wstring path = output + std::wstring(stepFile.begin(), stepFile.end()) + L".bmp";
        Say("  screenshot: " + (SaveBitmap(path, CaptureWholeScreen()) ? Narrow(path) : "could not be taken"));
    }

    void Received() { Say("  voice changer received: " + commands.TakeNew()); }

    bool StartEverything()
    {
        if (!changer.Start())
            return Fail("the stand-in voice changer did not start");
        // Game.exe is a copy of TestApp under its own name, so the selector lists it apart.
        if (!game.Start(CopyTestApp(L"demo-game", APP_NAME), L"Game"))
            return Fail("Game.exe did not start");
        if (!notepad.Start(L"C:\\windows\\system32\\notepad.exe", L"") ||
            !(notepadWindow = WaitForProcessWindow(notepad.Id(), L"")))
            return Fail("notepad did not start");
        // Side by side below Focusgate's centred window, so every screenshot shows all.
        SetWindowPos(game.window, nullptr, 80, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(notepadWindow, nullptr, 840, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
        if (!focusgate.Start())
            return Fail("Focusgate did not start");
        Say("Started: the stand-in voice changer, Game.exe (a TestApp copy), notepad, then Focusgate.exe");
        return true;
    }

    bool StartUp()
    {
        Say("Step 1. Start-up with the voice changer running");
        if (!commands.WaitForNew(1))
            return Fail("no command arrived");
        PumpUntil([&] { return !WarningShows(focusgate.Dialog()); });
        Received();
        Picture("step1-start-up");
        return true;
    }

    bool AddApplication()
    {
        Say("Step 2. Select Game.exe and press Add (in Focusgate's window)");
        const HWND dialog = focusgate.Dialog();
        BringToFront(dialog);
        if (!SelectApp(dialog, APP_NAME))
            return Fail("Game.exe is not in the selector");
        focusgate.Click(IDC_ADD);
        if (!PumpUntil([&] { return MonitoredLines(dialog) == std::vector<std::wstring>{APP_NAME}; }))
            return Fail("Game.exe did not appear in the monitored list");
        PumpFor(QUIET_PERIOD_MS);
        Say("  monitored list: Game.exe");
        Received();
        Picture("step2-add");
        return true;
    }

    bool SwitchToIt()
    {
        Say("Step 3. Switch to Game.exe");
        BringToFront(game.window);
        if (!commands.WaitForNew(1) || !PumpUntil([&] { return !OffPictureShows(focusgate.Dialog()); }))
            return Fail("the voice changer was not switched on");
        Received();
        Picture("step3-switch-to-game");
        return true;
    }

    bool SwitchAway()
    {
        Say("Step 4. Switch to notepad");
        BringToFront(notepadWindow);
        if (!commands.WaitForNew(1) || !PumpUntil([&] { return OffPictureShows(focusgate.Dialog()); }))
            return Fail("the voice changer was not switched off");
        Received();
        Picture("step4-switch-to-notepad");
        return true;
    }

    bool QuitAndRestart()
    {
        Say("Step 5. Quit the voice changer, then start it again with notepad in front");
        const HWND dialog = focusgate.Dialog();
        changer.Stop();
        if (!PumpUntil([&] { return WarningShows(dialog); }, 3000))
            return Fail("the warning did not show");
        ULONGLONG last = GetTickCount64();
        std::string intervals;
        for (int change = 0; change < 3; ++change) {
            const bool shown = WarningShows(dialog);
            if (!PumpUntil([&] { return WarningShows(dialog) != shown; }, 3000))
                return Fail("the warning did not blink");
            const ULONGLONG now = GetTickCount64();
            intervals += (intervals.empty() ? "" : ", ") + std::to_string(now - last) + " ms";
            last = now;
        }
        Say("  the warning blinks: it changed after " + intervals + " (counted from when it first showed)");
        PumpUntil([&] { return WarningShows(dialog); }, 3000);
        Picture("step5a-changer-quit");
        Received();
        if (!changer.Start())
            return Fail("the stand-in did not start again");
        if (!commands.WaitForNew(1))
            return Fail("no command after the restart");
        PumpUntil([&] { return !WarningShows(dialog); });
        Say("  started again:");
        Received();
        Picture("step5b-changer-restarted");
        return true;
    }

    void Finish()
    {
        DWORD exitCode = 0;
        if (focusgate.CloseAndWait(5000, &exitCode))
            Say("Closed Focusgate: exit code " + std::to_string(exitCode));
        else
            Say("Focusgate did not close in time");
        focusgate.Process().Terminate();
        notepad.Terminate();
        game.process.Terminate();
        changer.Stop();
        Say("Stopped everything the demo started");
    }

    std::wstring output;
    StandInChanger changer;
    ShownCommands commands;
    RunningApp game;
    ChildProcess notepad;
    FocusgateProcess focusgate;
    HWND notepadWindow = nullptr;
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
