// The main dialog: its procedure, and the worker threads it starts.
#pragma once

#include <windows.h>

// The ON and OFF pictures' side, in pixels.
constexpr int PICTURE_SIZE = 80;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for the workers the dialog started to end, at most timeoutMs in all.
// False when one is still running (stuck in a send to a hung voice changer).
bool WaitForWorkers(DWORD timeoutMs);
