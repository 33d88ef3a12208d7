// Lists the running applications, one entry per executable path, for the user to pick from.
#pragma once

#include <windows.h>

// The shape of K32EnumProcesses; tests hand in one that fails.
using ProcessEnumerator = BOOL(WINAPI*)(DWORD* processIds, DWORD bufferBytes, DWORD* bytesReturned);

// Rebuilds runningApps and refills the selector, alphabetical item 0 selected.
// When enumeration fails runningApps stays empty and the selector keeps what it showed.
void RefreshRunningApps(HWND dialog, ProcessEnumerator enumerate = nullptr);
