// The Add and Clear buttons: building the list of monitored applications.
#pragma once

#include <windows.h>

// Copies the selected application into monitoredApps (unique by name) and rechecks.
void AddSelectedApp(HWND dialog);

// Empties monitoredApps and its list box, then rechecks.
void ClearMonitoredApps(HWND dialog);
