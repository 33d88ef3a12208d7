// The road of a typical use, one scenario for the typical-use test and the scripted demo:
// the programs it starts, its steps, and what the voice changer and Focusgate's window
// show after each. The test checks each step's outcome; the demo shows it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "Stage.h"

enum class UseAction { StartUp, AddGame, SwitchToGame, SwitchToBrowser, QuitChanger, RestartChanger };

struct UseStep {
    UseAction action;
    const char* title;    // what the user does, as the demo announces it
    const char* shotName; // the demo's screenshot of the step
    const char* received; // every command the voice changer has received by the end, joined
    bool onPicture;       // the ON picture shows after the step
    bool warningShows;    // the warning label shows after the step
};

// The steps in order. The stand-in keeps one log across its restart, so "received"
// carries over.
extern const std::vector<UseStep> TYPICAL_USE;

// What a step led to.
struct StepOutcome {
    bool done = false;    // the awaited outcome came before its deadline
    std::string failure;  // what did not come, when not done
    std::string received; // every command received so far, joined: "2|0 2|1"
    bool onPicture = false;
    bool warningShows = false;
    // The time from the cause to the command's arrival at the voice changer, as the
    // stand-in stamps it before writing its log, both on the local clock. The cause is
    // taken just before it can happen: the request that moves the foreground in a switch,
    // the last look that still saw the warning when the voice changer is found again. Never
    // negative; none when the step sends nothing, or its cause came unseen.
    std::optional<long long> reactionMs;
    // A command came, but the moment of its cause was not seen, so it cannot be timed:
    // the machine was too slow to start a program within a check period.
    bool causeUnseen = false;
    // The longest this thread went unscheduled while it timed the reaction (StallWatch).
    ULONGLONG longestStallMs = 0;
    std::vector<ULONGLONG> blinkIntervals; // the warning's changes while the changer is away
};

// Game.exe (monitored in the scenario) and Browser.exe are TestApp copies; the stand-in
// logs to changerLog.
class TypicalUse {
public:
    explicit TypicalUse(std::wstring changerLog);
    // Starts the stand-in, Game.exe, Browser.exe, then Focusgate; false with what failed.
    bool Start(std::string& failure);
    StepOutcome Run(const UseStep& step);
    HWND Dialog() const { return stage.Dialog(); }
    // Closes Focusgate and ends everything the scenario started; Focusgate's exit code,
    // or none when it did not close.
    bool Finish(DWORD& exitCode);

private:
    StepOutcome Outcome(bool done, const std::string& failure) const;
    StepOutcome SwitchTo(HWND window, std::size_t commands);
    // Sets the reaction from causeMs (a local time taken before the cause) to the arrival
    // of command number `commands`; a command that came first fails the step instead.
    void TimeReaction(StepOutcome& outcome, unsigned long causeMs, std::size_t commands) const;

    Stage stage;
};
