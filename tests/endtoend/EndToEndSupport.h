// Helpers for driving Focusgate.exe from outside, beside the stand-in voice changer
// and copies of TestApp as the applications a user works in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "FocusgateWindow.h"
#include "TestApps.h"
#include "TestSupport.h"

// Starts the stand-in, then Focusgate.exe beside it; true once Focusgate's start-up
// recheck has switched the changer off ("2|0").
bool StartBesideChanger(StandInChanger& changer, FocusgateProcess& focusgate);

// Adds the application and brings its window to the front; true once the changer has
// been switched on, its second command after the start-up "2|0".
bool MonitorAndSwitchTo(const FocusgateProcess& focusgate, const StandInChanger& changer, const std::wstring& name,
                        HWND window);

// The payloads the stand-in logged, joined for compact comparisons: "2|0 2|1".
std::string Joined(const std::vector<std::string>& payloads);
