// Lists the running applications, one entry per executable path, for the user to pick from.
#pragma once

#include <windows.h>

#include "system/WindowProcess.h"

// The shape of K32EnumProcesses; tests hand in one that fails.
using ProcessEnumerator = BOOL(WINAPI*)(DWORD* processIds, DWORD bufferBytes, DWORD* bytesReturned);

// Rebuilds runningApps and refills the selector, alphabetical item 0 selected.
// When enumeration fails runningApps stays empty and the selector keeps what it showed.
// A process read from the system's record is listed only while a visible window of this
// desktop stands for it; resolveGhost finds the hung window behind a ghost among them.
void RefreshRunningApps(HWND dialog, ProcessEnumerator enumerate = nullptr,
                        GhostResolver resolveGhost = HungWindowOfGhost);
