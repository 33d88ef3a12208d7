// The typical-use scenario; see TypicalUse.h.
#include "TypicalUse.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "activation/ChangerControl.h"
#include "resources/resource.h"

#include "FocusgateWindow.h"

namespace {

constexpr wchar_t GAME[] = L"Game.exe";
constexpr wchar_t BROWSER[] = L"Browser.exe";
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

TypicalUse::TypicalUse(std::wstring changerLog) : stage(std::move(changerLog)) {}

bool TypicalUse::Start(std::string& failure)
{
    if (!stage.StartChanger()) {
        failure = "the stand-in voice changer did not start";
        return false;
    }
    if (!stage.StartApps({GAME, BROWSER})) {
        failure = "Game.exe or Browser.exe did not start";
        return false;
    }
    // Side by side below Focusgate's centred window, so a screenshot shows them all.
    SetWindowPos(stage.Window(GAME), nullptr, 80, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(stage.Window(BROWSER), nullptr, 840, 700, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    if (!stage.StartFocusgate()) {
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
    outcome.received = stage.Received();
    outcome.onPicture = !OffPictureShows(stage.Dialog());
    outcome.warningShows = WarningShows(stage.Dialog());
    return outcome;
}

void TypicalUse::TimeReaction(StepOutcome& outcome, unsigned long causeMs, std::size_t commands) const
{
    // The test process and the stand-in stamp with one clock (GetLocalTime), and the
    // cause is taken before it happens, so a command can only come after it: one that
    // came before says the cause was taken too late, which is no reaction to print.
    const long long reaction = MillisecondsFrom(causeMs, stage.changer.ReceivedCommands().at(commands - 1).arrivedMs);
    if (reaction >= 0) {
        outcome.reactionMs = reaction;
        return;
    }
    if (outcome.done)
        outcome.failure = "the command came " + std::to_string(-reaction) + " ms before the moment taken as its cause";
    outcome.done = false;
}

// The reaction is timed from the request that moves the foreground: this thread looks
// only every few milliseconds (more on a busy machine), and the watcher's pass can fall
// between the window's reaching the front and the look that first sees it there.
StepOutcome TypicalUse::SwitchTo(HWND window, std::size_t commands)
{
    bool seen = false;
    bool arrived = false;
    StallWatch stalls;
    stalls.Look();
    const unsigned long requested = LocalMillisecondsOfDay();
    RequestForeground(window);
    PumpUntil([&] {
        stalls.Look();
        seen = seen || GetForegroundWindow() == window;
        arrived = seen && stage.changer.ReceivedCommands().size() >= commands;
        return arrived;
    });
    // The picture message follows the command.
    const bool on = arrived && stage.changer.ReceivedCommands().at(commands - 1).text == SWITCH_ON_PAYLOAD;
    const bool shown = arrived && PumpUntil([&] { return OffPictureShows(stage.Dialog()) != on; });
    // Kept in front for the steps that follow.
    const bool stays = BringToFront(window);
    StepOutcome outcome = Outcome(arrived && shown && stays, !arrived ? "no command came"
                                                             : !shown ? "the picture did not follow the command"
                                                                      : "the window did not stay in front");
    if (arrived)
        TimeReaction(outcome, requested, commands);
    outcome.longestStallMs = stalls.LongestGapMs();
    return outcome;
}

StepOutcome TypicalUse::Run(const UseStep& step)
{
    const HWND dialog = stage.Dialog();
    const std::size_t commands = CommandCount(step);
    switch (step.action) {
    case UseAction::StartUp: {
        const bool done =
            stage.changer.WaitForPayloadCount(commands) && PumpUntil([&] { return !WarningShows(dialog); });
        return Outcome(done, "no switch-off command, or the warning still shows");
    }
    case UseAction::AddGame: {
        BringToFront(dialog);
        if (!SelectApp(dialog, GAME))
            return Outcome(false, "Game.exe is not in the selector");
        const ULONGLONG added = GetTickCount64();
        stage.focusgate.Click(IDC_ADD);
        const bool listed = PumpUntil([&] { return MonitoredLines(dialog) == std::vector<std::wstring>{GAME}; });
        // Nothing should follow; the recheck runs within a pass or two of the click.
        const bool quiet = HoldsSince(added, QUIET_PERIOD_MS, [&] { return stage.Received() == step.received; });
        return Outcome(listed && quiet,
                       listed ? "a command followed the Add" : "Game.exe did not appear in the monitored list");
    }
    case UseAction::SwitchToGame:
        return SwitchTo(stage.Window(GAME), commands);
    case UseAction::SwitchToBrowser:
        return SwitchTo(stage.Window(BROWSER), commands);
    case UseAction::QuitChanger: {
        stage.changer.Stop();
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
        // Up just after a check showed the warning, so the next check, a second away, is
        // the one that finds it: a blink hides the warning as well. Its process, the slow
        // part of a start, is started before.
        if (!stage.changer.StartHeldBack())
            return Outcome(false, "the stand-in did not start again");
        if (!PumpUntil([&] { return WarningShows(dialog); }, BLINK_DEADLINE_MS))
            return Outcome(false, "the warning does not show");
        if (!stage.changer.ComeUp())
            return Outcome(false, "the stand-in's window did not come up");
        StallWatch stalls;
        stalls.Look();
        // The check that finds it hides the warning and forces the recheck that switches
        // it off. It falls after the last look that still saw the warning, each stamped
        // before it looks: the reaction is timed from there, never from after its cause.
        unsigned long stillShown = LocalMillisecondsOfDay();
        const bool checkedDuringStart = !WarningShows(dialog);
        const bool hidden = PumpUntil(
            [&] {
                stalls.Look();
                const unsigned long now = LocalMillisecondsOfDay();
                if (!WarningShows(dialog))
                    return true;
                stillShown = now;
                return false;
            },
            BLINK_DEADLINE_MS);
        if (!hidden)
            return Outcome(false, "the warning still shows");
        const bool arrived = PumpUntil([&] {
            stalls.Look();
            return stage.changer.ReceivedCommands().size() >= commands;
        });
        // The picture message follows the command; then both stay through the next check.
        const bool offPicture = PumpUntil([&] { return OffPictureShows(dialog); });
        const ULONGLONG offShown = GetTickCount64();
        const bool stays =
            offPicture && HoldsSince(offShown, LONGER_THAN_A_CHECK_MS, [&] {
                return !WarningShows(dialog) && OffPictureShows(dialog) && stage.Received() == step.received;
            });
        StepOutcome outcome =
            Outcome(arrived && stays, arrived ? "the warning or the picture changed" : "no command came");
        // A check while its window came up late: whether it blinked or found the voice
        // changer, the finding came unseen.
        outcome.causeUnseen = arrived && checkedDuringStart;
        if (arrived && !checkedDuringStart)
            TimeReaction(outcome, stillShown, commands);
        outcome.longestStallMs = stalls.LongestGapMs();
        return outcome;
    }
    }
    return Outcome(false, "unknown step");
}

bool TypicalUse::Finish(DWORD& exitCode)
{
    const bool closed = stage.focusgate.CloseAndWait(5000, &exitCode);
    stage.focusgate.Process().Terminate();
    stage.App(GAME).process.Terminate();
    stage.App(BROWSER).process.Terminate();
    stage.changer.Stop();
    return closed;
}
