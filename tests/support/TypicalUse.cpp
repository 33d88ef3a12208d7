// The typical-use scenario; see TypicalUse.h.
#include "TypicalUse.h"

#include <initializer_list>
#include <utility>

#include "resources/resource.h"

#include "FocusgateWindow.h"

namespace {

constexpr wchar_t GAME[] = L"Game.exe";
// A blink lasts about a second; this catches one that never comes.
constexpr DWORD BLINK_DEADLINE_MS = 3000;
// The found voice changer stays found for longer than one check period.
constexpr DWORD LONGER_THAN_A_CHECK_MS = 1500;

std::size_t CommandCount(const UseStep& step)
{
    const std::string received = step.received;
    return received.empty() ? 0 : (received.size() + 1) / 4; // "2|0" and a blank each
}

} // namespace

const std::vector<UseStep> TYPICAL_USE = {
    {UseAction::StartUp,
     "Start-up with the voice changer running: it is taken to be on, and nothing "
     "monitored is in front",
     "step1-start-up", "2|0", false, false},
    {UseAction::AddGame,
     "Select Game.exe and press Add in Focusgate's window: it is not monitored and the "
     "voice changer is already believed off, so nothing is sent",
     "step2-add", "2|0", false, false},
    {UseAction::SwitchToGame, "Switch to Game.exe: the voice changer goes on", "step3-switch-to-game", "2|0 2|1", true,
     false},
    {UseAction::SwitchToBrowser, "Switch to Browser.exe: the voice changer goes off", "step4-switch-to-browser",
     "2|0 2|1 2|0", false, false},
    {UseAction::QuitChanger, "Quit the voice changer: the warning blinks, the picture stays", "step5a-changer-quit",
     "2|0 2|1 2|0", false, true},
    {UseAction::RestartChanger,
     "Start the voice changer again with Browser.exe in front: it is taken to be "
     "on and switched off",
     "step5b-changer-restarted", "2|0 2|1 2|0 2|0", false, false},
};

std::string JoinedPayloads(const std::vector<std::string>& payloads)
{
    std::string text;
    for (const std::string& payload : payloads)
        text += (text.empty() ? "" : " ") + payload;
    return text;
}

TypicalUse::TypicalUse(std::wstring changerLog) : changer(std::move(changerLog)) {}

bool TypicalUse::Start(std::string& failure)
{
    if (!changer.Start()) {
        failure = "the stand-in voice changer did not start";
        return false;
    }
    if (!game.Start(CopyTestApp(L"typical-game", GAME), L"Game") ||
        !browser.Start(CopyTestApp(L"typical-browser", L"Browser.exe"), L"Browser")) {
        failure = "Game.exe or Browser.exe did not start";
        return false;
    }
    // Side by side below Focusgate's centred window, so a screenshot shows them all.
    SetWindowPos(game.window, nullptr, 80, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(browser.window, nullptr, 840, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!focusgate.Start()) {
        failure = "Focusgate did not start";
        return false;
    }
    return true;
}

StepOutcome TypicalUse::Outcome(bool done, const std::string& failure) const
{
    StepOutcome outcome;
    outcome.done = done;
    if (!done)
        outcome.failure = failure;
    outcome.received = JoinedPayloads(changer.ReceivedPayloads());
    outcome.onPicture = !OffPictureShows(focusgate.Dialog());
    outcome.warningShows = WarningShows(focusgate.Dialog());
    return outcome;
}

// The reaction is timed from the moment this thread first sees the window in front.
StepOutcome TypicalUse::SwitchTo(HWND window, std::size_t commands)
{
    ULONGLONG inFront = 0;
    ULONGLONG arrived = 0;
    RequestForeground(window);
    PumpUntil([&] {
        const ULONGLONG now = GetTickCount64();
        if (!inFront && GetForegroundWindow() == window)
            inFront = now;
        if (inFront && changer.ReceivedPayloads().size() >= commands)
            arrived = now;
        return arrived != 0;
    });
    // Kept in front for the steps that follow.
    const bool stays = BringToFront(window);
    StepOutcome outcome = Outcome(arrived && stays, arrived ? "the window did not stay in front" : "no command came");
    if (arrived)
        outcome.reactionMs = static_cast<long long>(arrived - inFront);
    return outcome;
}

StepOutcome TypicalUse::Run(const UseStep& step)
{
    const HWND dialog = focusgate.Dialog();
    const std::size_t commands = CommandCount(step);
    switch (step.action) {
    case UseAction::StartUp: {
        const bool done = changer.WaitForPayloadCount(commands) && PumpUntil([&] { return !WarningShows(dialog); });
        return Outcome(done, "no switch-off command, or the warning still shows");
    }
    case UseAction::AddGame: {
        BringToFront(dialog);
        if (!SelectApp(dialog, GAME))
            return Outcome(false, "Game.exe is not in the selector");
        focusgate.Click(IDC_ADD);
        const bool listed = PumpUntil([&] { return MonitoredLines(dialog) == std::vector<std::wstring>{GAME}; });
        // Nothing should follow; the recheck runs within a pass or two.
        PumpFor(QUIET_PERIOD_MS);
        return Outcome(listed, "Game.exe did not appear in the monitored list");
    }
    case UseAction::SwitchToGame:
        return SwitchTo(game.window, commands);
    case UseAction::SwitchToBrowser:
        return SwitchTo(browser.window, commands);
    case UseAction::QuitChanger: {
        changer.Stop();
        std::vector<ULONGLONG> intervals;
        bool blinked = PumpUntil([&] { return WarningShows(dialog); }, BLINK_DEADLINE_MS);
        ULONGLONG last = GetTickCount64();
        // Hidden, then shown again: one whole blink.
        for (bool shown : {false, true}) {
            blinked = blinked && PumpUntil([&] { return WarningShows(dialog) == shown; }, BLINK_DEADLINE_MS);
            const ULONGLONG now = GetTickCount64();
            intervals.push_back(now - last);
            last = now;
        }
        StepOutcome outcome = Outcome(blinked, "the warning did not blink");
        outcome.blinkIntervals = intervals;
        return outcome;
    }
    case UseAction::RestartChanger: {
        if (!changer.Start())
            return Outcome(false, "the stand-in did not start again");
        // The check that finds it hides the warning and forces the recheck that switches it off.
        if (!PumpUntil([&] { return !WarningShows(dialog); }, BLINK_DEADLINE_MS))
            return Outcome(false, "the warning still shows");
        const ULONGLONG found = GetTickCount64();
        ULONGLONG arrived = 0;
        PumpUntil([&] {
            if (changer.ReceivedPayloads().size() >= commands)
                arrived = GetTickCount64();
            return arrived != 0;
        });
        PumpFor(QUIET_PERIOD_MS); // the picture message follows the command
        const bool offPicture = OffPictureShows(dialog);
        const bool stays = HoldsFor([&] { return !WarningShows(dialog) && OffPictureShows(dialog) == offPicture; },
                                    LONGER_THAN_A_CHECK_MS);
        StepOutcome outcome =
            Outcome(arrived && stays, arrived ? "the warning or the picture changed" : "no command came");
        if (arrived)
            outcome.reactionMs = static_cast<long long>(arrived - found);
        return outcome;
    }
    }
    return Outcome(false, "unknown step");
}

bool TypicalUse::Finish(DWORD& exitCode)
{
    const bool closed = focusgate.CloseAndWait(5000, &exitCode);
    focusgate.Process().Terminate();
    game.process.Terminate();
    browser.process.Terminate();
    changer.Stop();
    return closed;
}
