// The scene a test plays in: copies of TestApp as the user's applications, the stand-in
// voice changer and Focusgate.exe, each started by one call, all ended on scope exit.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FocusgateWindow.h"
#include "StandInChanger.h"
#include "TestApps.h"

class Stage {
public:
    Stage() = default;
    // The stand-in logs to this one file across its restarts.
    explicit Stage(std::wstring changerLog) : changer(std::move(changerLog)) {}

    // Starts a TestApp copy named fileName from a new folder of its own, its window
    // titled as the name without ".exe" (and a number from the second of a name on);
    // null, said on standard error, when it does not start.
    RunningApp* StartApp(const std::wstring& fileName, const std::wstring& extraArguments = L"");
    // The same, started with ChildProcess::StartRestricted: as an elevated program looks to others.
    RunningApp* StartRestrictedApp(const std::wstring& fileName);
    // The same, started with ChildProcess::StartRefusing: as a game that refuses to be opened.
    RunningApp* StartRefusingApp(const std::wstring& fileName);
    // A program at this path, started once more (a path used before, another letter case).
    RunningApp* StartAppFrom(const std::wstring& path, const std::wstring& title);
    // Each of these in order; false as soon as one does not start.
    bool StartApps(const std::vector<std::wstring>& fileNames);
    // The first application started under this file name; it must have been started.
    RunningApp& App(const std::wstring& fileName) const;
    HWND Window(const std::wstring& fileName) const { return App(fileName).window; }

    bool StartChanger(const std::wstring& options = L"") { return changer.Start(options); }
    bool StartFocusgate(const std::wstring& arguments = L"") { return focusgate.Start(arguments); }
    // The stand-in, then Focusgate beside it; true once Focusgate's start-up recheck has
    // switched the changer off ("2|0").
    bool StartBesideChanger(const std::wstring& changerOptions = L"");
    // Adds the application and brings its window to the front; true once the changer
    // has received one command more, the switch-on.
    bool MonitorAndSwitchTo(const std::wstring& fileName) const;
    // Adds the application without moving the foreground; true once the list shows it.
    bool Monitor(const std::wstring& fileName) const { return AddApp(focusgate, fileName); }
    // Every payload the stand-in received, joined: "2|0 2|1".
    std::string Received() const;
    HWND Dialog() const { return focusgate.Dialog(); }

private:
    struct StartedApp {
        std::wstring fileName;
        std::unique_ptr<RunningApp> app;
    };
    RunningApp* Keep(const std::wstring& fileName, std::unique_ptr<RunningApp> app, bool started);
    std::wstring TitleFor(const std::wstring& fileName) const;

    // Declared first, so the applications end after Focusgate and the stand-in.
    std::vector<StartedApp> apps;

public:
    StandInChanger changer;
    FocusgateProcess focusgate;
};
