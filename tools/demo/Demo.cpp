// The scripted demo: walks the typical-use scenario the typical-use test checks (the
// stand-in voice changer, Focusgate and two applications), prints what the voice changer
// received at each step and saves a screenshot of the screen after each one, once
// Focusgate's window shows the step's outcome drawn whole.
//
//   Demo.exe FOLDER      screenshots (.bmp) and the stand-in's log go to FOLDER
//
// It drives Focusgate only from outside, as a user would: selecting an item, pressing
// Add, bringing windows to the front, quitting and restarting the voice changer.
#include <windows.h>

#include <cstdio>
#include <string>

#include "FocusgateWindow.h"
#include "ScreenCapture.h"
#include "Text.h"
#include "TypicalUse.h"

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The commands that arrived since the step before: "2|0", or "nothing".
std::string NewCommands(const std::string& before, const std::string& now)
{
    const std::string added = now.size() > before.size() ? now.substr(before.empty() ? 0 : before.size() + 1) : "";
    return added.empty() ? "nothing" : added;
}

void Report(const StepOutcome& outcome, const std::string& before)
{
    Say("  voice changer received: " + NewCommands(before, outcome.received));
    if (outcome.reactionMs)
        Say("  it came " + std::to_string(*outcome.reactionMs) + " ms after its cause");
    if (!outcome.blinkIntervals.empty()) {
        std::string intervals;
        for (ULONGLONG interval : outcome.blinkIntervals)
            intervals += (intervals.empty() ? "" : ", ") + std::to_string(interval) + " ms";
        Say("  the warning blinks: it changed after " + intervals + " (counted from when it first showed)");
    }
    Say(std::string("  picture: ") + (outcome.onPicture ? "ON" : "OFF") +
        ", warning label: " + (outcome.warningShows ? "shown" : "hidden"));
}

// Saved once Focusgate's window shows the step's outcome drawn whole (CaptureWhenWhole);
// false, saving nothing, when it never does.
bool Screenshot(const std::wstring& folder, const UseStep& step, HWND dialog)
{
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    ScreenPicture picture;
    std::string missing;
    const auto outcomeShows = [&] {
        return OffPictureShows(dialog) != step.onPicture && WarningShows(dialog) == step.warningShows;
    };
    if (!CaptureWhenWhole(dialog, screen, FOCUSGATE_BACKGROUND, outcomeShows, picture, missing)) {
        Say("  screenshot: none, Focusgate's window was not drawn whole within " +
            std::to_string(DEFAULT_DEADLINE_MS / 1000) + " s: " + missing);
        return false;
    }
    const std::wstring path = folder + Widen(step.shotName) + L".bmp";
    if (!SaveBitmap(path, picture)) {
        Say("  screenshot: could not be written to " + Narrow(path));
        return false;
    }
    Say("  screenshot: " + Narrow(path));
    return true;
}

// A failed step's screen, at once and under a name of its own: it shows what went wrong,
// not the step's outcome.
void SaveAsItIs(const std::wstring& folder, const UseStep& step)
{
    const std::wstring path = folder + Widen(step.shotName) + L"-failed.bmp";
    Say("  screenshot of the failure: " +
        (SaveBitmap(path, CaptureWholeScreen()) ? Narrow(path) : "could not be taken"));
}

bool RunDemo(const std::wstring& folder)
{
    Say("Focusgate demo: the road of a typical use");
    TypicalUse use(folder + L"standin.log");
    std::string failure;
    if (!use.Start(failure)) {
        Say("  FAILED: " + failure);
        return false;
    }
    Say("Started: the stand-in voice changer, Game.exe and Browser.exe (TestApp copies), then Focusgate.exe");
    bool walked = true;
    std::string before;
    int number = 1;
    for (const UseStep& step : TYPICAL_USE) {
        Say("Step " + std::to_string(number++) + ". " + step.title);
        const StepOutcome outcome = use.Run(step);
        Report(outcome, before);
        before = outcome.received;
        if (!outcome.done) {
            Say("  FAILED: " + outcome.failure);
            SaveAsItIs(folder, step);
            walked = false;
            break;
        }
        if (!Screenshot(folder, step, use.Dialog())) {
            walked = false;
            break;
        }
    }
    DWORD exitCode = 0;
    if (use.Finish(exitCode))
        Say("Closed Focusgate: exit code " + std::to_string(exitCode));
    else
        Say("Focusgate did not close in time");
    Say("Stopped everything the demo started");
    return walked;
}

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
    return RunDemo(folder) ? 0 : 1;
}
