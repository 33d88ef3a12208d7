// Focusgate's main window read and driven from another process: its lists, its
// pictures and its warning, as a user sees and uses them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"

// The selector's items in the control's (sorted) order.
std::vector<std::wstring> SelectorItems(HWND dialog);
// The list box's lines in the control's (sorted) order.
std::vector<std::wstring> MonitoredLines(HWND dialog);
// Selects the selector item with exactly this text, as a user's pick does; false when absent.
bool SelectApp(HWND dialog, const std::wstring& name);

// Selects the application and sends Add without moving the foreground; true once
// the list box shows it.
bool AddApp(const FocusgateProcess& focusgate, const std::wstring& name);

// Visible OFF picture: OFF shows; hidden: the ON picture behind it shows.
bool OffPictureShows(HWND dialog);
// The warning label, the first control with identifier -1.
bool WarningShows(HWND dialog);
