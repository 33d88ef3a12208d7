// Focusgate's main dialog created inside the test process as wWinMain creates it,
// workers included, so a test can read the lists and the dialog's answers directly.
// The test program links the resource script, which holds the dialog's template.
#pragma once

#include <windows.h>

#include "TestSupport.h"

class InProcessDialog {
public:
    // Empties both lists, resets the state a run starts with and creates the dialog.
    InProcessDialog();
    // Destroys the dialog if still there; the lock goes after the workers.
    ~InProcessDialog();
    InProcessDialog(const InProcessDialog&) = delete;
    InProcessDialog& operator=(const InProcessDialog&) = delete;

    HWND Get() const { return dialog; }
    // Destroys the window and pumps until both workers have ended; false when one still
    // runs at the deadline.
    bool Destroy(DWORD timeoutMs = DEFAULT_DEADLINE_MS);

private:
    HWND dialog = nullptr;
    bool destroyed = false;
};
